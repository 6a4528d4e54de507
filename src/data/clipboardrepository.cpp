/*
 * Keeps clipboard items in the SQLite table kx_table, where one row can sit in two lists: the
 * history, when CAST(ctime AS INTEGER) > 0, and the pins, when pin_num_ctime is positive. A row
 * that leaves both lists is deleted in the same transaction that removed it. Counts, pages and
 * positions come from SQL with an optional LIKE search, while tag filters are checked in C++
 * against each row's tags JSON, so tag-filtered pin queries scan rows in batches. Full rows with
 * their blobs pass through a small LRU cache that every write touching a cached row invalidates,
 * and single-row writes leave their error in writeError.
 */
#include "data/clipboardrepository.h"

#include "common/logger.h"
#include "data/blobcodec.h"
#include "data/itemcodec.h"
#include "textutils.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Summaries are cut to 256 characters after whitespace runs are collapsed.
constexpr int kMaxSummaryLength = 256;
// Budget of one tag-filtered pin scan: batches of 80 rows, at most 400 rows and at most 5 queries
// per call.
constexpr int kScanBatch = 80;
constexpr int kScanMaxRows = 400;
constexpr int kScanMaxQueries = 5;
constexpr int kPageCacheKiB = 32 * 1024;

// Only the columns a list row shows: no dt_* blob column is read here.
const char kSummarySelect[] = "SELECT id, ctime, md5, pin_num, display_type, plain_text, "
                              "selection, pin_num_ctime, tags FROM kx_table";
const char kPageClause[] = " LIMIT :limit OFFSET :offset";
// COALESCE makes a NULL time count as 0, so the row is deleted only when both times are NULL, '0'
// or not positive, which means it is in neither list. Needs :id bound.
const char kRemoveIfInNoList[]
    = "DELETE FROM kx_table WHERE id = :id AND CAST(COALESCE(ctime, '0') AS INTEGER) <= 0 AND "
      "CAST(COALESCE(pin_num_ctime, '0') AS INTEGER) <= 0";
// The same test as kRemoveIfInNoList, applied to every row of the table.
const char kRemoveAllInNoList[]
    = "DELETE FROM kx_table WHERE CAST(COALESCE(ctime, '0') AS INTEGER) <= 0 AND "
      "CAST(COALESCE(pin_num_ctime, '0') AS INTEGER) <= 0";

// One of the two lists of the item table, as the SQL spells membership and order.
struct ListSql
{
    const char* where; // " WHERE <member>"
    const char* order; // " ORDER BY <time> DESC, id DESC"
    // Rows that sort before an item under `order`: a later time, or the same time and a larger id.
    // Their count is the item's zero-based position.
    const char* aheadOf; // rows ahead of a given time and id
    // Name of the placeholder in aheadOf that takes the item's time. Each list uses its own name.
    const char* timePlaceholder;
};

// Membership is spelt CAST(ctime AS INTEGER) > 0 rather than CAST(COALESCE(ctime, '0') AS
// INTEGER) > 0: a NULL time gives NULL > 0, which a WHERE drops just like 0 > 0, and the shorter
// form is the expression of the time indexes, so SQLite reads a range of an index instead of
// every table row (whose blobs make them large).
const ListSql kHistory {
    " WHERE CAST(ctime AS INTEGER) > 0",
    " ORDER BY CAST(ctime AS INTEGER) DESC, id DESC",
    " AND (CAST(ctime AS INTEGER) > :targetCtime      OR (CAST(ctime AS INTEGER) = :targetCtime "
    "AND id > :id))",
    ":targetCtime",
};

// Same shape as kHistory, with pin_num_ctime as the list time.
const ListSql kPins {
    " WHERE CAST(pin_num_ctime AS INTEGER) > 0",
    " ORDER BY CAST(pin_num_ctime AS INTEGER) DESC, id DESC",
    " AND (CAST(pin_num_ctime AS INTEGER) > :targetPinCtime      OR (CAST(pin_num_ctime AS "
    "INTEGER) = :targetPinCtime AND id > :id))",
    ":targetPinCtime",
};

// An empty search adds no clause. Otherwise the ESCAPE '\' lets escapeLike keep % and _ literal.
QString searchClause(const QueryOptions& options)
{
    return options.text.isEmpty() ? QString()
                                  : QStringLiteral(" AND plain_text LIKE :searchText ESCAPE '\\'");
}

