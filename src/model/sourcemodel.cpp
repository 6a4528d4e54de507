/*
 * Makes a table model over the item table that reads only the summary columns and writes each edit
 * to the database at once. selectStatement() keeps every column in its place but turns the content
 * columns into NULL, and decodedText() fills them in through the repository by item id. An
 * id-to-row map is built lazily; any insert, removal, move, reset or layout change marks it stale,
 * and a changed row does too once it no longer holds the id the map gives it. Failed writes go
 * through revertFailedWrite() and reportWriteFailure(), which revert the row and report it.
 * WriteBatch wraps writes in one transaction and reloads the model when the commit fails.
 */
#include "model/sourcemodel.h"

#include "common/logger.h"
#include "data/blobcodec.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "model/compat4db.h"
#include "qmlhelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <array>

namespace {

// The columns the model reads; the others keep their place as NULL.
constexpr std::array<const char*, 9> kSummaryColumns {"id",        "ctime",         "md5",
                                                      "pin_num",   "display_type",  "plain_text",
                                                      "selection", "pin_num_ctime", "tags"};

// Exact, case-sensitive match of a column name against kSummaryColumns.
bool isSummaryColumn(const QString& name)
{
    for (const char* column : kSummaryColumns) {
        if (name == QLatin1String(column))
            return true;
    }
    return false;
}

// The five content columns sit next to each other, from dt_text (6) to dt_image (10).
bool isContentColumn(int column)
{
    return column >= ItemColumn::dt_text && column <= ItemColumn::dt_image;
}

} // namespace

// Any change to the set or order of rows makes the id map stale; a plain data change is checked
// row by row in onDataChanged().
SourceModel::SourceModel(QObject* parent, const QSqlDatabase& db)
    : QSqlTableModel(parent, db)
{
    connect(this, &QAbstractItemModel::modelReset, this, &SourceModel::invalidateMap);
    connect(this, &QAbstractItemModel::rowsInserted, this, &SourceModel::invalidateMap);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &SourceModel::invalidateMap);
    connect(this, &QAbstractItemModel::rowsMoved, this, &SourceModel::invalidateMap);
    connect(this, &QAbstractItemModel::layoutChanged, this, &SourceModel::invalidateMap);
    connect(this, &QAbstractItemModel::dataChanged, this, &SourceModel::onDataChanged);
}

SourceModel::~SourceModel() = default;

// Lists every column of record() in order, so the ItemColumn positions still hold, but names only
// the summary columns; any other column is read as, for example, NULL AS "dt_text". An empty table
// name or record gives an empty statement.
QString SourceModel::selectStatement() const
{
    if (tableName().isEmpty())
        return QString();
    const QSqlDriver* driver = database().driver();
    const QSqlRecord table = record();
    QStringList columns;
    for (int i = 0; i < table.count(); ++i) {
        const QString name = driver->escapeIdentifier(table.fieldName(i), QSqlDriver::FieldName);
        columns << (isSummaryColumn(table.fieldName(i)) ? name : QStringLiteral("NULL AS ") + name);
    }
    if (columns.isEmpty())
        return QString();
    QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
        + QStringLiteral(" FROM ") + driver->escapeIdentifier(tableName(), QSqlDriver::TableName);
    if (!filter().isEmpty())
        sql += QStringLiteral(" WHERE ") + filter();
    const QString order = orderByClause();
    if (!order.isEmpty())
        sql += QLatin1Char(' ') + order;
    return sql;
}

bool SourceModel::select()
{
    if (!QSqlTableModel::select())
        return false;
    fetchAll();
    return true;
}

void SourceModel::fetchAll()
{
    while (canFetchMore())
        fetchMore();
}

void SourceModel::reload()
{
    // On failure m_needsReload keeps its value, so a later check still asks for a reload.
    if (!select()) {
        qWarning() << NESTREL_LOC << lastError().text();
        return;
    }
    m_needsReload = false;
    qDebug() << "[m_src]"
             << "reload data" << rowCount();
}

void SourceModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!m_mapValid || topLeft.column() >= 1 || bottomRight.column() < 0)
        return;
    // Every write re-reads its whole row, so a changed range usually spans column 0 although
    // the id stayed; the map only goes stale when a row no longer holds the id it maps.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        // A row with a null id, or an id the map places elsewhere, makes the whole map stale; it
        // is rebuilt on the next rowOfId().
        const QVariant id = cellValue(row, ItemColumn::id);
        if (id.isNull() || m_idToRow.value(id.toInt(), -1) != row) {
            m_mapValid = false;
            return;
        }
    }
}

// Rebuilds the map only when it is stale, after fetching every pending row so all rows are in it.
// If an id appeared twice, the later row would win. An unknown id gives -1.
int SourceModel::rowOfId(int id) const
{
    if (!m_mapValid) {
        const_cast<SourceModel*>(this)->fetchAll();
        m_idToRow.clear();
        const int rows = rowCount();
        m_idToRow.reserve(rows);
        for (int row = 0; row < rows; ++row)
            m_idToRow.insert(cellValue(row, ItemColumn::id).toInt(), row);
        m_mapValid = true;
    }
    return m_idToRow.value(id, -1);
}

int SourceModel::rowOfMd5(const QString& md5) const
{
    if (!m_repository)
        return -1;
    // The md5 is looked up in the database through the repository, then turned into a row through
    // the id map; no repository or no match gives -1.
    const int id = m_repository->findIdByMd5(md5);
    return id == -1 ? -1 : rowOfId(id);
}

// A row or column out of range gives a null QVariant.
QVariant SourceModel::cellValue(int row, int column) const
{
    const QModelIndex cell = index(row, column);
    return cell.isValid() ? data(cell, Qt::EditRole) : QVariant();
}

