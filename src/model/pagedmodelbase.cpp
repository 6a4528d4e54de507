/*
 * Implements the windowed list model shared by the history and pin lists. data() maps a view row
 * to a data row past the header rows; a loaded row may schedule a prefetch toward the edge it is
 * near, and an unloaded row is recorded as a miss and answered with an invalid value. Prefetch and
 * miss service run from zero-delay timers, so the window changes only after the view's reads
 * return; the miss service picks a page step or a jump, then announces the rows that became
 * loaded. The other methods read fields through data() or load an item's full row from the
 * repository by id.
 */
#include "model/pagedmodelbase.h"

#include "data/blobcodec.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "model/sourcemodel.h"

#include <QTimer>

#include <algorithm>

namespace {

// Roles without a field map to nullptr, which recordValueForRole turns into an invalid value.
const char* fieldOfRole(int role)
{
    switch (role) {
    case PagedModelBase::PlainRole:
        return "plain_text";
    case PagedModelBase::TypeRole:
        return "display_type";
    case PagedModelBase::Md5Role:
        return "md5";
    case PagedModelBase::PinNumRole:
        return "pin_num";
    case PagedModelBase::SelectRole:
        return "selection";
    case PagedModelBase::IdRole:
        return "id";
    case PagedModelBase::TagsRole:
        return "tags";
    default:
        return nullptr;
    }
}

bool isIntRole(int role)
{
    return role == PagedModelBase::TypeRole || role == PagedModelBase::PinNumRole
        || role == PagedModelBase::IdRole;
}

QVariant recordValueForRole(const QSqlRecord& record, int role)
{
    const char* field = fieldOfRole(role);
    if (!field)
        return QVariant();
    const QVariant value = record.value(QLatin1String(field));
    // A loaded row never gives an invalid value for a known role: a null field reads as 0 or an
    // empty string, so only unloaded rows and the placeholder make getID return -1.
    if (isIntRole(role))
        return value.toInt();
    return value.toString();
}

QString utf8Of(const QByteArray& stored)
{
    return QString::fromUtf8(decompressBlob(stored));
}

} // namespace

PagedModelBase::PagedModelBase(QObject* parent)
    : QAbstractListModel(parent)
{ }

void PagedModelBase::setRepository(ClipboardRepository* repository)
{
    repo = repository;
}

int PagedModelBase::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The count is the whole list's, not the window's, so the view's scroll range covers every
    // item.
    return headerRowCount() + totalCount;
}

QVariant PagedModelBase::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= rowCount())
        return QVariant();
    const int d = row - headerRowCount();
    if (d < 0)
        return headerRowData(row, role);

    if (isLoaded(d)) {
        // The record sits at d - windowStart in rows; for example with the window at 420 data row
        // 500 is rows[80].
        if (!inDataGuard)
            prefetchNear(d);
        return recordValueForRole(rows.at(d - windowStart), role);
    }
    noteMiss(d);
    return QVariant();
}

QHash<int, QByteArray> PagedModelBase::roleNames() const
{
    return {
        {PlainRole, "rn_plain"},    {TypeRole, "rn_type"},     {Md5Role, "rn_md5"},
        {PinNumRole, "rn_pin_num"}, {SelectRole, "rn_select"}, {IdRole, "rn_id"},
        {TagsRole, "rn_tags"},
    };
}

void PagedModelBase::setFilterRegExpWithTag(const QString& text, const QString& tag,
                                            const QString& clr)
{
    options.text = text;
    options.tag = tag;
    options.clr = clr;
    reload();
}

bool PagedModelBase::acceptExternalDrop(const QString& text)
{
    Q_UNUSED(text);
    return false;
}

bool PagedModelBase::rmItem(int row)
{
    const int id = getID(row);
    if (id != -1)
        Q_EMIT sigRmItemRequested(id);
    return true;
}

bool PagedModelBase::rmAllItems()
{
    Q_EMIT sigRmAllItemsRequested();
    return true;
}

