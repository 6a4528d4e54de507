/*
 * A list model over URL entries that are partly decoded and partly still stored as bytes. A reset
 * builds the entries from a URL list or from stored bytes, and readMore decodes further chunks by
 * advancing m_offset through m_bytes. The limit only caps how many of the read entries count as
 * rows. checkShown then starts one file look-up for each shown local entry past m_requested. Each
 * look-up's watcher carries its row number, so dropLookUps must run before the entries of a new
 * list replace the old ones. Otherwise late answers would land on the wrong rows.
 */
#include "urllistmodel.h"

#include "data/itemcodec.h"
#include "model/pagedmodelbase.h"
#include "ui/fileprobe.h"

#include <QFutureWatcher>

#include <limits>

namespace {

// Entries read from a stored list at a time: what a pane shows many times over.
constexpr int kReadChunk = 200;

} // namespace

UrlListModel::UrlListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

// Disconnects and cancels the pending look-ups so that none of their finished handlers runs
// against a model being destroyed.
UrlListModel::~UrlListModel()
{
    dropLookUps();
}

// Gives the whole list, shown or not: the decoded entries, then the rest decoded from a local copy
// of the offset. The model's own read position therefore stays where it is.
QVariantList UrlListModel::urls() const
{
    QVariantList list;
    list.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        list.append(e.url);
    qsizetype offset = m_offset;
    for (const QUrl& url : urlsFromBytes(m_bytes, offset, std::numeric_limits<int>::max()))
        list.append(url);
    return list;
}

// A variant already holding a QUrl is taken as is; any other is read through its string. No bytes
// are kept, so the total is the count given.
void UrlListModel::setUrls(const QVariantList& urls)
{
    QList<QUrl> list;
    list.reserve(urls.size());
    for (const QVariant& v : urls)
        list.append(v.userType() == QMetaType::QUrl ? v.toUrl() : QUrl(v.toString()));
    reset(list);
}

// Anything but a paged list model, or a negative row, loads an empty byte array, which clears the
// model.
void UrlListModel::load(QObject* pagedModel, int row)
{
    const auto* m = qobject_cast<PagedModelBase*>(pagedModel);
    loadBytes(m && row >= 0 ? m->getUrlBytes(row) : QByteArray());
}

// Nothing is decoded up front; the total is the count the bytes themselves give.
void UrlListModel::loadBytes(const QByteArray& bytes)
{
    reset({}, bytes, urlCountFromBytes(bytes));
}

void UrlListModel::reset(const QList<QUrl>& urls, const QByteArray& rest, int total)
{
    // Row count and checking state are taken before the reset so that their signals fire only when
    // they really change.
    const int countBefore = rowCountNoParent();
    const bool checkingBefore = checking();
    beginResetModel();
    // Must come before clearing the entries: a pending answer carries a row number of the old
    // list.
    dropLookUps();
    m_requested = 0;
    m_entries.clear();
    appendEntries(urls);
    m_bytes = rest;
    m_offset = 0;
    // For example, three URLs with total -1 give 3, and no URLs with a stored count of 1000 give
    // 1000.
    m_total = std::max(int(urls.size()), total);
    // Without a limit one chunk of 200 is read; with a limit of 10, just 10 are read.
    readMore(m_limit < 0 ? kReadChunk : m_limit);
    endResetModel();
    Q_EMIT urlsChanged();
    if (rowCountNoParent() != countBefore)
        Q_EMIT countChanged();
    // m_requested was set back to 0, so every shown local entry of the new list gets a look-up.
    checkShown();
    if (checking() != checkingBefore)
        Q_EMIT checkingChanged();
}

void UrlListModel::setLimit(int limit)
{
    // Every negative limit becomes -1, so that -5 after -1 is no change.
    if (limit < 0)
        limit = -1;
    if (limit == m_limit)
        return;
    const int before = rowCountNoParent();
    m_limit = limit;
    // Lowering the limit keeps the entries already read; only raising it past them reads more.
    if (limit > m_entries.size())
        readMore(limit - int(m_entries.size()));
    const int after = rowCountNoParent();
    // Rows come and go at the end, so the shown ones keep their delegates.
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        endInsertRows();
    } else if (after < before) {
        // For example, 200 rows shown with no limit and then a limit of 10 remove rows 10 to 199.
        beginRemoveRows(QModelIndex(), after, before - 1);
        endRemoveRows();
    }
    Q_EMIT limitChanged();
    if (after != before)
        Q_EMIT countChanged();
    const bool checkingBefore = checking();
    // Starts look-ups only for rows past m_requested, so rows hidden and shown again are not
    // looked up twice.
    checkShown();
    if (checking() != checkingBefore)
        Q_EMIT checkingChanged();
}