// Wraps the escaped text in % for a substring match. For example, 50%_off is bound as %50\%\_off%.
void bindSearch(QSqlQuery& query, const QueryOptions& options)
{
    if (!options.text.isEmpty())
        query.bindValue(":searchText", QString('%' + escapeLike(options.text) + '%'));
}

// Prepares sql (with the search clause already in it) and binds the search text.
bool prepareFiltered(QSqlQuery& query, const QString& sql, const QueryOptions& options)
{
    // The rows are read once in order, so the query needs no backward scrolling.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    bindSearch(query, options);
    return true;
}

// Returns 0 on a failed prepare, exec or read, after logging `failure`. A failed count therefore
// looks like an empty list.
int countRows(const QSqlDatabase& db, const ListSql& list, const QueryOptions& options,
              const char* failure)
{
    QSqlQuery query(db);
    const QString sql
        = QStringLiteral("SELECT COUNT(*) FROM kx_table") + list.where + searchClause(options);
    if (!prepareFiltered(query, sql, options) || !query.exec() || !query.next()) {
        qWarning() << NESTREL_LOC << failure << query.lastError().text();
        return 0;
    }
    return query.value(0).toInt();
}

// The page's ids are picked in a subquery that the narrow list indexes answer alone; only the
// rows of the page itself are then read from the table.
QString summaryPageSql(const ListSql& list, const QueryOptions& options)
{
    // Gives SELECT … WHERE id IN (SELECT id … WHERE <member> [search] ORDER BY … LIMIT … OFFSET …)
    // ORDER BY …. The outer ORDER BY is repeated because IN keeps no order.
    return kSummarySelect + QStringLiteral(" WHERE id IN (SELECT id FROM kx_table") + list.where
        + searchClause(options) + list.order + kPageClause + ')' + list.order;
}

// Returns the page rows in list order. On any failure it logs and returns an empty list.
QList<QSqlRecord> fetchPage(const QSqlDatabase& db, const ListSql& list,
                            const QueryOptions& options, int limit, int offset, const char* failure)
{
    QList<QSqlRecord> rows;
    QSqlQuery query(db);
    if (prepareFiltered(query, summaryPageSql(list, options), options)) {
        query.bindValue(":limit", limit);
        query.bindValue(":offset", offset);
        if (query.exec()) {
            while (query.next())
                rows.append(query.record());
            return rows;
        }
    }
    qWarning() << NESTREL_LOC << failure << query.lastError().text();
    return rows;
}

// Zero-based position of an item with list time t among the filtered rows of the list.
int countAhead(const QSqlDatabase& db, const ListSql& list, int id, qint64 t,
               const QueryOptions& options)
{
    // Returns -1 on failure. Example: times 30, 20 (id 7), 20 (id 5), 10; for time 20 and id 5 the
    // rows ahead are 30 and 20/id 7, so the position is 2.
    QSqlQuery query(db);
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM kx_table") + list.where + list.aheadOf
        + searchClause(options);
    if (!prepareFiltered(query, sql, options))
        return -1;
    query.bindValue(list.timePlaceholder, t);
    query.bindValue(":id", id);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

// One-row look-up by id; true when the row exists, the query then standing on it.
bool selectById(QSqlQuery& query, const char* sql, int id)
{
    // Forward only, because the caller reads just the one row the query stops on.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    query.bindValue(":id", id);
    return query.exec() && query.next();
}

// The list time (column 0) of a looked-up item whose plain_text (column 1) contains the search
// text ignoring case; 0 when it is not in the list or does not match.
qint64 listTimeIfMatching(const QSqlQuery& query, const QueryOptions& options)
{
    // A NULL or missing time gives 0, so anything below 1 means the item is not in the list.
    const qint64 t = query.value(0).toLongLong();
    if (t < 1)
        return 0;
    // The search is checked here in Qt on the single row already read, instead of by another SQL
    // query.
    if (!options.text.isEmpty()
        && !query.value(1).toString().contains(options.text, Qt::CaseInsensitive))
        return 0;
    return t;
}

// Logs a failed statement of a transaction and rolls the transaction back; always false.
bool rollBackAfter(QSqlDatabase& db, const QSqlQuery& query, const char* failure)
{
    // Lets callers log, roll back and return failure in one statement.
    qWarning() << NESTREL_LOC << failure << query.lastError().text();
    db.rollback();
    return false;
}

// A failed commit is logged with the database's error and rolled back, so the transaction never
// stays open.
bool commitOrRollBack(QSqlDatabase& db, const char* failure)
{
    if (db.commit())
        return true;
    qWarning() << NESTREL_LOC << failure << db.lastError().text();
    db.rollback();
    return false;
}

// Current time as decimal milliseconds. The time columns hold text that the SQL casts to INTEGER.
QString nowMsText()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Tags JSON text as an array: empty, broken or non-array text gives an empty array.
QJsonArray tagArray(const QString& tagsJson, bool* isArray = nullptr)
{
    // Broken JSON gives a null document, and array() of a document that is not an array gives an
    // empty array.
    const QJsonDocument doc = QJsonDocument::fromJson(tagsJson.toUtf8());
    if (isArray)
        *isArray = doc.isArray();
    return doc.array();
}

// The tag must match exactly, while the colour matches ignoring case. Entries that are not objects
// never match.
bool isSameTag(const QJsonValue& value, const QString& clr, const QString& tag)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    return object.value("tag").toString() == tag
        && object.value("clr").toString().compare(clr, Qt::CaseInsensitive) == 0;
}

} // namespace