void PagedModelBase::activateItem(int proxy_row)
{
    const int id = getID(proxy_row);
    if (id != -1)
        Q_EMIT sigActivateItemRequested(id);
}

void PagedModelBase::pinItem(int proxy_row)
{
    const int id = getID(proxy_row);
    if (id != -1)
        Q_EMIT sigPinItemRequested(id);
}

// Outside the window the row is centred in the new window, so the row the view asked for is
// always loaded after one move. Forward this is also a page step: the window end's row lands
// 80 rows into the new window.
int PagedModelBase::windowStartFor(int row) const
{
    if (isLoaded(row))
        return windowStart;
    // Example: window 0..160 of 1000 items and row 500 gives 420.
    return std::max(0, row - pageSize() / 2);
}

bool PagedModelBase::supportsJump() const
{
    return false;
}

void PagedModelBase::jumpTo(int row)
{
    Q_UNUSED(row);
}

void PagedModelBase::loadAt(int start)
{
    Q_UNUSED(start);
}

int PagedModelBase::headerRowCount() const
{
    return 0;
}

QVariant PagedModelBase::headerRowData(int row, int role) const
{
    Q_UNUSED(row);
    Q_UNUSED(role);
    return QVariant();
}

int PagedModelBase::pageSize() const
{
    if (totalCount <= 0)
        return 0;
    // An empty list has page size 0; a list of 100 items fetches all 100 in one window.
    return std::min(kMaxWindow, totalCount);
}

int PagedModelBase::clampOffset(int offset, int size) const
{
    if (offset < 0)
        return 0;
    // Keeps a window of size rows inside the list: with 200 items and size 160, offset 150 becomes
    // 40, giving rows 40..199.
    return std::min(offset, std::max(0, totalCount - size));
}

bool PagedModelBase::isHeaderRow(int row) const
{
    return row == 0 && headerRowCount() >= 1;
}

void PagedModelBase::prefetchNear(int d) const
{
    // A window shorter than the margin never prefetches, and only one prefetch timer is pending at
    // a time.
    if (loading || inDataGuard || prefetchPending || windowEnd - windowStart < kPrefetchMargin)
        return;
    // The edge the view reads near is where it travels; the page step keeps the read row loaded.
    const bool forward = d >= windowEnd - kPrefetchMargin && windowEnd < totalCount && hasMore;
    // Forward wins when the read row is near both edges.
    const bool backward = d < windowStart + kPrefetchMargin && windowStart > 0;
    if (!forward && !backward)
        return;
    prefetchPending = true;
    auto* self = const_cast<PagedModelBase*>(this);
    // The timer defers the move until the view's reads of the current window have returned;
    // loading is checked again because a move may have started meanwhile.
    QTimer::singleShot(0, self, [self, forward] {
        self->prefetchPending = false;
        if (self->loading)
            return;
        if (forward)
            self->loadNextPage();
        else
            self->loadPrevPage();
    });
}

void PagedModelBase::noteMiss(int d) const
{
    // The misses of one view update widen a single range, and only the first of them schedules a
    // service.
    missLo = missLo < 0 ? d : std::min(missLo, d);
    missHi = std::max(missHi, d);
    lastMiss = d;
    if (inDataGuard || loadPending)
        return;
    inDataGuard = true;
    loadPending = true;
    auto* self = const_cast<PagedModelBase*>(this);
    QTimer::singleShot(0, self, [self] { self->serviceMisses(); });
    inDataGuard = false;
}

void PagedModelBase::clearMisses() const
{
    missLo = missHi = lastMiss = -1;
}

