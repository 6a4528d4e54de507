/*
 * Fills the history list's window from the repository's main summary pages and keeps an optional
 * placeholder row at view row 0. reload() counts the filtered list and fetches the first page;
 * jumps and page steps all go through moveWindowTo. The placeholder exists exactly while its time
 * is valid, and activating an item removes it.
 */
#include "model/pagedclipboardmodel.h"

#include "data/clipboardrepository.h"
#include "data/itemcodec.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// The first page matches a page step, so with 1000 items the first loadNextPage grows the window
// from 0..80 to 0..160 without moving its start.
constexpr int kFirstPage = 80;

} // namespace

PagedClipboardModel::PagedClipboardModel(QObject* parent)
    : PagedModelBase(parent)
{ }

void PagedClipboardModel::activateItem(int proxy_row)
{
    // The id is read before the placeholder is removed, because removing row 0 shifts every data
    // row up by one; the placeholder itself yields -1 and stays.
    const int id = getID(proxy_row);
    if (id == -1)
        return;
    clearPlaceholder();
    Q_EMIT sigActivateItemRequested(id);
}

void PagedClipboardModel::reload()
{
    if (!repo)
        return;
    beginReload();
    totalCount = queryTotalCount();
    rows = repo->fetchMainSummaryPage(options, std::min(kFirstPage, totalCount), 0);
    windowEnd = rows.size();
    hasMore = windowEnd < totalCount;
    rebuildDirectPasteIds();
    endReload();
}

void PagedClipboardModel::moveWindowTo(int start, bool rebuildSlots)
{
    startWindowMove();
    rows = repo->fetchMainSummaryPage(options, pageSize(), start);
    windowStart = start;
    windowEnd = start + rows.size();
    hasMore = windowEnd < totalCount;
    // Only page steps refresh the direct-paste ids, and rebuildDirectPasteIds acts only when the
    // window starts at 0.
    if (rebuildSlots)
        rebuildDirectPasteIds();
    finishWindowMove();
}

void PagedClipboardModel::jumpTo(int row)
{
    if (!repo || loading || row < 0 || row >= totalCount || isLoaded(row))
        return;
    // Example with 1000 items and row 500: the window holds rows 420 to 579; for row 990 the start
    // is clamped to 840.
    moveWindowTo(clampOffset(windowStartFor(row), pageSize()), false);
}

void PagedClipboardModel::loadNextPage()
{
    if (!repo || loading || windowEnd >= totalCount)
        return;
    // windowEnd is never loaded, so the new start is windowEnd - 80: a window 80..240 steps to
    // 160..320.
    moveWindowTo(clampOffset(windowStartFor(windowEnd), pageSize()), true);
}

void PagedClipboardModel::loadPrevPage()
{
    if (!repo || loading || windowStart <= 0)
        return;
    moveWindowTo(std::max(0, windowStart - kStep), true);
}

int PagedClipboardModel::queryTotalCount() const
{
    return repo ? repo->countMain(options) : 0;
}

int PagedClipboardModel::headerRowCount() const
{
    return hasPlaceholder() ? 1 : 0;
}

QVariant PagedClipboardModel::headerRowData(int row, int role) const
{
    if (row != 0 || !hasPlaceholder())
        return QVariant();
    switch (role) {
    case PlainRole:
        return placeholderText();
    case TypeRole:
        // Id -1 makes getID return -1, so every row action skips the placeholder.
        return int(dt_unknown);
    case IdRole:
        return -1;
    default:
        return QVariant();
    }
}

void PagedClipboardModel::setPlaceholder(const QDateTime& time, const QString& text)
{
    // The row is shown exactly while the time is valid.
    if (!time.isValid()) {
        clearPlaceholder();
        return;
    }
    if (hasPlaceholder()) {
        placeholder = {time, text};
        const QModelIndex first = index(0);
        Q_EMIT dataChanged(
            first, first, {PlainRole, TypeRole, IdRole, Md5Role, PinNumRole, TagsRole, SelectRole});
    } else {
        beginInsertRows(QModelIndex(), 0, 0);
        placeholder = {time, text};
        endInsertRows();
    }
    Q_EMIT windowChanged();
}

void PagedClipboardModel::clearPlaceholder()
{
    if (!hasPlaceholder())
        return;
    beginRemoveRows(QModelIndex(), 0, 0);
    placeholder = {};
    endRemoveRows();
    Q_EMIT windowChanged();
}

QString PagedClipboardModel::placeholderText() const
{
    if (!hasPlaceholder())
        return QString();
    // With text "Editor" this gives "Editor | Captured: <local time> | Unsupported clipboard
    // data".
    QString s = QCoreApplication::translate("ClipboardPlaceholder", "Captured: %1")
                    .arg(placeholder.time.toLocalTime().toString(Qt::TextDate));
    if (!placeholder.text.isEmpty())
        s = placeholder.text + QStringLiteral(" | ") + s;
    return s + QCoreApplication::translate("ClipboardPlaceholder", " | Unsupported clipboard data");
}