int UrlListModel::rowCountNoParent() const
{
    const int n = int(m_entries.size());
    // For example, 200 entries read with a limit of 500 give 200 rows; with a limit of 10 they
    // give 10.
    return m_limit < 0 ? n : std::min(n, m_limit);
}

int UrlListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rowCountNoParent();
}

QVariant UrlListModel::data(const QModelIndex& index, int role) const
{
    // Entries read but past the limit are treated as no rows at all.
    if (!index.isValid() || index.row() >= rowCountNoParent())
        return QVariant();
    const Entry& e = m_entries.at(index.row());
    switch (role) {
    case PathRole:
        return e.path;
    case ExistsRole:
        // Neutral (there) until the look-up says otherwise.
        return e.kind != FileProbe::kindName(FileProbe::Kind::Missing);
    case KindRole:
        return e.kind;
    case SelectedRole:
        return e.selected;
    case Pos1Role:
        return e.pos1;
    case Pos2Role:
        return e.pos2;
    case CurRole:
        return e.cur;
    case PosStartRole:
        return e.posstart;
    default:
        return QVariant();
    }
}

bool UrlListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCountNoParent())
        return false;
    Entry& e = m_entries[index.row()];
    switch (role) {
    case SelectedRole:
        // An unchanged selected flag succeeds without a signal. The positions signal even when
        // their value is the same.
        if (e.selected == value.toBool())
            return true;
        e.selected = value.toBool();
        break;
    case Pos1Role:
        e.pos1 = value.toInt();
        break;
    case Pos2Role:
        e.pos2 = value.toInt();
        break;
    case CurRole:
        e.cur = value.toInt();
        break;
    case PosStartRole:
        e.posstart = value.toInt();
        break;
    // Path, exists and kind cannot be written.
    default:
        return false;
    }
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> UrlListModel::roleNames() const
{
    return {{PathRole, "path"},         {ExistsRole, "exists"},    {KindRole, "kind"},
            {SelectedRole, "selected"}, {Pos1Role, "pos1"},        {Pos2Role, "pos2"},
            {CurRole, "cur"},           {PosStartRole, "posstart"}};
}

void UrlListModel::appendEntries(const QList<QUrl>& urls)
{
    m_entries.reserve(m_entries.size() + urls.size());
    for (const QUrl& url : urls) {
        Entry e;
        e.url = url;
        e.path = url.toString();
        // Non-local URLs get their kind at once; local ones keep "" until checkShown's look-up
        // answers.
        if (!url.isLocalFile())
            e.kind = QStringLiteral("link");
        m_entries.append(e);
    }
}

int UrlListModel::readMore(int count)
{
    if (count <= 0 || m_offset >= m_bytes.size())
        return 0;
    // urlsFromBytes moves m_offset past what it decoded.
    const QList<QUrl> urls = urlsFromBytes(m_bytes, m_offset, count);
    appendEntries(urls);
    if (m_offset >= m_bytes.size()) {
        // A damaged end: the count says what was read.
        m_bytes.clear();
        m_offset = 0;
        // Once the bytes are used up they are released, and the total becomes the number of
        // entries actually read.
        m_total = int(m_entries.size());
    }
    return int(urls.size());
}

bool UrlListModel::canFetchMore(const QModelIndex& parent) const
{
    // A list with a limit never grows by scrolling; it grows only through setLimit.
    return !parent.isValid() && m_limit < 0 && m_offset < m_bytes.size();
}

void UrlListModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        fetchTo(int(m_entries.size()) + kReadChunk - 1);
}

void UrlListModel::fetchTo(int row)
{
    const int before = rowCountNoParent();
    // A row already read, or no bytes left, returns without any signal.
    if (row < m_entries.size() || readMore(row + 1 - int(m_entries.size())) == 0)
        return;
    const int after = rowCountNoParent();
    // Under a limit, entries may be read without any row appearing, so nothing is inserted then.
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        endInsertRows();
        Q_EMIT countChanged();
    }
    const bool checkingBefore = checking();
    checkShown();
    if (checking() != checkingBefore)
        Q_EMIT checkingChanged();
}