QString escapeLike(const QString& text)
{
    QString escaped = text;
    escaped.replace('\\', QLatin1String("\\\\"));
    escaped.replace('%', QLatin1String("\\%"));
    escaped.replace('_', QLatin1String("\\_"));
    return escaped;
}

// With no tag and no colour every row passes, and empty tags text fails any filter. One array
// object has to satisfy both given parts. Colours are compared lower-cased.
bool rowMatchesTagFilter(const QString& tagsJson, const QString& tag, const QString& clr)
{
    if (tag.isEmpty() && clr.isEmpty())
        return true;
    if (tagsJson.isEmpty())
        return false;
    const QString wantedClr = clr.toLower();
    for (const QJsonValue& value : tagArray(tagsJson)) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        const bool tagPasses = tag.isEmpty() || object.value("tag").toString() == tag;
        const bool clrPasses
            = clr.isEmpty() || object.value("clr").toString().toLower() == wantedClr;
        if (tagPasses && clrPasses)
            return true;
    }
    return false;
}

// offset is a row offset into the search-filtered pin list, before tags are checked. It advances
// only by rows actually examined, so the next call resumes right after the last row looked at.
// Counts and targetIndex are relative to the rows scanned in this call.
TagFilterScanResult scanPinnedRowsWithTagBudget(QSqlDatabase db, const QueryOptions& options,
                                                int limit, int& offset, int targetId,
                                                bool countOnly)
{
    TagFilterScanResult result;
    // Rows are collected only for a page request with room in it. A count-only or zero-limit call
    // just counts matches or looks for targetId.
    const bool collecting = !countOnly && limit > 0;
    const QString sql = summaryPageSql(kPins, options);
    int batches = 0;
    int scanned = 0;
    bool exhausted = false;
    bool stopped = false;
    bool stoppedInsideBatch = false;

    while (batches < kScanMaxQueries && scanned < kScanMaxRows) {
        // The last batch shrinks to stay inside the 400-row budget. For example, after 360 rows it
        // asks for min(80, 40) = 40.
        const int batch = std::min(kScanBatch, kScanMaxRows - scanned);
        QSqlQuery query(db);
        if (!prepareFiltered(query, sql, options)) {
            qWarning() << NESTREL_LOC
                       << "scanPinnedRowsWithTagBudget failed:" << query.lastError().text();
            // A failed query ends the scan as if the list were exhausted, so hasMore reports
            // false.
            exhausted = true;
            break;
        }
        query.bindValue(":limit", batch);
        query.bindValue(":offset", offset);
        if (!query.exec()) {
            qWarning() << NESTREL_LOC
                       << "scanPinnedRowsWithTagBudget failed:" << query.lastError().text();
            exhausted = true;
            break;
        }
        QList<QSqlRecord> rows;
        while (query.next())
            rows.append(query.record());
        if (rows.isEmpty()) {
            exhausted = true;
            break;
        }

        ++batches;
        int examined = 0;
        for (const QSqlRecord& row : std::as_const(rows)) {
            ++examined;
            if (!rowMatchesTagFilter(row.value("tags").toString(), options.tag, options.clr))
                continue;
            if (collecting && result.rows.isEmpty())
                result.firstMatchOffset = result.count;
            // targetIndex is the target's position among the matches seen by this call.
            if (targetId != -1 && row.value("id").toInt() == targetId) {
                result.found = true;
                result.targetIndex = result.count;
            }
            ++result.count;
            if (collecting && result.rows.size() < limit)
                result.rows.append(row);
            // Stops at the target or at a full page, leaving the rest of the batch unexamined.
            if ((targetId != -1 && result.found) || (collecting && result.rows.size() >= limit)) {
                stopped = true;
                break;
            }
        }
        scanned += examined;
        // Only examined rows advance the offset, so rows left after a stop are read again by the
        // next call.
        offset += examined;
        if (examined < rows.size())
            stoppedInsideBatch = true;
        // A batch shorter than requested means the list ended inside it.
        if (rows.size() < batch)
            exhausted = true;
        if (stopped || rows.size() < batch)
            break;
    }

    // More may follow when the scan stopped before the end of a batch, or when the budget ran out
    // before an empty or short batch was seen.
    result.hasMore = stoppedInsideBatch || !exhausted;
    return result;
}