int SourceModel::pinnedCount() const
{
    return m_repository ? m_repository->countPinned() : 0;
}

// Columns outside the content range are decompressed from the model's own cell. Content columns
// are null in the model, so the whole item is loaded by id; with no repository or an id of 0 or
// less the text is empty.
QString SourceModel::decodedText(int row, int column) const
{
    if (!isContentColumn(column))
        return QString::fromUtf8(decompressBlob(cellValue(row, column).toByteArray()));
    const int id = cellValue(row, ItemColumn::id).toInt();
    if (!m_repository || id <= 0)
        return QString();
    const CachedRow item = m_repository->loadFullRow(id);
    switch (column) {
    case ItemColumn::dt_text:
        return QString::fromUtf8(decompressBlob(item.dt_text));
    case ItemColumn::dt_html:
        return QString::fromUtf8(decompressBlob(item.dt_html));
    case ItemColumn::dt_url:
        return QString::fromUtf8(decompressBlob(item.dt_url));
    case ItemColumn::dt_color:
        return item.dt_color;
    default: // image bytes are no text
        return QString();
    }
}

void SourceModel::revertFailedWrite(const QModelIndex& index, const char* what)
{
    // The error is read first, so the report carries the write's error and not whatever the revert
    // leaves.
    const QSqlError error = lastError();
    if (isDirty(index))
        revertRow(index.row());
    qWarning() << NESTREL_LOC << what << "failed, row" << index.row() << "column" << index.column()
               << error.text();
    reportWriteFailure(error);
}

// writeFailed is always emitted; the toast says the history is busy for a lock error and gives the
// general text otherwise.
void SourceModel::reportWriteFailure(const QSqlError& error)
{
    Q_EMIT writeFailed(error.text());
    if (!reportIfBusy(error))
        Q_EMIT QmlHelper::Instance()->sigShowToastText(
            nullptr, QCoreApplication::translate("MainView", "The change could not be saved."));
}

bool SourceModel::reportIfBusy(const QSqlError& error)
{
    if (!compat::isBusyError(error))
        return false;
    Q_EMIT QmlHelper::Instance()->sigShowToastText(nullptr, busyText());
    return true;
}

QString SourceModel::busyText()
{
    return QCoreApplication::translate("MainView",
                                       "The history is busy: another program is using the "
                                       "clipboard database. Nothing was changed; try again in a "
                                       "moment.");
}

bool SourceModel::setCell(int row, int column, const QVariant& value)
{
    const QModelIndex cell = index(row, column);
    if (!cell.isValid())
        return false;
    // Clears any earlier error, so a failure is reported with this write's own error.
    setLastError(QSqlError());
    if (setData(cell, value, Qt::EditRole))
        return true;
    revertFailedWrite(cell, "write");
    return false;
}

bool SourceModel::refreshRow(int row)
{
    return selectRow(row);
}

bool SourceModel::addRow(const QMimeData* mime, const QString& md5)
{
    QSqlRecord item = record();
    fillRecordFromMime(mime, item, md5);
    // A mime payload of unknown type is refused quietly, with no report.
    if (item.value(QStringLiteral("display_type")).toInt() == dt_unknown) {
        qDebug() << "[m_src]"
                 << "unknown type";
        return false;
    }
    if (!insertItem(item)) {
        reportWriteFailure(lastError());
        return false;
    }
    return true;
}

bool SourceModel::insertItem(const QSqlRecord& item)
{
    if (insertRecord(-1, item))
        return true;
    // insertRecord takes its own row back when the insert fails.
    qWarning() << NESTREL_LOC << "insert failed" << lastError().text();
    return false;
}

bool SourceModel::rmRow(int row)
{
    // The id is read before the row goes, to drop its cached full row afterwards.
    const int id = cellValue(row, ItemColumn::id).toInt();
    setLastError(QSqlError());
    if (!removeRow(row)) {
        revertFailedWrite(index(row, ItemColumn::id), "remove");
        return false;
    }
    if (m_repository && id > 0)
        m_repository->invalidateCache(id);
    // Marks the model for a reload after a removal.
    m_needsReload = true;
    return true;
}

bool SourceModel::moveRow2Top(int row, qint64 ms)
{
    // A negative ms takes nextHistoryTime() instead of a given time.
    if (setCell(row, ItemColumn::ctime, ms < 0 ? nextHistoryTime() : ms))
        return true;
    qWarning() << NESTREL_LOC << "moveRow2Top failed, row" << row;
    return false;
}

SourceModel::WriteBatch::WriteBatch(SourceModel* model)
    : m_model(model)
{
    // With no model the batch never begins, and its destructor does nothing.
    if (!model)
        return;
    QSqlQuery begin(model->database());
    // BEGIN IMMEDIATE fails when another connection holds the write lock or a transaction is
    // already open; then m_began stays false and m_error keeps the reason.
    m_began = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!m_began)
        m_error = begin.lastError();
}

bool SourceModel::WriteBatch::busy() const
{
    return compat::isBusyError(m_error);
}

SourceModel::WriteBatch::~WriteBatch()
{
    // Only a batch that began commits; otherwise the writes stay in the transaction that was
    // already open, or were made outside any.
    if (!m_began)
        return;
    QSqlDatabase db = m_model->database();
    if (db.commit())
        return;
    qWarning() << NESTREL_LOC << "commit failed" << db.lastError().text();
    // After a failed commit the rows in the model no longer match the database, so the changes are
    // rolled back and the model is read again.
    db.rollback();
    m_model->reload();
}