void PagedModelBase::serviceMisses()
{
    loadPending = false;
    // While a move runs the misses are kept, not cleared.
    if (loading || missLo < 0)
        return;
    const int lo = std::max(0, missLo);
    const int hi = std::min(missHi, totalCount - 1);
    // Only the range's two ends are tested: when both are loaded, nothing moves and the misses are
    // only announced.
    if (lo <= hi && !(isLoaded(lo) && isLoaded(hi))) {
        const int size = pageSize();
        const int nextStart = clampOffset(windowStartFor(windowEnd), size);
        const int prevStart = std::max(0, windowStart - kStep);
        // The rows the view waits for are those read in one view update; when they fit into
        // one window, centre on them, else on the latest.
        const int target = hi - lo < size ? lo + (hi - lo) / 2 : lastMiss;
        // Example with window 0..160 of 1000 items: misses 170..185 lie before 240, so a page step
        // to 80..240 covers them; misses 600..620 fit neither step, so the main list jumps to 610
        // (window 530..690). The pin list, which cannot jump, only steps.
        if (lo >= windowEnd && hasMore && hi < nextStart + size)
            loadNextPage();
        else if (hi < windowStart && windowStart > 0 && lo >= prevStart)
            loadPrevPage();
        else if (supportsJump() && target >= 0 && target < totalCount)
            jumpTo(target);
    }
    announceLoadedMisses();
}

// Rows the view read while unloaded and that are loaded now get a dataChanged, so the view
// reads them again. Rows still unloaded are not announced: a view that still shows them reads
// them again when it scrolls, and announcing them would only start another round.
void PagedModelBase::announceLoadedMisses()
{
    const int lo = std::max(missLo, windowStart);
    const int hi = std::min(missHi, windowEnd - 1);
    // Misses are cleared even when none of them became loaded.
    clearMisses();
    if (lo > hi)
        return;
    const int header = headerRowCount();
    // No role list is given, so the view reads every role of these rows again; the header offset
    // turns data rows into view rows.
    Q_EMIT dataChanged(index(lo + header), index(hi + header));
}

void PagedModelBase::beginReload()
{
    // totalCount and hasMore are left to the subclass, which sets them before endReload.
    beginResetModel();
    rows.clear();
    windowStart = windowEnd = 0;
    loading = false;
    clearMisses();
}

void PagedModelBase::endReload()
{
    endResetModel();
    Q_EMIT windowChanged();
}

void PagedModelBase::startWindowMove()
{
    // While loading is true, jumpTo, loadNextPage, loadPrevPage, prefetching and the miss service
    // all return early.
    loading = true;
    Q_EMIT windowChanged();
}

void PagedModelBase::finishWindowMove()
{
    loading = false;
    Q_EMIT windowChanged();
}

void PagedModelBase::rebuildDirectPasteIds()
{
    // Away from the top the previous ids are kept, so the direct-paste shortcuts still name the
    // first nine items after the window has moved down.
    if (windowStart != 0)
        return;
    directPasteIds.clear();
    const int n = std::min(kDirectPasteSlots, int(rows.size()));
    for (int i = 0; i < n; ++i)
        directPasteIds.append(rows.at(i).value("id").toInt());
}

void PagedModelBase::reloadWindowAround(int pos)
{
    if (pos < 0)
        return;
    const int size = pageSize();
    // The start is not clamped at the end: there the fetch returns fewer rows, and windowEnd
    // follows the rows actually returned.
    windowStart = std::max(0, pos - size / 2);
    if (isPin()) {
        loadAt(windowStart);
    } else {
        rows = repo ? repo->fetchMainSummaryPage(options, size, windowStart) : QList<QSqlRecord>();
        windowEnd = windowStart + rows.size();
        hasMore = windowEnd < totalCount;
    }
    // No startWindowMove precedes this call; finishWindowMove only clears loading and emits
    // windowChanged.
    finishWindowMove();
}

QString PagedModelBase::getPlain(int index) const
{
    return data(this->index(index), PlainRole).toString();
}

int PagedModelBase::getType(int index) const
{
    return data(this->index(index), TypeRole).toInt();
}

