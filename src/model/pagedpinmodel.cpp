/*
 * Serves the pin list to QML one window of rows at a time, reading pages from the clipboard
 * repository instead of holding every pin. reload() counts the pins matching the options and loads
 * a first window. jumpTo, loadNextPage and loadPrevPage move the window through moveWindowTo and
 * loadAt. loadAt reads a direct SQL page or, under a tag filter, runs a scan that counts only
 * matching rows. rawScanCursor keeps the raw pin offset where the last load stopped reading. A
 * dropped text is checked against the pin limit, stored through the repository, and then the list
 * is reloaded.
 */
#include "model/pagedpinmodel.h"

#include "common/logger.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "inihelper.h"
#include "model/sourcemodel.h"
#include "nestrelapp.h"
#include "qmlhelper.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

constexpr int kFirstPage = 80;

} // namespace

PagedPinModel::PagedPinModel(QObject* parent)
    : PagedModelBase(parent)
{ }

bool PagedPinModel::dropExceedsPinLimit(const QString& text) const
{
    IniHelper* ini = appIni();
    if (!ini) {
        qWarning() << NESTREL_LOC << "no settings object: the pin limit is not checked";
        return false;
    }
    MimeContent content;
    content.hasText = true;
    content.text = text;
    // The hash of the text finds an existing item with the same content; the result is -1 when
    // there is none.
    const int id = repo->findIdByMd5(mimeDataMd5(content));
    // Dropping an item that is pinned already only moves it to the top.
    if (id != -1 && repo->fetchRowById(id).value("pin_num_ctime").toLongLong() > 0)
        return false;
    const int max = ini->getIniCount(ini->list_item_max_count_pin());
    if (repo->countPinned() < max)
        return false;
    qDebug() << "[m_pin]"
             << "acceptExternalDrop reached max num";
    // A null window means the main window's toast.
    Q_EMIT QmlHelper::Instance()->sigShowToastText(
        nullptr, QCoreApplication::translate("MainView", "You may only pin %1 items.").arg(max));
    return true;
}

bool PagedPinModel::acceptExternalDrop(const QString& text)
{
    // Blank text is refused before any lookup, and a refused drop stores nothing.
    if (!repo || text.trimmed().isEmpty() || dropExceedsPinLimit(text))
        return false;
    if (!repo->receiveTextDrop(text, QStringLiteral("drop"))) {
        // The write error is passed to SourceModel::reportIfBusy, and the drop is refused either
        // way.
        SourceModel::reportIfBusy(repo->lastWriteError());
        return false;
    }
    Q_EMIT sigExternalDropAccepted();
    // The reload brings in a fresh first window that holds the new pin.
    reload();
    return true;
}

void PagedPinModel::reload()
{
    if (!repo)
        return;
    beginReload();
    rawScanCursor = 0;
    totalCount = queryTotalCount();
    // At least one row and at most kFirstPage rows are requested: 0 pins ask for 1 row, and 200
    // pins ask for 80.
    const int n = std::min(kFirstPage, std::max(1, totalCount));
    if (hasTagFilter())
        loadTagFilteredPage(0, n);
    else
        loadPlainPage(0, n);
    rebuildDirectPasteIds();
    endReload();
}

void PagedPinModel::loadPlainPage(int start, int size)
{
    windowStart = start;
    rows = repo->fetchPinSummaryPage(options, size, start);
    windowEnd = start + rows.size();
    // Plain pages read the pin order directly, so the raw cursor equals the window end.
    rawScanCursor = windowEnd;
    loading = false;
    hasMore = windowEnd < totalCount;
}

// Start and count are in matching rows. Every load scans again from the head of the pin list:
// it skips start matches, then collects count of them, each step within the scan's budget.
void PagedPinModel::loadTagFilteredPage(int start, int count)
{
    windowStart = start;
    rawScanCursor = 0;
    bool more = true;
    int skipped = 0;
    while (skipped < start && more) {
        int matched = 0;
        // Each skip call asks for at most kStep matches. A call may match fewer when its budget
        // runs out, so the loop goes on for as long as the scan reports more.
        repo->scanPinnedPage(options, std::min(kStep, start - skipped), &rawScanCursor, nullptr,
                             &matched, &more);
        skipped += matched;
    }

    rows.clear();
    int first = skipped;
    bool firstRows = true;
    while (rows.size() < count && more) {
        int firstMatch = 0;
        int matched = 0;
        const QList<QSqlRecord> page = repo->scanPinnedPage(
            options, count - int(rows.size()), &rawScanCursor, &firstMatch, &matched, &more);
        // An empty page has still advanced the cursor, so the next call resumes further on.
        if (page.isEmpty())
            continue;
        // Only the first non-empty page shifts the window start, by the firstMatch value it
        // reports.
        if (firstRows)
            first += firstMatch;
        firstRows = false;
        rows.append(page);
    }

    windowStart = first;
    windowEnd = windowStart + rows.size();
    loading = false;
    // Here hasMore comes from the scan, not from totalCount.
    hasMore = more;
}

void PagedPinModel::loadAt(int start)
{
    if (!repo)
        return;
    if (hasTagFilter()) {
        // Matching rows cannot be reached by an SQL offset, so the filtered window starts at the
        // requested match and takes up to kMaxWindow of them.
        loadTagFilteredPage(std::max(0, start), kMaxWindow);
        return;
    }
    const int size = pageSize();
    loadPlainPage(clampOffset(start, size), size);
}

void PagedPinModel::moveWindowTo(int start, bool rebuildSlots)
{
    startWindowMove();
    loadAt(start);
    if (rebuildSlots)
        rebuildDirectPasteIds();
    finishWindowMove();
}

void PagedPinModel::jumpTo(int row)
{
    // No load is needed for rows already in the window or for rows outside 0 to totalCount-1.
    // While loading is set, a second move is refused.
    if (!repo || loading || row < 0 || row >= totalCount || isLoaded(row))
        return;
    moveWindowTo(windowStartFor(row), false);
}

void PagedPinModel::loadNextPage()
{
    // Under a tag filter, hasMore can still be true after windowEnd has reached totalCount, and
    // then a further page is loaded.
    if (!repo || loading || (windowEnd >= totalCount && !hasMore))
        return;
    moveWindowTo(windowStartFor(windowEnd), true);
}

void PagedPinModel::loadPrevPage()
{
    if (!repo || loading || windowStart <= 0)
        return;
    // Steps back by kStep rows and stops at 0.
    moveWindowTo(std::max(0, windowStart - kStep), true);
}

int PagedPinModel::queryTotalCount() const
{
    return repo ? repo->countPin(options) : 0;
}
