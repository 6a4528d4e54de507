/*
 * Presents the history list of a SourceModel as a sorted, filtered proxy for QML and carries out
 * the list's edits. A row passes filterAcceptsRow when its ctime is set and its plain text
 * contains the search text. lessThan orders rows by a list-time column and breaks ties by id.
 * Edits write cells through SourceModel, and an item is deleted only when neither ctime nor
 * pin_num_ctime is still set. The settings object is attached lazily, and its settingChanged
 * signal either re-lays out the rows or trims the list to its limit. Full values and format checks
 * load the item's complete row from the repository by id.
 */
#include "model/proxymodel.h"

#include "common/logger.h"
#include "data/blobcodec.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "data/itemmimedata.h"
#include "inihelper.h"
#include "model/sourcemodel.h"
#include "nestrelapp.h"
#include "qmlhelper.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QSqlError>
#include <QTimer>
#include <QUrl>

namespace {

// Defaults of the list settings, for a model without a settings object.
constexpr int kDefaultMaxCount = 250;
constexpr int kDefaultMaxCountPin = 99;
constexpr int kDefaultImageHeight = 150;
constexpr int kDefaultTextHeight = 70;
constexpr int kDefaultColorHeight = 50;

} // namespace

ProxyModel::WaitCursor::WaitCursor()
    : m_set(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
{
    if (m_set)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

ProxyModel::WaitCursor::~WaitCursor()
{
    // Restores only what the constructor pushed, which keeps Qt's override-cursor stack balanced.
    if (m_set)
        QGuiApplication::restoreOverrideCursor();
}

ProxyModel::ProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // appIni() may still be null at this point; settings() then attaches it on first use.
    attachSettings(appIni());
}

void ProxyModel::setSettings(IniHelper* ini)
{
    // Marks the choice as deliberate, so settings() never replaces a null object with the
    // application's own.
    m_settingsSetExplicitly = true;
    attachSettings(ini);
}

void ProxyModel::attachSettings(IniHelper* ini)
{
    // Drops the signal link to the previous settings object, so only the current one can trigger a
    // re-layout or a trim.
    disconnect(m_settingConnection);
    m_ini = ini;
    if (ini)
        m_settingConnection
            = connect(ini, &IniHelper::settingChanged, this, &ProxyModel::onSettingChanged);
}

IniHelper* ProxyModel::settings() const
{
    // Models made before the application's settings exist pick them up at first use.
    if (!m_ini && !m_settingsSetExplicitly) {
        if (IniHelper* ini = appIni())
            const_cast<ProxyModel*>(this)->attachSettings(ini);
    }
    // m_ini is a QPointer, so it reads null once the settings object has been destroyed.
    return m_ini;
}

void ProxyModel::onSettingChanged(const QString& key)
{
    if (!m_ini)
        return;
    // Height settings only change row sizes, so a layout change is enough. Each list reacts only
    // to its own count limit.
    if (key == m_ini->list_item_height_variant_image()
        || key == m_ini->list_item_height_variant_color()
        || key == m_ini->list_item_height_variant_text())
        Q_EMIT layoutChanged();
    else if (key == m_ini->list_item_max_count() && !isPin())
        onRowCountChanged();
    else if (key == m_ini->list_item_max_count_pin() && isPin())
        onRowCountChanged();
}

int ProxyModel::settingInt(SettingKey key, int fallback) const
{
    IniHelper* ini = settings();
    // The member-function pointer, such as &IniHelper::list_item_height_variant_image, yields the
    // key name from this settings object, and getIniInt then reads that key's value.
    return ini ? ini->getIniInt((ini->*key)()) : fallback;
}

int ProxyModel::listLimit(SettingKey key, int fallback) const
{
    IniHelper* ini = settings();
    return ini ? ini->getIniCount((ini->*key)()) : fallback;
}

void ProxyModel::showToast(const QString& text)
{
    // A null window means the main window's toast.
    Q_EMIT QmlHelper::Instance()->sigShowToastText(nullptr, text);
}

void ProxyModel::attachSorted(SourceModel* source, int sort_column)
{
    m_src = source;
    setSourceModel(source);
    // Descending order puts the newest list time first.
    sort(sort_column, Qt::DescendingOrder);
    setFilterKeyColumn(ItemColumn::plain_text);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

void ProxyModel::attachSource(SourceModel* source)
{
    attachSorted(source, ItemColumn::ctime);
    // The trim is queued on a zero timer. It therefore runs after the insertion has been handled,
    // not while rowsInserted is still being emitted.
    connect(this, &QAbstractItemModel::rowsInserted, this,
            [this] { QTimer::singleShot(0, this, [this] { onRowCountChanged(); }); });
}

int ProxyModel::sourceRow(int proxy_row) const
{
    // A row out of range gives -1 instead of mapping an invalid index.
    if (proxy_row < 0 || proxy_row >= rowCount())
        return -1;
    return mapToSource(index(proxy_row, 0)).row();
}

QVariant ProxyModel::sourceCell(int proxy_row, int column) const
{
    const int row = sourceRow(proxy_row);
    return row < 0 || !m_src ? QVariant() : m_src->cellValue(row, column);
}

bool ProxyModel::hasListTime(int source_row, int column) const
{
    const QVariant time = m_src ? m_src->cellValue(source_row, column) : QVariant();
    // A missing, null or non-positive value counts as unset, because a null QVariant converts to
    // 0.
    return time.isValid() && time.toLongLong() > 0;
}

bool ProxyModel::matchesSearch(int source_row) const
{
    // An empty search text accepts every row; otherwise the row needs a case-insensitive substring
    // match in plain_text.
    return m_searchText.isEmpty()
        || m_src->cellValue(source_row, ItemColumn::plain_text)
               .toString()
               .contains(m_searchText, Qt::CaseInsensitive);
}

bool ProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    Q_UNUSED(source_parent);
    return hasListTime(source_row, ItemColumn::ctime) && matchesSearch(source_row);
}

bool ProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!m_src)
        return QSortFilterProxyModel::lessThan(left, right);
    // Values are compared as 64-bit integers, so millisecond times order by number. For example,
    // equal times on ids 5 and 7 give 5 < 7, and the descending sort lists id 7 first.
    const qint64 a = m_src->cellValue(left.row(), sortColumn()).toLongLong();
    const qint64 b = m_src->cellValue(right.row(), sortColumn()).toLongLong();
    if (a != b)
        return a < b;
    return m_src->cellValue(left.row(), ItemColumn::id).toInt()
        < m_src->cellValue(right.row(), ItemColumn::id).toInt();
}