QVariant PagedModelBase::getVal(int index) const
{
    const int id = getID(index);
    if (id == -1 || !repo)
        return QVariant();
    const int type = getType(index);
    switch (type) {
    // Every full-data branch loads the item's full row by id on each call; an image answers with
    // its md5 instead of its data.
    case dt_urls: {
        QVariantList urls;
        for (const QUrl& url : urlsFromBlob(decompressBlob(repo->loadFullRow(id).dt_url)))
            urls.append(url);
        return urls;
    }
    case dt_html:
        return utf8Of(repo->loadFullRow(id).dt_html);
    case dt_img:
        return getMd5(index);
    case dt_clr:
        return repo->loadFullRow(id).dt_color;
    case dt_txt:
        return utf8Of(repo->loadFullRow(id).dt_text);
    case dt_unknown:
        return QStringLiteral("Unknown");
    default:
        return QVariant();
    }
}

int PagedModelBase::getUrlCount(int index) const
{
    return urlCountFromBytes(getUrlBytes(index));
}

QByteArray PagedModelBase::getUrlBytes(int index) const
{
    const int id = getID(index);
    if (id == -1 || !repo || getType(index) != dt_urls)
        return QByteArray();
    return decompressBlob(repo->loadFullRow(id).dt_url);
}

QString PagedModelBase::getSelection(int index) const
{
    return data(this->index(index), SelectRole).toString();
}

QString PagedModelBase::getMd5(int index) const
{
    return data(this->index(index), Md5Role).toString();
}

int PagedModelBase::getPinNum(int index) const
{
    return data(this->index(index), PinNumRole).toInt();
}

QString PagedModelBase::getTags(int index) const
{
    return data(this->index(index), TagsRole).toString();
}

int PagedModelBase::getID(int index) const
{
    const QVariant id = data(this->index(index), IdRole);
    // An unloaded row, a row out of range and the placeholder all give -1.
    return id.isValid() ? id.toInt() : -1;
}

// Writes the field of the first loaded record of the item and tells the view.
void PagedModelBase::setRecordField(int id, const char* field, const QVariant& value, int role)
{
    // An item outside the window is left alone and no signal is emitted.
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).value("id").toInt() != id)
            continue;
        rows[i].setValue(QLatin1String(field), value);
        const QModelIndex changed = index(windowStart + i + headerRowCount());
        Q_EMIT dataChanged(changed, changed, {role});
        return;
    }
}

void PagedModelBase::updateSelection(int id, const QString& selected)
{
    if (!repo)
        return;
    // The loaded record follows, so the remembered selection comes back without a reload.
    if (repo->updateSelection(id, selected))
        setRecordField(id, "selection", selected, SelectRole);
}

QString PagedModelBase::getTagsById(int id) const
{
    return repo ? repo->tagsForId(id) : QString();
}

bool PagedModelBase::addTagById(int id, const QString& clr, const QString& tag)
{
    if (!repo)
        return false;
    if (!repo->addTagForId(id, clr, tag)) {
        SourceModel::reportIfBusy(repo->lastWriteError());
        return false;
    }
    // On success the tag string is read back from the repository, so the record shows what was
    // stored.
    setRecordField(id, "tags", repo->tagsForId(id), TagsRole);
    return true;
}

bool PagedModelBase::removeTagById(int id, const QString& clr, const QString& tag)
{
    if (!repo)
        return false;
    if (!repo->removeTagForId(id, clr, tag)) {
        SourceModel::reportIfBusy(repo->lastWriteError());
        return false;
    }
    setRecordField(id, "tags", repo->tagsForId(id), TagsRole);
    return true;
}

int PagedModelBase::proxyIndexOfID(int mid)
{
    if (!repo)
        return -1;
    const int pos
        = isPin() ? repo->indexOfPinRow(mid, options) : repo->indexOfMainRow(mid, options);
    if (pos == -1)
        return -1;
    // Re-centring the window makes the returned row read as loaded at once; the result is a view
    // row, shifted by the header rows.
    if (!isLoaded(pos))
        reloadWindowAround(pos);
    return pos + headerRowCount();
}