// Counts every tag-matching pin, with no budget, reading only the tags column 80 rows at a time. A
// failed query logs and returns the matches counted so far.
int countPinnedRowsWithTagUnbounded(QSqlDatabase db, const QueryOptions& options)
{
    const QString sql = QStringLiteral("SELECT tags FROM kx_table") + kPins.where
        + searchClause(options) + kPins.order + kPageClause;
    int count = 0;
    // Offsets 0, 80, 160 and so on. A short last batch does not stop the loop; only an empty batch
    // does.
    for (int offset = 0;; offset += kScanBatch) {
        QSqlQuery query(db);
        const bool ok = prepareFiltered(query, sql, options);
        if (ok) {
            query.bindValue(":limit", kScanBatch);
            query.bindValue(":offset", offset);
        }
        if (!ok || !query.exec()) {
            qWarning() << NESTREL_LOC
                       << "countPinnedRowsWithTagUnbounded failed:" << query.lastError().text();
            return count;
        }
        int rows = 0;
        while (query.next()) {
            ++rows;
            if (rowMatchesTagFilter(query.value(0).toString(), options.tag, options.clr))
                ++count;
        }
        if (rows == 0)
            return count;
    }
}

// Reads ids and tags of the whole filtered pin list in one query and returns the id's position
// among tag-matching rows. Returns -1 when the id is absent or the query fails.
int indexOfPinnedRowWithTagUnbounded(QSqlDatabase db, int id, const QueryOptions& options)
{
    const QString sql = QStringLiteral("SELECT id, tags FROM kx_table") + kPins.where
        + searchClause(options) + kPins.order;
    QSqlQuery query(db);
    if (!prepareFiltered(query, sql, options) || !query.exec()) {
        qWarning() << NESTREL_LOC
                   << "indexOfPinnedRowWithTagUnbounded failed:" << query.lastError().text();
        return -1;
    }
    int matches = 0;
    while (query.next()) {
        if (!rowMatchesTagFilter(query.value(1).toString(), options.tag, options.clr))
            continue;
        if (query.value(0).toInt() == id)
            return matches;
        ++matches;
    }
    return -1;
}

QImage imageFromBlob(const QByteArray& bytes)
{
    return imageFromBytes(bytes);
}

QList<QUrl> urlsFromBlob(const QByteArray& bytes)
{
    return urlsFromBytes(bytes);
}

ClipboardRepository::ClipboardRepository(QSqlDatabase db)
    : db(db)
{
    // A search reads the whole history list index (about 18 MB at 100,000 items); with SQLite's
    // default 2 MB cache every search would read it from the file again. The cache is a bound:
    // its memory is taken only as pages are read.
    QSqlQuery query(db);
    // A negative cache_size sets the bound in KiB.
    if (!query.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kPageCacheKiB)))
        qWarning() << NESTREL_LOC
                   << "Failed to set the page cache size:" << query.lastError().text();
}