void ProxyModel::setFilterRegExpWithTag(const QString& text, const QString& tag, const QString& clr)
{
    // Tag arguments matter only in the pin list's override; here filterAcceptsRow depends on the
    // search text alone.
    m_searchText = text;
    // The search text stays out of the log.
    qDebug() << "[m_main]" << text.size() << tag << clr;
    invalidateRowsFilter();
}

QVariant ProxyModel::data(const QModelIndex& index, int role) const
{
    // Custom roles go through the getters, which map the proxy row themselves. All other roles go
    // to the base proxy.
    if (index.row() < 0)
        return QVariant();
    const int row = index.row();
    switch (role) {
    case PlainRole:
        return getPlain(row);
    case TypeRole:
        return getType(row);
    case Md5Role:
        return getMd5(row);
    case PinNumRole:
        return getPinNum(row);
    case SelectRole:
        return getSelection(row);
    case IdRole:
        return getID(row);
    case TagsRole:
        return getTags(row);
    default:
        return QSortFilterProxyModel::data(index, role);
    }
}

QHash<int, QByteArray> ProxyModel::roleNames() const
{
    // These names replace Qt's default role names for QML. SelectRole has no name here, so the
    // selection is read through getSelection().
    return {
        {PlainRole, "rn_plain"},    {TypeRole, "rn_type"}, {Md5Role, "rn_md5"},
        {PinNumRole, "rn_pin_num"}, {IdRole, "rn_id"},     {TagsRole, "rn_tags"},
    };
}

QString ProxyModel::getPlain(int index) const
{
    const int row = sourceRow(index);
    // The plain text comes decoded through SourceModel::decodedText instead of as the raw cell.
    return row < 0 || !m_src ? QString() : m_src->decodedText(row, ItemColumn::plain_text);
}