QVariantMap UrlListModel::get(int row) const
{
    QVariantMap map;
    // Rows past the limit give an empty map.
    if (row < 0 || row >= rowCountNoParent())
        return map;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return map;
}

void UrlListModel::setField(int row, const QString& name, const QVariant& value)
{
    if (row < 0 || row >= rowCountNoParent())
        return;
    // An unknown name is ignored, and names of read-only roles are refused by setData.
    const int role = roleNames().key(name.toLatin1(), -1);
    if (role != -1)
        setData(index(row), value, role);
}

int UrlListModel::lastSelectedRow() const
{
    // Only shown rows are searched, last first.
    for (int i = rowCountNoParent() - 1; i >= 0; --i) {
        if (m_entries.at(i).selected)
            return i;
    }
    return -1;
}

void UrlListModel::markSelected(int row, int pos1, int pos2, int cur, int posstart,
                                bool hasSelection)
{
    // The positions go before the selected flag, which makes a row apply them.
    const QList<int> positions = {Pos1Role, Pos2Role, CurRole, PosStartRole};
    // A row that is -1 or out of range clears the selection and positions of every shown row.
    for (int i = 0; i < rowCountNoParent(); ++i) {
        Entry& e = m_entries[i];
        const QModelIndex at = index(i);
        if (i == row) {
            e.pos1 = pos1;
            e.pos2 = pos2;
            e.cur = cur;
            e.posstart = posstart;
            Q_EMIT dataChanged(at, at, positions);
            if (e.selected != hasSelection) {
                e.selected = hasSelection;
                Q_EMIT dataChanged(at, at, {SelectedRole});
            }
        } else if (e.selected || e.pos1 != -1 || e.pos2 != -1 || e.cur != -1) {
            if (e.selected) {
                e.selected = false;
                Q_EMIT dataChanged(at, at, {SelectedRole});
            }
            // posstart is left as it is; only the other three positions go back to -1.
            e.pos1 = e.pos2 = e.cur = -1;
            Q_EMIT dataChanged(at, at, positions);
        }
    }
}

void UrlListModel::checkShown()
{
    const int shown = rowCountNoParent();
    // Starts at m_requested so that each entry is looked up at most once per list.
    for (int row = m_requested; row < shown; ++row) {
        const QUrl& url = m_entries.at(row).url;
        if (!url.isLocalFile())
            continue;
        // One look-up an entry: a file on a mount that hangs holds no other entry's answer.
        const QString path = url.toLocalFile();
        auto* watcher = new QFutureWatcher<FileProbe::Kind>(this);
        m_watchers.append(watcher);
        // The handler frees the watcher and applies a result only if one exists, since a cancelled
        // look-up may have none. Checking ends when the last watcher is gone.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, row] {
            m_watchers.removeOne(watcher);
            watcher->deleteLater();
            if (watcher->future().resultCount() > 0)
                applyKind(row, watcher->result());
            if (m_watchers.isEmpty())
                Q_EMIT checkingChanged();
        });
        // The future comes from FileProbe::lookUp, given the path and a call of kindOf for it.
        watcher->setFuture(FileProbe::lookUp(path, [path] { return FileProbe::kindOf(path); }));
    }
    // max keeps rows already requested from being looked up again after the limit shrinks.
    m_requested = std::max(m_requested, shown);
}

void UrlListModel::dropLookUps()
{
    // Those not started yet never run; answers of those under way are not applied.
    for (QFutureWatcher<FileProbe::Kind>* watcher : std::as_const(m_watchers)) {
        // Disconnecting first means a cancelled look-up's finished handler never touches
        // m_watchers or the entries.
        watcher->disconnect(this);
        watcher->future().cancel();
        watcher->deleteLater();
    }
    m_watchers.clear();
}

void UrlListModel::applyKind(int row, FileProbe::Kind kind)
{
    const QString name = FileProbe::kindName(kind);
    // The row is checked against the entries read, not the rows shown; the same kind emits
    // nothing.
    if (row >= m_entries.size() || m_entries.at(row).kind == name)
        return;
    m_entries[row].kind = name;
    // Rows past the limit keep their answer for when they are shown again.
    if (row < rowCountNoParent())
        Q_EMIT dataChanged(index(row), index(row), {KindRole, ExistsRole});
}