// Returns the id of a row with this md5 key, or -1 when none exists or the query fails.
int ClipboardRepository::findIdByMd5(const QString& md5) const
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare("SELECT id FROM kx_table WHERE md5 = :md5"))
        return -1;
    query.bindValue(":md5", md5);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Counts all pins, ignoring any search or tag filter, and returns 0 on failure.
int ClipboardRepository::countPinned() const
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM kx_table") + kPins.where)
        || !query.next()) {
        qWarning() << NESTREL_LOC << "Failed to count pinned rows:" << query.lastError().text();
        return 0;
    }
    return query.value(0).toInt();
}

int ClipboardRepository::countMain(const QueryOptions& options) const
{
    return countRows(db, kHistory, options, "Failed to count main rows:");
}

// A tag filter cannot be expressed in SQL here, so the whole search-filtered pin list is scanned.
int ClipboardRepository::countPin(const QueryOptions& options) const
{
    if (options.hasTagFilter())
        return countPinnedRowsWithTagUnbounded(db, options);
    return countRows(db, kPins, options, "Failed to count pin rows:");
}

QList<QSqlRecord> ClipboardRepository::fetchMainSummaryPage(const QueryOptions& options, int limit,
                                                            int offset) const
{
    return fetchPage(db, kHistory, options, limit, offset, "fetchMainSummaryPage failed:");
}

QList<QSqlRecord> ClipboardRepository::fetchPinSummaryPage(const QueryOptions& options, int limit,
                                                           int offset) const
{
    return fetchPage(db, kPins, options, limit, offset, "fetchPinSummaryPage failed:");
}

// rawOffset, when given, is read as the start and advanced for the next call. Without it, the scan
// starts at 0.
QList<QSqlRecord> ClipboardRepository::scanPinnedPage(const QueryOptions& options, int limit,
                                                      int* rawOffset, int* firstMatchOffset,
                                                      int* matchedCount, bool* hasMore) const
{
    int localOffset = 0;
    int& offset = rawOffset ? *rawOffset : localOffset;

    if (!options.hasTagFilter()) {
        // No tag filter: a plain SQL page, where every row read is a match.
        const QList<QSqlRecord> page = fetchPinSummaryPage(options, limit, offset);
        if (firstMatchOffset)
            *firstMatchOffset = offset;
        if (matchedCount)
            *matchedCount = page.size();
        offset += page.size();
        // A full page reports more even when it ended the list exactly. The next call then returns
        // an empty page.
        if (hasMore)
            *hasMore = page.size() == limit;
        return page;
    }

    // Budgeted scan that collects up to `limit` tag-matching rows.
    TagFilterScanResult result = scanPinnedRowsWithTagBudget(db, options, limit, offset, -1, false);
    if (firstMatchOffset)
        *firstMatchOffset = result.firstMatchOffset;
    if (matchedCount)
        *matchedCount = result.count;
    if (hasMore)
        *hasMore = result.hasMore;
    return result.rows;
}

// Returns -1 when the id is missing, not in the history, or not matching the search. Otherwise
// returns its position from countAhead.
int ClipboardRepository::indexOfMainRow(int id, const QueryOptions& options) const
{
    QSqlQuery query(db);
    if (!selectById(query, "SELECT ctime, plain_text FROM kx_table WHERE id = :id", id))
        return -1;
    const qint64 t = listTimeIfMatching(query, options);
    if (t == 0)
        return -1;
    return countAhead(db, kHistory, id, t, options);
}

int ClipboardRepository::indexOfPinRow(int id, const QueryOptions& options) const
{
    QSqlQuery query(db);
    if (!selectById(query, "SELECT pin_num_ctime, plain_text, tags FROM kx_table WHERE id = :id",
                    id))
        return -1;
    const qint64 t = listTimeIfMatching(query, options);
    if (t == 0)
        return -1;
    // Without tags the position is one COUNT; with them the row's own tags are checked first, to
    // skip the full scan when it cannot match.
    if (!options.hasTagFilter())
        return countAhead(db, kPins, id, t, options);
    if (!rowMatchesTagFilter(query.value(2).toString(), options.tag, options.clr))
        return -1;
    return indexOfPinnedRowWithTagUnbounded(db, id, options);
}