int ProxyModel::getType(int index) const
{
    return sourceCell(index, ItemColumn::display_type).toInt();
}

QString ProxyModel::getSelection(int index) const
{
    return sourceCell(index, ItemColumn::selection).toString();
}

QString ProxyModel::getMd5(int index) const
{
    return sourceCell(index, ItemColumn::md5).toString();
}

int ProxyModel::getPinNum(int index) const
{
    return sourceCell(index, ItemColumn::pin_num).toInt();
}

QString ProxyModel::getTags(int index) const
{
    return sourceCell(index, ItemColumn::tags).toString();
}

int ProxyModel::getID(int index) const
{
    const QVariant id = sourceCell(index, ItemColumn::id);
    // Gives -1 for a row outside the list or for an id cell that is empty.
    return id.isValid() && !id.isNull() ? id.toInt() : -1;
}

QVariant ProxyModel::getVal(int index) const
{
    const int id = getID(index);
    ClipboardRepository* repo = m_src ? m_src->repository() : nullptr;
    // Full content lives in the repository. Each branch loads the item's complete row by id and
    // decompresses the blob for its display type.
    if (id == -1 || !repo)
        return QVariant();
    switch (getType(index)) {
    case dt_urls:
        return QVariant::fromValue(urlsFromBlob(decompressBlob(repo->loadFullRow(id).dt_url)));
    case dt_html:
        return QString::fromUtf8(decompressBlob(repo->loadFullRow(id).dt_html));
    case dt_img:
        // Images are fetched by id through the image provider.
        return getMd5(index);
    case dt_clr:
        return repo->loadFullRow(id).dt_color;
    case dt_txt:
        return QString::fromUtf8(decompressBlob(repo->loadFullRow(id).dt_text));
    case dt_unknown:
        return QStringLiteral("Unknown");
    default:
        return QVariant();
    }
}

QString ProxyModel::getTypeText(int index) const
{
    const int id = getID(index);
    ClipboardRepository* repo = m_src ? m_src->repository() : nullptr;
    if (id == -1 || !repo)
        return QString();
    // Reads the text blob whatever the item's display type is.
    return QString::fromUtf8(decompressBlob(repo->loadFullRow(id).dt_text));
}

bool ProxyModel::isTypeExist(int index, int dt_type) const
{
    const int id = getID(index);
    ClipboardRepository* repo = m_src ? m_src->repository() : nullptr;
    if (id == -1 || !repo)
        return false;
    // An unknown type has no blob of its own, so it is checked against the display type. Every
    // other type asks whether the full row holds that format.
    if (dt_type == dt_unknown)
        return getType(index) == dt_unknown;
    const CachedRow item = repo->loadFullRow(id);
    switch (dt_type) {
    case dt_urls:
        return !item.dt_url.isNull();
    case dt_html:
        return !item.dt_html.isNull();
    case dt_img:
        return !item.dt_image.isNull();
    case dt_clr:
        // The colour is a string, so presence means non-empty rather than non-null.
        return !item.dt_color.isEmpty();
    case dt_txt:
        return !item.dt_text.isNull();
    default:
        return false;
    }
}

double ProxyModel::getItemHeight(int type, int mid, int index) const
{
    Q_UNUSED(mid);
    const int imageHeight
        = settingInt(&IniHelper::list_item_height_variant_image, kDefaultImageHeight);
    switch (type) {
    case dt_urls: {
        const int n = int(getVal(index).value<QList<QUrl>>().size());
        // Each URL takes 18, with 5 between neighbours and 20 added once, capped at the image
        // height. 3 URLs give 18*3 + 5*2 + 20 = 84, while 10 URLs give 245, which is cut to 150 by
        // default.
        return qMin(18 * n + 5 * (n - 1) + 20, imageHeight);
    }
    case dt_img:
        return imageHeight;
    case dt_clr:
        return settingInt(&IniHelper::list_item_height_variant_color, kDefaultColorHeight);
    default:
        return settingInt(&IniHelper::list_item_height_variant_text, kDefaultTextHeight);
    }
}