double PagedModelBase::getItemHeight(int type, int mid, int index) const
{
    Q_UNUSED(mid);
    switch (type) {
    case dt_urls: {
        const int n = getUrlCount(index);
        // Example: 3 URLs give 3*18 + 2*5 + 20 = 84; 5 URLs give 130, capped at heightImage (120).
        return std::min(n * 18 + (n - 1) * 5 + 20, heightImage);
    }
    case dt_img:
        return heightImage;
    case dt_clr:
        return heightColor;
    default:
        return heightText;
    }
}

bool PagedModelBase::isTypeExist(int index, int dt_type) const
{
    const int id = getID(index);
    if (id == -1 || !repo)
        return false;
    // An unknown item is answered from its summary type without loading its full row; a colour
    // counts only when its string is non-empty.
    if (dt_type == dt_unknown)
        return getType(index) == dt_unknown;
    const CachedRow row = repo->loadFullRow(id);
    switch (dt_type) {
    case dt_urls:
        return !row.dt_url.isNull();
    case dt_html:
        return !row.dt_html.isNull();
    case dt_img:
        return !row.dt_image.isNull();
    case dt_clr:
        return !row.dt_color.isEmpty();
    case dt_txt:
        return !row.dt_text.isNull();
    default:
        return false;
    }
}

QString PagedModelBase::getTypeText(int index) const
{
    const int id = getID(index);
    if (id == -1 || !repo)
        return QString();
    // The text field is read whatever the item's type; a missing text gives an empty string.
    return utf8Of(repo->loadFullRow(id).dt_text);
}

int PagedModelBase::getDirectPasteRow(int shortcutIndex) const
{
    if (shortcutIndex < 0 || shortcutIndex >= kDirectPasteSlots)
        return -1;
    const int r = shortcutIndex + headerRowCount();
    // Shortcut i names view row i plus the header rows, or -1 when the list is shorter.
    return r < rowCount() ? r : -1;
}

int PagedModelBase::getDirectPasteShortcutIndex(int row) const
{
    if (row < 0 || row >= rowCount() || isHeaderRow(row))
        return -1;
    const int d = row - headerRowCount();
    return d >= 0 && d < kDirectPasteSlots ? d : -1;
}

int PagedModelBase::getDirectPasteId(int shortcutIndex) const
{
    if (shortcutIndex < 0 || shortcutIndex >= kDirectPasteSlots || shortcutIndex >= totalCount)
        return -1;
    // Cached ids come first, then the window; an id neither holds gives -1.
    if (shortcutIndex < directPasteIds.size())
        return directPasteIds.at(shortcutIndex);
    if (isLoaded(shortcutIndex))
        return rows.at(shortcutIndex - windowStart).value("id").toInt();
    return -1;
}

int PagedModelBase::getNextVisibleRow(int i) const
{
    for (int row = std::max(0, i + 1); row < rowCount(); ++row) {
        if (!isHeaderRow(row))
            return row;
    }
    return -1;
}

int PagedModelBase::getPrevVisibleRow(int i) const
{
    // The header row is skipped, so from view row 1 with a placeholder there is no previous row
    // and -1 results.
    for (int row = std::min(i - 1, rowCount() - 1); row >= 0; --row) {
        if (!isHeaderRow(row))
            return row;
    }
    return -1;
}

int PagedModelBase::getInitialSelectableRow() const
{
    return getNextVisibleRow(-1);
}

int PagedModelBase::getVisibleStart() const
{
    return rowCount() > 0 ? 0 : -1;
}

int PagedModelBase::getVisibleEnd() const
{
    return rowCount() - 1;
}

int PagedModelBase::getPreviousPage(int item_cur, int item_t) const
{
    if (item_t >= 0 && item_cur >= item_t)
        return item_cur - item_t;
    return getVisibleStart();
}

int PagedModelBase::getNextPage(int item_cur, int item_t) const
{
    if (item_t >= 0 && item_cur + item_t < rowCount())
        return item_cur + item_t;
    return getVisibleEnd();
}