QString ClipboardRepository::tagsForId(int id) const
{
    QSqlQuery query(db);
    if (!selectById(query, "SELECT tags FROM kx_table WHERE id = :id", id))
        return QString();
    return query.value(0).toString();
}

// Summary columns of one row, read without the blobs or the selection. Returns an empty record
// when the id is missing.
QSqlRecord ClipboardRepository::fetchRowById(int id) const
{
    QSqlQuery query(db);
    if (!selectById(query,
                    "SELECT id, ctime, md5, pin_num, display_type, plain_text, pin_num_ctime, "
                    "tags FROM kx_table WHERE id = :id",
                    id))
        return QSqlRecord();
    return query.record();
}

// A cache hit moves the id to the back of lru. A miss reads the blobs as stored, caches the row,
// and evicts the front id first when the cache is full. A missing id is neither cached nor found
// and gives a default CachedRow.
CachedRow ClipboardRepository::loadFullRow(int id)
{
    const auto hit = cache.constFind(id);
    if (hit != cache.constEnd()) {
        // removeOne walks the list, so a hit costs time in proportion to the cache size.
        lru.removeOne(id);
        lru.append(id);
        return hit.value();
    }

    QSqlQuery query(db);
    if (!selectById(query,
                    "SELECT id, dt_text, dt_html, dt_url, dt_color, dt_image FROM kx_table "
                    "WHERE id = :id",
                    id))
        return CachedRow();

    CachedRow row;
    row.id = query.value(0).toInt();
    row.dt_text = query.value(1).toByteArray();
    row.dt_html = query.value(2).toByteArray();
    row.dt_url = query.value(3).toByteArray();
    row.dt_color = query.value(4).toString();
    row.dt_image = query.value(5).toByteArray();

    // The front of lru is the id used least recently.
    if (lru.size() >= kCacheCapacity)
        cache.remove(lru.takeFirst());
    cache.insert(id, row);
    lru.append(id);
    return row;
}

// Uses a cached image without reordering lru. A miss reads only the image column and does not fill
// the cache.
QByteArray ClipboardRepository::loadImageBlob(int id) const
{
    const auto hit = cache.constFind(id);
    if (hit != cache.constEnd())
        return hit->dt_image;

    QSqlQuery query(db);
    if (!selectById(query, "SELECT dt_image FROM kx_table WHERE id = :id", id))
        return QByteArray();
    return query.value(0).toByteArray();
}

void ClipboardRepository::clearCache()
{
    cache.clear();
    lru.clear();
}

void ClipboardRepository::invalidateCache(int id)
{
    cache.remove(id);
    lru.removeAll(id);
}

// Runs a single-row UPDATE binding `placeholder` and :id. Cache invalidation is left to the
// caller.
bool ClipboardRepository::updateRow(int id, const char* sql, const char* placeholder,
                                    const QVariant& value, const char* failure)
{
    QSqlQuery query(db);
    query.prepare(sql);
    query.bindValue(placeholder, value);
    query.bindValue(":id", id);
    const bool written = query.exec();
    // Set after every write, so it also records a success, as an error with no text.
    writeError = query.lastError();
    if (!written)
        qWarning() << NESTREL_LOC << failure << writeError.text();
    return written;
}

bool ClipboardRepository::writeTags(int id, const QJsonArray& tags, const char* failure)
{
    // Compact JSON, the same form addTagForId's appended objects are stored in.
    const QString json = QString::fromUtf8(QJsonDocument(tags).toJson(QJsonDocument::Compact));
    if (!updateRow(id, "UPDATE kx_table SET tags = :tags WHERE id = :id", ":tags", json, failure))
        return false;
    invalidateCache(id);
    return true;
}

// A tag already present with the same colour, ignoring case, returns true without writing.
// Unreadable tags text is replaced by an array holding only the new tag.
bool ClipboardRepository::addTagForId(int id, const QString& clr, const QString& tag)
{
    QJsonArray tags = tagArray(tagsForId(id));
    for (const QJsonValue& value : std::as_const(tags)) {
        if (isSameTag(value, clr, tag))
            return true;
    }
    // QJsonObject keeps its keys sorted, so "clr" is written before "tag".
    tags.append(QJsonObject {{"clr", clr}, {"tag", tag}});
    return writeTags(id, tags, "addTagForId failed:");
}