int ProxyModel::proxyIndexOfID(int mid) const
{
    if (!m_src)
        return -1;
    const int row = m_src->rowOfId(mid);
    if (row < 0)
        return -1;
    const QModelIndex proxy = mapFromSource(m_src->index(row, 0));
    // Gives -1 when the id is unknown or when its row is filtered out.
    return proxy.isValid() ? proxy.row() : -1;
}

int ProxyModel::getNextVisibleRow(int i) const
{
    // The neighbour getters return -1 past either end, and getVisibleEnd gives -1 on an empty
    // list.
    return i + 1 < rowCount() ? i + 1 : -1;
}

int ProxyModel::getPrevVisibleRow(int i) const
{
    return i - 1 >= 0 ? i - 1 : -1;
}

int ProxyModel::getVisibleStart() const
{
    return rowCount() > 0 ? 0 : -1;
}

int ProxyModel::getVisibleEnd() const
{
    return rowCount() - 1;
}

int ProxyModel::getPreviousPage(int item_cur, int item_t) const
{
    // Steps up by item_t rows. When the step is negative or would overshoot, it falls back to the
    // first row: current 5 with step 10 gives 0.
    return item_t >= 0 && item_t <= item_cur ? item_cur - item_t : getVisibleStart();
}

int ProxyModel::getNextPage(int item_cur, int item_t) const
{
    // Steps down in the same way, falling back to the last row: with 8 rows, current 5 and step 4
    // give 7.
    return item_t >= 0 && item_cur + item_t < rowCount() ? item_cur + item_t : getVisibleEnd();
}

bool ProxyModel::rmItemIfNoTimes(int source_row)
{
    // An item still in either list is kept, and that counts as success. Only an item in neither
    // list is deleted from the source.
    if (hasListTime(source_row, ItemColumn::pin_num_ctime)
        || hasListTime(source_row, ItemColumn::ctime))
        return true;
    if (m_src && m_src->rmRow(source_row))
        return true;
    qWarning() << NESTREL_LOC << "failed to remove row" << source_row;
    return false;
}

bool ProxyModel::rmItem(int row)
{
    const int source = sourceRow(row);
    if (source < 0)
        return false;
    // Clearing ctime takes the item off the history; a pinned item then survives the deletion
    // test.
    const bool cleared = m_src->setCell(source, ItemColumn::ctime, QVariant());
    qDebug() << "[m_main]"
             << "rmItem" << row << source << cleared;
    return rmItemIfNoTimes(source);
}

bool ProxyModel::clearList(const char* tag, int time_column,
                           const std::function<bool(int)>& clear_row)
{
    if (!m_src)
        return false;
    WaitCursor wait;
    qDebug() << tag << "rmAllItems";
    {
        // The batch groups the writes and ends at the closing brace, before the reload below.
        SourceModel::WriteBatch batch(m_src);
        // Walks the source rows backwards, so deleting a row does not shift the rows still to be
        // visited. Source rows are not affected by the search filter.
        for (int row = m_src->rowCount() - 1; row >= 0; --row) {
            if (hasListTime(row, time_column) && clear_row(row))
                rmItemIfNoTimes(row);
        }
    }
    m_src->reload();
    qDebug() << tag << "rmAllItems done";
    return true;
}

bool ProxyModel::rmAllItems()
{
    return clearList("[m_main]", ItemColumn::ctime, [this](int row) {
        // A failed clear returns false, so the row is never deleted while it is still in the
        // history.
        if (m_src->setCell(row, ItemColumn::ctime, QVariant()))
            return true;
        qWarning() << NESTREL_LOC << "failed to clear ctime of row" << row;
        return false;
    });
}

void ProxyModel::delLastItem()
{
    const int count = rowCount();
    if (count == 0 || !m_src)
        return;
    // In the descending sort, the last proxy row holds the oldest list time.
    const int source = sourceRow(count - 1);
    const qint64 ctime = m_src->cellValue(source, ItemColumn::ctime).toLongLong();
    qDebug() << "[m_main]"
             << "delLastItem (optimized)" << source << ctime << count;
    // Nothing is removed for an unmapped row or for a row whose ctime is already unset.
    if (source == -1 || ctime == 0)
        return;
    if (m_src->setCell(source, ItemColumn::ctime, QVariant()))
        rmItemIfNoTimes(source);
    else
        qWarning() << NESTREL_LOC << "failed to clear ctime of row" << source;
}

