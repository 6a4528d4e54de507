#pragma once

#include "data/queryoptions.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <QUrl>
#include <QVariant>

class QJsonArray;

// The full stored content of one item; blobs are as stored (compressed).
struct CachedRow
{
    int id = -1; // -1: no such row
    QByteArray dt_text;
    QByteArray dt_html;
    QByteArray dt_url;
    QString dt_color;
    QByteArray dt_image;
};

// One budgeted scan of the pin list under a tag filter.
struct TagFilterScanResult
{
    QList<QSqlRecord> rows; // matching summary records, in pin order
    int count = 0; // matches counted by the scan
    int firstMatchOffset = 0;
    int targetIndex = -1; // match index of the target id
    bool hasMore = false; // rows after the stop point may still match
    bool found = false; // the target id was met
};

// All SQL on the item table kx_table for the list models, the clipboard manager and the views.
// GUI thread only; failures are logged and answered with a neutral result (0, -1, empty, false).
class ClipboardRepository
{
public:
    explicit ClipboardRepository(QSqlDatabase db);
    // One repository per connection: a copy would keep a cache of its own that writes through
    // the other do not invalidate.
    ClipboardRepository(const ClipboardRepository&) = delete;
    ClipboardRepository& operator=(const ClipboardRepository&) = delete;

    // Reads and positions.
    int findIdByMd5(const QString& md5) const;
    int countPinned() const;
    int countMain(const QueryOptions& options) const;
    int countPin(const QueryOptions& options) const;
    QList<QSqlRecord> fetchMainSummaryPage(const QueryOptions& options, int limit,
                                           int offset) const;
    QList<QSqlRecord> fetchPinSummaryPage(const QueryOptions& options, int limit, int offset) const;
    // One step of paging the pins; rawOffset is the caller's cursor before any tag test and
    // moves past the rows examined. With a tag filter a step may return fewer than limit rows
    // while hasMore is true (its budget ran out).
    QList<QSqlRecord> scanPinnedPage(const QueryOptions& options, int limit, int* rawOffset,
                                     int* firstMatchOffset, int* matchedCount, bool* hasMore) const;
    int indexOfMainRow(int id, const QueryOptions& options) const;
    int indexOfPinRow(int id, const QueryOptions& options) const;
    QString tagsForId(int id) const;
    QSqlRecord fetchRowById(int id) const;

    // Content through the row cache.
    CachedRow loadFullRow(int id);
    QByteArray loadImageBlob(int id) const;
    void clearCache();
    void invalidateCache(int id);

    // Writes.
    bool addTagForId(int id, const QString& clr, const QString& tag);
    bool removeTagForId(int id, const QString& clr, const QString& tag);
    bool updateSelection(int id, const QString& selected);
    bool pinItemById(int id);
    bool bumpCtime(int id);
    bool receiveTextDrop(const QString& text, const QString& source);
    bool ingestByMd5(const QString& md5, const QString& plain, int type, const QByteArray& dt_text,
                     const QByteArray& dt_html, const QByteArray& dt_url, const QString& dt_color,
                     const QByteArray& dt_image);
    bool removeFromHistory(int id);
    bool removeFromPin(int id);
    bool clearHistory();
    bool clearPin();

    // Why the last one-row update or text drop failed (empty after a success), so a caller can
    // tell another program's lock from other failures.
    const QSqlError& lastWriteError() const { return writeError; }

    static constexpr int kCacheCapacity = 32;
    // Ids in the row cache, least recently used first.
    QList<int> cachedIds() const { return lru; }

private:
    struct Removal;
    bool removeFromList(const Removal& removal, int id);
    // One-column UPDATE of one row; a failure is logged with the caller's text.
    bool updateRow(int id, const char* sql, const char* placeholder, const QVariant& value,
                   const char* failure);
    bool writeTags(int id, const QJsonArray& tags, const char* failure);

    QSqlDatabase db;
    QSqlError writeError;
    QHash<int, CachedRow> cache;
    QList<int> lru;
};

// LIKE pattern text that matches text literally (escape character: backslash).
QString escapeLike(const QString& text);
// Whether an item's tags JSON passes the tag-name and tag-colour filter.
bool rowMatchesTagFilter(const QString& tagsJson, const QString& tag, const QString& clr);
// Examines at most 400 pinned rows in at most 5 queries from offset, which it advances.
TagFilterScanResult scanPinnedRowsWithTagBudget(QSqlDatabase db, const QueryOptions& options,
                                                int limit, int& offset, int targetId,
                                                bool countOnly);
int countPinnedRowsWithTagUnbounded(QSqlDatabase db, const QueryOptions& options);
int indexOfPinnedRowWithTagUnbounded(QSqlDatabase db, int id, const QueryOptions& options);

// Stored image bytes as an image (format from the content); null for empty bytes.
QImage imageFromBlob(const QByteArray& bytes);
// The URL list of a decompressed dt_url payload.
QList<QUrl> urlsFromBlob(const QByteArray& bytes);