// Empty or non-array tags text returns true without writing. Otherwise every entry matching tag
// and colour is removed, and the row is written only when something went.
bool ClipboardRepository::removeTagForId(int id, const QString& clr, const QString& tag)
{
    const QString text = tagsForId(id);
    if (text.isEmpty())
        return true;
    bool isArray = false;
    const QJsonArray tags = tagArray(text, &isArray);
    if (!isArray)
        return true;

    QJsonArray kept;
    for (const QJsonValue& value : tags) {
        if (!isSameTag(value, clr, tag))
            kept.append(value);
    }
    if (kept.size() == tags.size())
        return true;
    return writeTags(id, kept, "removeTagForId failed:");
}

bool ClipboardRepository::updateSelection(int id, const QString& selected)
{
    // The cache holds no selection, so it stays as it is.
    return updateRow(id, "UPDATE kx_table SET selection = :sel WHERE id = :id", ":sel", selected,
                     "updateSelection failed:");
}

// Puts the row in the pins, or moves it to the top of them, with pin_num 0 and the current time.
bool ClipboardRepository::pinItemById(int id)
{
    if (!updateRow(id, "UPDATE kx_table SET pin_num = 0, pin_num_ctime = :ctime WHERE id = :id",
                   ":ctime", nowMsText(), "pinItemById failed:"))
        return false;
    invalidateCache(id);
    return true;
}

// Moves the row to the top of the history by giving it the current time.
bool ClipboardRepository::bumpCtime(int id)
{
    if (!updateRow(id, "UPDATE kx_table SET ctime = :ctime WHERE id = :id", ":ctime", nowMsText(),
                   "bumpCtime failed:"))
        return false;
    invalidateCache(id);
    return true;
}

// Returns false for text that is empty after trimming. Longer text is cut to kMaxStoredChars
// before it is keyed, so a dropped text and a copy of the same cut text share one key.
bool ClipboardRepository::receiveTextDrop(const QString& text, const QString& source)
{
    Q_UNUSED(source);
    if (text.trimmed().isEmpty())
        return false;

    const QString body = TextUtils::leftChars(text, kMaxStoredChars);
    const QString summary = TextUtils::leftChars(body.simplified(), kMaxSummaryLength);
    // The key of a copy holding only this text, so a dropped and a copied text are one item.
    MimeContent content;
    content.hasText = true;
    content.text = body;
    const QString key = mimeDataMd5(content);
    const int id = findIdByMd5(key);
    // A known text is moved to the top of both lists. Only the pin's result is returned; the ctime
    // bump's result is not checked.
    if (id != -1) {
        bumpCtime(id);
        return pinItemById(id);
    }

    // The new row enters both lists at once, with the same time for ctime and pin_num_ctime and
    // display type 5. The text blob is compressed and the summary kept as plain text.
    db.transaction();
    QSqlQuery query(db);
    query.prepare("INSERT INTO kx_table(md5, ctime, display_type, plain_text, dt_text, pin_num, "
                  "pin_num_ctime, selection, tags) VALUES(:md5, :ctime, 5, :plain, :compressed, 0, "
                  ":ctime, '', '')");
    query.bindValue(":md5", key);
    query.bindValue(":ctime", nowMsText());
    query.bindValue(":plain", summary);
    query.bindValue(":compressed", compressBlob(body.toUtf8()));
    const bool inserted = query.exec();
    writeError = query.lastError();
    if (!inserted)
        return rollBackAfter(db, query, "receiveTextDrop insert failed:");
    return commitOrRollBack(db, "receiveTextDrop commit failed:");
}