void ProxyModel::onRowCountChanged()
{
    const int max = listLimit(&IniHelper::list_item_max_count, kDefaultMaxCount);
    const int count = rowCount();
    // The surplus is trimmed from the end: a limit of 250 with 253 rows gives 3 calls to
    // delLastItem inside one write batch.
    const int excess = count - max;
    if (excess <= 0)
        return;
    qDebug() << "[m_main]"
             << "onRowCountChanged" << max << count << excess;
    SourceModel::WriteBatch batch(m_src);
    for (int i = 0; i < excess; ++i)
        delLastItem();
}

void ProxyModel::activateItem(int proxy_row)
{
    const int id = getID(proxy_row);
    ClipboardRepository* repo = m_src ? m_src->repository() : nullptr;
    if (id == -1 || !repo)
        return;
    const CachedRow row = repo->loadFullRow(id);
    // An id that is no longer in the repository gives a row with id -1, and then nothing is
    // written.
    if (row.id == -1)
        return;
    // An image goes on the clipboard once a worker has decoded it; the list moves now.
    writeItemToClipboard(row, true, true, this);
    const int source = sourceRow(proxy_row);
    if (source < 0)
        return;
    // The signal fires only when the row actually moved to the top.
    const bool moved = m_src->moveRow2Top(source);
    qDebug() << "[m_main]"
             << "activateItem" << proxy_row << source << moved;
    if (moved)
        Q_EMIT sigItemActivated(id);
}

void ProxyModel::updateSelection(int mid, const QString& selected)
{
    const int row = m_src ? m_src->rowOfId(mid) : -1;
    if (row < 0)
        return;
    // Only the length of the selected text is logged, not the text itself.
    if (!m_src->setCell(row, ItemColumn::selection, selected))
        qWarning() << NESTREL_LOC << m_src->lastError().text() << "selection length"
                   << selected.size() << row << mid;
}

void ProxyModel::pinItem(int proxy_row)
{
    const int source = sourceRow(proxy_row);
    const QModelIndex pinNum = m_src ? m_src->index(source, ItemColumn::pin_num) : QModelIndex();
    // A proxy row out of range gives source -1 and therefore an invalid index.
    if (!pinNum.isValid()) {
        qWarning() << NESTREL_LOC << pinNum << proxy_row;
        return;
    }
    // Any pin_num other than -1 means pinned, so this call toggles the pin off. The && skips
    // clearing the time when the first write fails. The item keeps its ctime, so it stays in the
    // history.
    if (m_src->cellValue(source, ItemColumn::pin_num).toInt() != -1) {
        const bool unpinned = m_src->setCell(source, ItemColumn::pin_num, -1)
            && m_src->setCell(source, ItemColumn::pin_num_ctime, QVariant());
        qDebug() << "[m_main]"
                 << "pinItem remove" << proxy_row << source << unpinned;
        return;
    }
    const int max = listLimit(&IniHelper::list_item_max_count_pin, kDefaultMaxCountPin);
    const int count = m_src->pinnedCount();
    // Pinning is refused at the limit: with 99 pins and the default limit of 99, the 100th pin is
    // turned away with a toast.
    if (count >= max) {
        qDebug() << "[m_main]"
                 << "pinItem reached max num";
        showToast(QCoreApplication::translate("MainView", "You may only pin %1 items.")
                      .arg(QString::number(max)));
        return;
    }
    // A new pin starts with pin_num 0 and the current epoch milliseconds as its pin-list time.
    const bool pinned = m_src->setCell(source, ItemColumn::pin_num, 0)
        && m_src->setCell(source, ItemColumn::pin_num_ctime, QDateTime::currentMSecsSinceEpoch());
    qDebug() << "[m_main]"
             << "pinItem add" << proxy_row << source << count << max << pinned;
}

bool ProxyModel::isPin() const
{
    return false;
}