// Inside one transaction: a new key inserts a history-only row (pin_num -1, pin time 0) with
// compressed text, HTML and URL blobs and the image as given. A known key only gets its ctime
// bumped.
bool ClipboardRepository::ingestByMd5(const QString& md5, const QString& plain, int type,
                                      const QByteArray& dt_text, const QByteArray& dt_html,
                                      const QByteArray& dt_url, const QString& dt_color,
                                      const QByteArray& dt_image)
{
    db.transaction();
    const int id = findIdByMd5(md5);
    if (id == -1) {
        QSqlQuery query(db);
        query.prepare("INSERT INTO kx_table(md5, ctime, display_type, plain_text, dt_text, "
                      "dt_html, dt_url, dt_color, dt_image, selection, pin_num, tags, "
                      "pin_num_ctime) VALUES(:md5, :ctime, :type, :plain, :dt_text, :dt_html, "
                      ":dt_url, :dt_color, :dt_image, '', -1, '', 0)");
        query.bindValue(":md5", md5);
        query.bindValue(":ctime", nowMsText());
        query.bindValue(":type", type);
        query.bindValue(":plain", plain);
        query.bindValue(":dt_text", compressBlob(dt_text));
        query.bindValue(":dt_html", compressBlob(dt_html));
        query.bindValue(":dt_url", compressBlob(dt_url));
        query.bindValue(":dt_color", dt_color);
        query.bindValue(":dt_image", dt_image);
        if (!query.exec())
            return rollBackAfter(db, query, "ingestByMd5 insert failed:");
    } else if (!bumpCtime(id)) {
        // bumpCtime has already logged; only the rollback is left.
        db.rollback();
        return false;
    }
    return commitOrRollBack(db, "ingestByMd5 commit failed:");
}

// Taking items off one list: the list's UPDATE, then the DELETE of rows left in neither list.
struct ClipboardRepository::Removal
{
    const char* update;
    const char* prune;
    const char* updateFailed;
    const char* pruneFailed;
    const char* commitFailed;
};

// An id of -1 means the statements cover all rows and run unprepared; otherwise :id is bound. The
// update and prune commit together, and the cache is changed only after a successful commit.
bool ClipboardRepository::removeFromList(const Removal& removal, int id)
{
    const bool single = id != -1;
    db.transaction();
    QSqlQuery query(db);
    const auto run = [&](const char* sql) {
        if (!single)
            return query.exec(sql);
        query.prepare(sql);
        query.bindValue(":id", id);
        return query.exec();
    };
    if (!run(removal.update))
        return rollBackAfter(db, query, removal.updateFailed);
    if (!run(removal.prune))
        return rollBackAfter(db, query, removal.pruneFailed);
    if (!commitOrRollBack(db, removal.commitFailed))
        return false;
    if (single)
        invalidateCache(id);
    else
        clearCache();
    return true;
}

bool ClipboardRepository::removeFromHistory(int id)
{
    // Takes the row out of the history and deletes it when it is not pinned either.
    return removeFromList({"UPDATE kx_table SET ctime = NULL WHERE id = :id", kRemoveIfInNoList,
                           "removeFromHistory failed:", "removeFromHistory prune failed:",
                           "removeFromHistory commit failed:"},
                          id);
}

bool ClipboardRepository::removeFromPin(int id)
{
    // Takes the row out of the pins (pin_num -1, no pin time) and deletes it when it is not in the
    // history either.
    return removeFromList(
        {"UPDATE kx_table SET pin_num = -1, pin_num_ctime = NULL WHERE id = :id", kRemoveIfInNoList,
         "removeFromPin failed:", "removeFromPin prune failed:", "removeFromPin commit failed:"},
        id);
}

bool ClipboardRepository::clearHistory()
{
    // Takes every row out of the history, then deletes all rows left in neither list. Pins are
    // kept.
    return removeFromList({"UPDATE kx_table SET ctime = NULL WHERE CAST(COALESCE(ctime, '0') AS "
                           "INTEGER) > 0",
                           kRemoveAllInNoList, "clearHistory failed:", "clearHistory prune failed:",
                           "clearHistory commit failed:"},
                          -1);
}

bool ClipboardRepository::clearPin()
{
    // Unpins every row, then deletes all rows left in neither list. History rows are kept.
    return removeFromList({"UPDATE kx_table SET pin_num = -1, pin_num_ctime = NULL WHERE "
                           "CAST(COALESCE(pin_num_ctime, '0') AS INTEGER) > 0",
                           kRemoveAllInNoList,
                           "clearPin failed:", "clearPin prune failed:", "clearPin commit failed:"},
                          -1);
}
