/*
 * Tests ClipboardRepository and its free helpers against a fresh ItemDbFixture database in each
 * test. Rows are added with f.insert, whose Item fields appear in the order ctime, pin_num_ctime,
 * plain text and optional tags; the fixture returns the new id. The tests cover counting, paging
 * and positions in the main and pin lists, literal text search, the tag-filter rule and the
 * budgeted pinned scan. They also cover the per-row cache and which writes drop entries from it,
 * building MIME data from stored blobs, text drops, tag edits, removals, md5-keyed ingest and what
 * failures log.
 */
#include "data/blobcodec.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "data/itemmimedata.h"
#include "itemdbfixture.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QImage>
#include <QMimeData>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using Item = ItemDbFixture::Item;

namespace {

// Reduces records to their id column, keeping page order, so whole pages can be compared as id
// lists.
QList<int> ids(const QList<QSqlRecord>& records)
{
    QList<int> out;
    for (const QSqlRecord& r : records)
        out << r.value("id").toInt();
    return out;
}

// Builds a one-entry tags array; tagJson("work") gives [{"clr":"#D32F2F","tag":"work"}]. The
// default colour matters where a test filters by colour alone.
QString tagJson(const QString& tag, const QString& clr = "#D32F2F")
{
    return QStringLiteral(R"([{"clr":"%1","tag":"%2"}])").arg(clr, tag);
}

// Collects every message so a test can look at what was logged.
class MessageLog
{
public:
    // The handler is a captureless lambda, which converts to the plain function pointer
    // qInstallMessageHandler takes. That is why the lines live in a static list, cleared here so
    // each log starts empty.
    MessageLog()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& msg) { s_lines << msg; });
    }
    // Puts back whatever handler was active before, so later tests log as usual.
    ~MessageLog() { qInstallMessageHandler(m_previous); }
    QString all() const { return s_lines.join('\n'); }

private:
    // Shared by every MessageLog, so only one should be alive at a time.
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows its namesake
// fetches with QFETCH.
class TestClipboardRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void membershipAndOrder();
    void searchMatchesLiterally_data();
    void searchMatchesLiterally();
    void positions_data();
    void positions();
    void tagMatchRule_data();
    void tagMatchRule();
    void pinPositionWithTagFilter();
    void scanStopsInsideBatch();
    void scanBudgetRunsOut();
    void scanReportsEndOfList_data();
    void scanReportsEndOfList();
    void scanFindsTarget();
    void scanWithoutTagFilterPagesPlainly();
    void countPinWithTagFilter();
    void rowCacheHitsAndEvicts();
    void writesInvalidateCache();
    void imageBlobDoesNotFillCache();
    void buildMimeData_data();
    void buildMimeData();
    void urlsFromDamagedBlob();
    void receiveTextDrop();
    void receiveTextDropOfLongAndBlankText();
    void receiveTextDropOfExistingText();
    void tagEditsAreIdempotent();
    void tagEditsOnMalformedTags_data();
    void tagEditsOnMalformedTags();
    void listRemoval();
    void ingestByMd5();
    void failuresLogNoSearchText();
};

// Checks which rows each list holds, their order, paging, and the single-row lookups.
void TestClipboardRepository::membershipAndOrder()
{
    ItemDbFixture f;
    const int a = f.insert({"1000", {}, "a"});
    const int b = f.insert({"3000", "10", "b"});
    const int c = f.insert({"3000", {}, "c"}); // same time as b: larger id first
    const int d = f.insert({{}, "20", "d"});
    // A ctime of "0" keeps this row out of the main list.
    f.insert({"0", {}, "zero"});
    // A non-numeric ctime and a pin time of "0" keep this row out of both lists.
    f.insert({"abc", "0", "text time"});
    const int e = f.insert({"2000", "20", "e"});

    ClipboardRepository repo(f.db);
    // Only a, b, c and e count: d has no ctime, and the "0" and "abc" rows are excluded.
    QCOMPARE(repo.countMain({}), 4);
    // b, d and e are pinned; "text time" is not, because its pin time is 0.
    QCOMPARE(repo.countPin({}), 3);
    QCOMPARE(repo.countPinned(), 3);
    // Newest ctime first, with ties broken by the larger id: c and b share 3000, so c comes first,
    // then e (2000) and a (1000).
    QCOMPARE(ids(repo.fetchMainSummaryPage({}, 10, 0)), QList<int>({c, b, e, a}));
    // Limit 2 with offset 1 skips c and returns the next two rows of the same order.
    QCOMPARE(ids(repo.fetchMainSummaryPage({}, 2, 1)), QList<int>({b, e}));
    // An offset equal to the row count gives an empty page rather than an error.
    QCOMPARE(ids(repo.fetchMainSummaryPage({}, 10, 4)), QList<int>());
    // d and e share pin time 20, so e, the later insert with the larger id, leads; b at 10 comes
    // last.
    QCOMPARE(ids(repo.fetchPinSummaryPage({}, 10, 0)), QList<int>({e, d, b}));

    const QSqlRecord record = repo.fetchMainSummaryPage({}, 1, 0).first();
    QStringList fields;
    for (int i = 0; i < record.count(); ++i)
        fields << record.fieldName(i);
    // The summary page has this exact column set and order, so callers can read fields by name or
    // by index.
    QCOMPARE(fields,
             QStringList({"id", "ctime", "md5", "pin_num", "display_type", "plain_text",
                          "selection", "pin_num_ctime", "tags"}));
    QCOMPARE(record.value("plain_text").toString(), "c");

    // The fixture gives each row the md5 "md5-of-" followed by its text; an unknown md5 gives -1.
    QCOMPARE(repo.findIdByMd5("md5-of-d"), d);
    QCOMPARE(repo.findIdByMd5("nope"), -1);
    const QSqlRecord row = repo.fetchRowById(b);
    // A full row by id has eight columns here, one fewer than the summary page.
    QCOMPARE(row.count(), 8);
    QCOMPARE(row.value("pin_num_ctime").toInt(), 10);
    // A missing id gives an empty record, and tagsForId gives a null string.
    QVERIFY(repo.fetchRowById(999).isEmpty());
    QCOMPARE(repo.tagsForId(999), QString());
}

void TestClipboardRepository::searchMatchesLiterally_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("matches"); // newest first

    // "%" is matched as a character, not as a wildcard, so "100 percent" is left out.
    QTest::newRow("percent") << "%" << QStringList {"odd \\% mix", "100% sure"};
    // "_" is also literal, so "snakeXcase" does not match.
    QTest::newRow("underscore") << "_" << QStringList {"snake_case"};
    // A backslash in the search is matched as itself; it is not taken as an escape for the next
    // character.
    QTest::newRow("backslash") << "\\" << QStringList {"odd \\% mix", "C:\\temp"};
    QTest::newRow("escape-like text") << "\\%" << QStringList {"odd \\% mix"};
    // Upper-case ASCII in the search still finds lower-case text.
    QTest::newRow("ascii case ignored") << "SNAKE" << QStringList {"snake_case", "snakeXcase"};
    // A single quote must not break the query.
    QTest::newRow("quote") << "it's" << QStringList {"it's"};
    QTest::newRow("no match") << "zzz" << QStringList {};
}

void TestClipboardRepository::searchMatchesLiterally()
{
    QFETCH(QString, search);
    QFETCH(QStringList, matches);

    ItemDbFixture f;
    const QStringList texts {"100% sure", "100 percent", "snakeXcase",  "snake_case",
                             "C:\\temp",  "C:temp",      "odd \\% mix", "it's"};
    // Each later text gets both a larger ctime and a larger pin time, so every row is in both
    // lists and newer rows come first.
    qint64 t = 1000;
    for (const QString& text : texts)
        f.insert({QString::number(++t), QString::number(t), text});

    ClipboardRepository repo(f.db);
    QueryOptions options;
    options.text = search;
    QCOMPARE(repo.countMain(options), matches.size());
    QCOMPARE(repo.countPin(options), matches.size());
    QStringList found;
    for (const QSqlRecord& r : repo.fetchMainSummaryPage(options, 50, 0))
        found << r.value("plain_text").toString();
    // The page comes back newest first, in the same order the data rows list their matches.
    std::reverse(matches.begin(), matches.end());
    std::reverse(found.begin(), found.end());
    QCOMPARE(found, matches);
    // Only the size is compared for the pin page.
    QCOMPARE(repo.fetchPinSummaryPage(options, 50, 0).size(), matches.size());
}

void TestClipboardRepository::positions_data()
{
    QTest::addColumn<int>("which"); // index into the fixture's items
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("mainIndex");
    QTest::addColumn<int>("pinIndex");

    // Items: 0 "alpha" t=100, 1 "beta" t=300 pin 5, 2 "alpha two" t=300 pin 5,
    // 3 "Ärger" t=200, 4 "ärger" t=250, 5 pinned only "gamma", 6 "delta" ctime 'abc'.
    QTest::newRow("newest of two equal times") << 2 << "" << 0 << 0;
    // beta shares time 300 with "alpha two" but has the smaller id, so it comes second in both
    // lists.
    QTest::newRow("older of two equal times") << 1 << "" << 1 << 1;
    // Main order is alpha two, beta, ärger (250), Ärger (200), alpha (100), so alpha is at 4; it
    // has no pin time, so it is not pinned.
    QTest::newRow("oldest") << 0 << "" << 4 << -1;
    // Only "alpha two" and "alpha" match, and "alpha two" is newer, so alpha is at 1.
    QTest::newRow("filtered") << 0 << "alpha" << 1 << -1;
    // Upper-case ASCII in the search still finds "alpha two", which leads both filtered lists.
    QTest::newRow("filtered pin") << 2 << "ALPHA" << 0 << 0;
    // A row the search does not match has no position, even though it exists.
    QTest::newRow("not matching the search") << 1 << "alpha" << -1 << -1;
    // Pin order is alpha two and beta at 5, then gamma at 4, so gamma is at 2; with no ctime it is
    // absent from main.
    QTest::newRow("pinned only") << 5 << "" << -1 << 2;
    // A non-numeric ctime keeps delta out of main; it has no pin time either.
    QTest::newRow("non-numeric time") << 6 << "" << -1 << -1;
    // A negative index stands for an id that was never inserted.
    QTest::newRow("missing id") << -1 << "" << -1 << -1;
    // The pre-check ignores case for every letter, SQL's LIKE only for ASCII letters: the
    // position counts the rows ahead that the clause matches ("ärger", not "Ärger" itself).
    QTest::newRow("non-ascii case") << 3 << "ärger" << 1 << -1;
}

void TestClipboardRepository::positions()
{
    QFETCH(int, which);
    QFETCH(QString, search);
    QFETCH(int, mainIndex);
    QFETCH(int, pinIndex);

    ItemDbFixture f;
    const QList<int> items {f.insert({"100", {}, "alpha"}),      f.insert({"300", "5", "beta"}),
                            f.insert({"300", "5", "alpha two"}), f.insert({"200", {}, "Ärger"}),
                            f.insert({"250", {}, "ärger"}),      f.insert({{}, "4", "gamma"}),
                            f.insert({"abc", {}, "delta"})};
    // 12345 is never handed out by the few inserts above.
    const int id = which < 0 ? 12345 : items.at(which);
    ClipboardRepository repo(f.db);
    QueryOptions options;
    options.text = search;
    QCOMPARE(repo.indexOfMainRow(id, options), mainIndex);
    QCOMPARE(repo.indexOfPinRow(id, options), pinIndex);
}

void TestClipboardRepository::tagMatchRule_data()
{
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("clr");
    QTest::addColumn<bool>("matches");

    // Used by every data row that has stored tags, so only the filter varies.
    const QString favor = tagJson("Favor", "#D32F2F");
    // An empty name and colour match any tags text, even unparseable text.
    QTest::newRow("no filter, no tags") << ""
                                        << ""
                                        << "" << true;
    QTest::newRow("no filter, broken") << "{["
                                       << ""
                                       << "" << true;
    QTest::newRow("name") << favor << "Favor"
                          << "" << true;
    // Tag names must match exactly, including case.
    QTest::newRow("name is exact") << favor << "favor"
                                   << "" << false;
    // Colours are compared without regard to case.
    QTest::newRow("colour ignores case") << favor << ""
                                         << "#d32f2f" << true;
    QTest::newRow("name and colour") << favor << "Favor"
                                     << "#D32F2F" << true;
    // When both name and colour are given, one entry must match both.
    QTest::newRow("name, other colour") << favor << "Favor"
                                        << "#000000" << false;
    // Any entry of the array can satisfy the filter, not only the first.
    QTest::newRow("second entry") << R"([{"clr":"#111111","tag":"a"},{"clr":"#222222","tag":"b"}])"
                                  << "b"
                                  << "" << true;
    // With a filter set, empty tags text never matches.
    QTest::newRow("empty text") << ""
                                << "Favor"
                                << "" << false;
    // Only a JSON array is searched; a lone object, a number or broken text never matches.
    QTest::newRow("object") << R"({"clr":"#D32F2F","tag":"Favor"})"
                            << "Favor"
                            << "" << false;
    QTest::newRow("number") << "42"
                            << "Favor"
                            << "" << false;
    QTest::newRow("broken text") << R"([{"tag":"Favor")"
                                 << "Favor"
                                 << "" << false;
    // Array members that are not objects are skipped, not read as tag names.
    QTest::newRow("array of non-objects") << R"(["Favor",1,null])"
                                          << "Favor"
                                          << "" << false;
}

void TestClipboardRepository::tagMatchRule()
{
    QFETCH(QString, tags);
    QFETCH(QString, tag);
    QFETCH(QString, clr);
    QFETCH(bool, matches);
    // rowMatchesTagFilter is a free function; it takes the stored tags text and the filter's name
    // and colour.
    QCOMPARE(rowMatchesTagFilter(tags, tag, clr), matches);
}

// Checks that pin positions under a tag filter count only matching rows ahead of the target.
void TestClipboardRepository::pinPositionWithTagFilter()
{
    ItemDbFixture f;
    // Pin times 10..1: tagged at 9, 6 and 2.
    QList<int> pinned;
    // Item i has pin time 10 - i, so the tagged times 9, 6 and 2 are items 1, 4 and 8.
    for (int t = 10; t >= 1; --t) {
        const bool tagged = t == 9 || t == 6 || t == 2;
        pinned << f.insert({{},
                            QString::number(t),
                            QStringLiteral("item %1").arg(t),
                            tagged ? tagJson("work") : QString()});
    }
    ClipboardRepository repo(f.db);
    QueryOptions options;
    options.tag = "work";
    // Item 1 is the newest tagged pin, so it is first in the filtered list.
    QCOMPARE(repo.indexOfPinRow(pinned.at(1), options), 0);
    QCOMPARE(repo.indexOfPinRow(pinned.at(4), options), 1);
    QCOMPARE(repo.indexOfPinRow(pinned.at(8), options), 2);
    QCOMPARE(repo.indexOfPinRow(pinned.at(0), options), -1); // untagged
    // The unbounded helper must agree with the repository's answer for the same row.
    QCOMPARE(indexOfPinnedRowWithTagUnbounded(f.db, pinned.at(8), options), 2);
    // The text filter combines with the tag filter: only "item 2" is left, at 0, and the count is
    // 1.
    options.text = "item 2";
    QCOMPARE(repo.indexOfPinRow(pinned.at(8), options), 0);
    QCOMPARE(repo.countPin(options), 1);
}

void TestClipboardRepository::scanStopsInsideBatch()
{
    ItemDbFixture f;
    // 200 pins; rows 2, 5 and 9 (0-based, pin order) match.
    for (int row = 0; row < 200; ++row) {
        const bool match = row == 2 || row == 5 || row == 9;
        // Pin times fall as row grows, so pin order is row order.
        f.insert({{}, QString::number(1000 - row), QString(), match ? tagJson("x") : QString()});
    }
    ClipboardRepository repo(f.db);
    QueryOptions options;
    options.tag = "x";
    int cursor = 0;
    int first = -1;
    int matched = -1;
    bool more = false;
    const QList<QSqlRecord> rows
        = repo.scanPinnedPage(options, 3, &cursor, &first, &matched, &more);
    QCOMPARE(rows.size(), 3);
    // The cursor stops one past the last match used, not at the end of a batch, so the next call
    // starts at row 10.
    QCOMPARE(cursor, 10); // right after the third match
    QCOMPARE(first, 0);
    QCOMPARE(matched, 3);
    // more stays true because the scan stopped on the limit and did not look further.
    QVERIFY(more);

    // The next step finds nothing more and runs to the end of the list.
    const QList<QSqlRecord> rest
        = repo.scanPinnedPage(options, 3, &cursor, &first, &matched, &more);
    QCOMPARE(rest.size(), 0);
    QCOMPARE(cursor, 200);
    QCOMPARE(matched, 0);
    QVERIFY(!more);
}

void TestClipboardRepository::scanBudgetRunsOut()
{
    ItemDbFixture f;
    // All inserts go into one transaction, committed before the repository reads.
    QVERIFY(f.db.transaction());
    // 450 non-matching pins, then 5 matching ones.
    for (int row = 0; row < 455; ++row)
        f.insert({{}, QString::number(10000 - row), QString(), row >= 450 ? tagJson("x") : ""});
    QVERIFY(f.db.commit());

    ClipboardRepository repo(f.db);
    QueryOptions options;
    options.tag = "x";
    int cursor = 0;
    int matched = -1;
    bool more = false;
    // first may be null. With 450 non-matching rows ahead, the call returns nothing and stops at
    // cursor 400 with more set, rather than reading the whole list.
    QCOMPARE(repo.scanPinnedPage(options, 10, &cursor, nullptr, &matched, &more).size(), 0);
    QCOMPARE(cursor, 400);
    QCOMPARE(matched, 0);
    QVERIFY(more);

    const QList<QSqlRecord> rows
        = repo.scanPinnedPage(options, 10, &cursor, nullptr, &matched, &more);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(cursor, 455);
    QVERIFY(!more);
}

void TestClipboardRepository::scanReportsEndOfList_data()
{
    QTest::addColumn<int>("pins");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("cursorAfter");
    QTest::addColumn<bool>("hasMore");

    // Every pin matches.
    QTest::newRow("list ends in a batch") << 30 << 50 << 30 << false;
    // The limit is met on the last row; the scan does not look past it, so hasMore stays true
    // though nothing follows.
    QTest::newRow("stop at the end of a full batch") << 80 << 80 << 80 << true;
    // The limit is met one row short of the end, at cursor 79.
    QTest::newRow("stop inside the batch") << 80 << 79 << 79 << true;
    // An empty list leaves the cursor at 0 and reports no more.
    QTest::newRow("empty list") << 0 << 10 << 0 << false;
}

void TestClipboardRepository::scanReportsEndOfList()
{
    QFETCH(int, pins);
    QFETCH(int, limit);
    QFETCH(int, cursorAfter);
    QFETCH(bool, hasMore);

    ItemDbFixture f;
    QVERIFY(f.db.transaction());
    for (int row = 0; row < pins; ++row)
        f.insert({{}, QString::number(1000 - row), QString(), tagJson("x")});
    QVERIFY(f.db.commit());
    QueryOptions options;
    // The filter is colour alone, in lower case; every pin carries tagJson's default "#D32F2F", so
    // every pin matches.
    options.clr = "#d32f2f";
    int cursor = 0;
    const TagFilterScanResult result
        = scanPinnedRowsWithTagBudget(f.db, options, limit, cursor, -1, false);
    QCOMPARE(cursor, cursorAfter);
    QCOMPARE(result.hasMore, hasMore);
    // Every pin matches, so the rows returned are the smaller of the limit and the list size.
    QCOMPARE(result.rows.size(), std::min(limit, pins));
}

void TestClipboardRepository::scanFindsTarget()
{
    ItemDbFixture f;
    QList<int> pinned;
    for (int row = 0; row < 20; ++row)
        pinned << f.insert({{},
                            QString::number(100 - row),
                            QString(),
                            row % 2 ? tagJson("odd") : tagJson("even")});
    QueryOptions options;
    options.tag = "odd";
    int cursor = 0;
    const TagFilterScanResult result
        = scanPinnedRowsWithTagBudget(f.db, options, 0, cursor, pinned.at(7), true);
    QVERIFY(result.found);
    // The target is at 3 among the matching rows; count 4 includes it.
    QCOMPARE(result.targetIndex, 3);
    QCOMPARE(result.count, 4);
    // The cursor stops one past the target, at row 8, with more still set.
    QCOMPARE(cursor, 8);
    QVERIFY(result.rows.isEmpty());
    QVERIFY(result.hasMore);
}

void TestClipboardRepository::scanWithoutTagFilterPagesPlainly()
{
    ItemDbFixture f;
    for (int row = 0; row < 7; ++row)
        f.insert({{}, QString::number(100 - row), QStringLiteral("p%1").arg(row)});
    ClipboardRepository repo(f.db);
    int cursor = 5;
    int first = -1;
    int matched = -1;
    bool more = true;
    // With no tag filter the scan pages by position: from cursor 5 of 7 pins it returns rows 5 and
    // 6.
    const QList<QSqlRecord> rows = repo.scanPinnedPage({}, 4, &cursor, &first, &matched, &more);
    QCOMPARE(rows.size(), 2);
    // first is the starting cursor, and the cursor ends at the list end with more false, though
    // the limit of 4 was not reached.
    QCOMPARE(first, 5);
    QCOMPARE(matched, 2);
    QCOMPARE(cursor, 7);
    QVERIFY(!more);
}

void TestClipboardRepository::countPinWithTagFilter()
{
    ItemDbFixture f;
    QVERIFY(f.db.transaction());
    for (int row = 0; row < 160; ++row)
        f.insert({{}, QString::number(1000 - row), QString(), row % 3 ? "" : tagJson("x")});
    // A tagged row in history only, with no pin time, is not counted.
    f.insert({"5", {}, "history only", tagJson("x")});
    QVERIFY(f.db.commit());
    ClipboardRepository repo(f.db);
    QueryOptions options;
    options.tag = "x";
    QCOMPARE(repo.countPin(options), 54);
    // The unbounded helper must give the same count.
    QCOMPARE(countPinnedRowsWithTagUnbounded(f.db, options), 54);
    // A colour no entry has brings the count to 0.
    options.clr = "#000000";
    QCOMPARE(repo.countPin(options), 0);
}

void TestClipboardRepository::rowCacheHitsAndEvicts()
{
    ItemDbFixture f;
    QList<int> items;
    for (int i = 0; i < 40; ++i)
        items << f.insert({QString::number(100 + i), {}, QStringLiteral("t%1").arg(i)});
    // Sets values directly in the table so the loaded row can be checked field by field.
    f.exec(QStringLiteral("UPDATE kx_table SET dt_color = '#00ff00', dt_text = x'0102' "
                          "WHERE id = %1")
               .arg(items.at(0)));

    ClipboardRepository repo(f.db);
    // loadFullRow returns a CachedRow and caches it. dt_html was never set, so it stays null.
    const CachedRow first = repo.loadFullRow(items.at(0));
    QCOMPARE(first.id, items.at(0));
    QCOMPARE(first.dt_color, "#00ff00");
    QCOMPARE(first.dt_text, QByteArray("\x01\x02"));
    QVERIFY(first.dt_html.isNull());

    // A hit is served from the cache, even when the table changed behind it.
    f.exec(
        QStringLiteral("UPDATE kx_table SET dt_color = '#0000ff' WHERE id = %1").arg(items.at(0)));
    // The cache answers a hit without reading the table again, so stale data stays until
    // invalidated.
    QCOMPARE(repo.loadFullRow(items.at(0)).dt_color, "#00ff00");
    // invalidateCache drops only this id; the next load reads the table and sees the new colour.
    repo.invalidateCache(items.at(0));
    QCOMPARE(repo.loadFullRow(items.at(0)).dt_color, "#0000ff");

    // A missing id is not cached.
    QCOMPARE(repo.loadFullRow(99999).id, -1);
    QCOMPARE(repo.cachedIds(), QList<int> {items.at(0)});

    // 33 different rows evict the least recently used one; a re-read moves a row to the end.
    for (int i = 1; i < 32; ++i)
        repo.loadFullRow(items.at(i));
    QCOMPARE(repo.cachedIds().size(), 32);
    // Reading item 0 again moves it to the end, the most recently used place.
    repo.loadFullRow(items.at(0));
    QCOMPARE(repo.cachedIds().last(), items.at(0));
    // A 33rd distinct row evicts item 1, the least recently used now that item 0 has moved.
    // cachedIds runs from least to most recently used.
    repo.loadFullRow(items.at(32));
    QCOMPARE(repo.cachedIds().size(), 32);
    QVERIFY(!repo.cachedIds().contains(items.at(1)));
    QVERIFY(repo.cachedIds().contains(items.at(0)));
    QCOMPARE(repo.cachedIds().first(), items.at(2));

    repo.clearCache();
    QVERIFY(repo.cachedIds().isEmpty());
}

void TestClipboardRepository::writesInvalidateCache()
{
    ItemDbFixture f;
    const int a = f.insert({"100", "100", "a"});
    const int b = f.insert({"200", "200", "b"});
    ClipboardRepository repo(f.db);

    using Write = std::function<bool()>;
    // Each write below must drop row a from the cache and leave row b. The removals come last so
    // the earlier writes still find a.
    const QList<QPair<const char*, Write>> writes {
        {"addTagForId", [&] { return repo.addTagForId(a, "#111111", "t"); }},
        {"removeTagForId", [&] { return repo.removeTagForId(a, "#111111", "t"); }},
        {"pinItemById", [&] { return repo.pinItemById(a); }},
        {"bumpCtime", [&] { return repo.bumpCtime(a); }},
        {"removeFromPin", [&] { return repo.removeFromPin(a); }},
        {"removeFromHistory", [&] { return repo.removeFromHistory(a); }},
    };
    // Both rows are loaded again before each write, so every check starts from a cached a.
    for (const auto& [name, write] : writes) {
        repo.loadFullRow(a);
        repo.loadFullRow(b);
        QVERIFY2(write(), name);
        QVERIFY2(!repo.cachedIds().contains(a), name);
        QVERIFY2(repo.cachedIds().contains(b), name);
    }
    // The selection is not cached, so storing it leaves the cache alone.
    repo.loadFullRow(b);
    QVERIFY(repo.updateSelection(b, "sel"));
    QVERIFY(repo.cachedIds().contains(b));
    // The selection does reach the table.
    QCOMPARE(f.column(QStringLiteral("SELECT selection FROM kx_table WHERE id = %1").arg(b)),
             QVariantList {"sel"});

    // Clearing the pin list empties the whole cache.
    QVERIFY(repo.clearPin());
    QVERIFY(repo.cachedIds().isEmpty());
    // b is cached again so the check shows that clearing history also empties the cache.
    repo.loadFullRow(b);
    QVERIFY(repo.clearHistory());
    QVERIFY(repo.cachedIds().isEmpty());
}

void TestClipboardRepository::imageBlobDoesNotFillCache()
{
    ItemDbFixture f;
    const int a = f.insert({"100", {}, "a"});
    const int b = f.insert({"200", {}, "b"});
    // The bytes are written directly, so loadImageBlob is tested apart from any ingest path.
    f.exec(QStringLiteral("UPDATE kx_table SET dt_image = x'89504e47' WHERE id = %1").arg(a));
    ClipboardRepository repo(f.db);
    // A direct image read does not add the row to the cache, and a missing id gives an empty
    // array.
    QCOMPARE(repo.loadImageBlob(a), QByteArray::fromHex("89504e47"));
    QVERIFY(repo.cachedIds().isEmpty());
    QVERIFY(repo.loadImageBlob(999).isEmpty());

    repo.loadFullRow(a);
    repo.loadFullRow(b);
    // After both rows are cached, the table changes behind the cache.
    f.exec(QStringLiteral("UPDATE kx_table SET dt_image = x'00' WHERE id = %1").arg(a));
    QCOMPARE(repo.loadImageBlob(a), QByteArray::fromHex("89504e47")); // from the cache
    // Serving the image from the cache does not change the recency order.
    QCOMPARE(repo.cachedIds(), QList<int>({a, b})); // order untouched
}

void TestClipboardRepository::buildMimeData_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("colour") << "colour";
    QTest::newRow("text and html") << "text and html";
    QTest::newRow("urls") << "urls";
    QTest::newRow("image") << "image";
    QTest::newRow("webp image") << "webp image";
}

void TestClipboardRepository::buildMimeData()
{
    QFETCH(QString, kind);
    ItemDbFixture f;
    // The row's text is the kind name; the update below fills only the blob column that kind uses.
    const int id = f.insert({"100", {}, kind});
    QSqlQuery query(f.db);
    // One prepared update sets all five content columns; each is bound to null unless the kind
    // uses it.
    QVERIFY(query.prepare("UPDATE kx_table SET dt_text = :text, dt_html = :html, dt_url = :url, "
                          "dt_color = :clr, dt_image = :img WHERE id = :id"));
    QList<QUrl> urls {QUrl("file:///home/u/a b.txt"), QUrl("https://example.org/x?y=1")};
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray stored;
    QBuffer buffer(&stored);
    // The stored image is an encoded file, PNG or WEBP by kind.
    image.save(&buffer, kind == "webp image" ? "WEBP" : "PNG");
    const bool isImage = kind.endsWith("image");
    QByteArray urlPayload;
    QDataStream stream(&urlPayload, QIODevice::WriteOnly);
    // URLs are written with QDataStream at the stream version urlsFromDamagedBlob also uses.
    stream.setVersion(19);
    for (const QUrl& url : urls)
        stream << url;

    // Text, html and urls are stored compressed with compressBlob; the colour is plain text and
    // the image is raw bytes.
    query.bindValue(":text", kind == "text and html" ? compressBlob("plain ü") : QVariant());
    query.bindValue(":html", kind == "text and html" ? compressBlob("<b>bold</b>") : QVariant());
    query.bindValue(":url", kind == "urls" ? compressBlob(urlPayload) : QVariant());
    query.bindValue(":clr", kind == "colour" ? "#80ff00" : QVariant());
    query.bindValue(":img", isImage ? stored : QVariant());
    query.bindValue(":id", id);
    QVERIFY(query.exec());

    ClipboardRepository repo(f.db);
    // A missing id loads as id -1 even when other rows exist.
    QCOMPARE(repo.loadFullRow(999).id, -1);
    // itemContentOf turns the loaded row into content for ItemMimeData, and the unique_ptr owns
    // the result.
    const std::unique_ptr<QMimeData> mime(new ItemMimeData(itemContentOf(repo.loadFullRow(id))));
    // Only the formats the row holds are offered; the others must be absent.
    QCOMPARE(mime->hasColor(), kind == "colour");
    QCOMPARE(mime->hasFormat("text/plain"), kind == "text and html");
    QCOMPARE(mime->hasHtml(), kind == "text and html");
    QCOMPARE(mime->hasUrls(), kind == "urls");
    QCOMPARE(mime->hasImage(), isImage);
    if (kind == "colour")
        QCOMPARE(qvariant_cast<QColor>(mime->colorData()), QColor("#80ff00"));
    if (kind == "text and html") {
        QCOMPARE(mime->text(), "plain ü");
        QCOMPARE(mime->html(), "<b>bold</b>");
    }
    if (kind == "urls")
        QCOMPARE(mime->urls(), urls);
    if (isImage) {
        // A PNG file, offered as the one image format: Qt would encode pixels anew, on the GUI
        // thread, for every other format a program asks for.
        const QByteArray png = mime->data("image/png");
        // Even a row stored as WEBP comes out as PNG data, which must decode to the red fill.
        QVERIFY(png.startsWith("\x89PNG"));
        const QColor pixel = QImage::fromData(png, "PNG").pixelColor(1, 1);
        QVERIFY2(pixel.red() > 240 && pixel.green() < 16 && pixel.blue() < 16,
                 qPrintable(pixel.name()));
        // The Qt image type returns the same PNG bytes when asked for, yet is not listed among
        // formats.
        QCOMPARE(mime->data("application/x-qt-image"), png);
        QVERIFY(!mime->formats().contains("application/x-qt-image"));
        // What capture reads of it is the encoded file, as from another program.
        const MimeContent read = readClipboardContent(mime.get());
        QVERIFY(read.hasImage);
        QCOMPARE(read.encodedImage, png);
    }
}

void TestClipboardRepository::urlsFromDamagedBlob()
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(19);
    stream << QUrl("https://a.example/") << QUrl("https://b.example/");
    // An intact stream gives back both URLs.
    QCOMPARE(urlsFromBlob(payload).size(), 2);
    // A cut stream yields what it holds in full and ends (no endless loop on a short read).
    QCOMPARE(urlsFromBlob(payload.chopped(3)), QList<QUrl> {QUrl("https://a.example/")});
    // A header from which no URL can be read gives an empty list.
    QCOMPARE(urlsFromBlob(QByteArray::fromHex("7fffffff00")), QList<QUrl>());
    // Empty or non-image bytes give a null image rather than an error.
    QVERIFY(imageFromBlob(QByteArray()).isNull());
    QVERIFY(imageFromBlob("not an image").isNull());
}

void TestClipboardRepository::receiveTextDrop()
{
    ItemDbFixture f;
    ClipboardRepository repo(f.db);
    // Taken before the drop, as a lower bound for the stored ctime.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(repo.receiveTextDrop("hello", "drop"));

    QSqlQuery query(f.db);
    QVERIFY(query.exec("SELECT md5, ctime, pin_num_ctime, pin_num, display_type, plain_text, "
                       "dt_text, selection, tags, dt_html FROM kx_table"));
    QVERIFY(query.next());
    // The key of a copied "hello": a dropped text and the same copied text are one item.
    QCOMPARE(query.value(0).toString(), "6045b780247e1442c256de19132d39c3");
    QMimeData copied;
    copied.setText("hello");
    // mimeDataMd5 of a plain text QMimeData gives the same key, so a later copy of "hello" is
    // found as this item.
    QCOMPARE(query.value(0).toString(), mimeDataMd5(&copied));
    QVERIFY(query.value(1).toLongLong() >= before);
    // The pin time equals ctime, so the dropped item is in both lists, as the counts at the end
    // confirm.
    QCOMPARE(query.value(2).toLongLong(), query.value(1).toLongLong());
    QCOMPARE(query.value(3).toInt(), 0);
    QCOMPARE(query.value(4).toInt(), 5);
    QCOMPARE(query.value(5).toString(), "hello");
    // dt_text holds the text compressed; selection and tags are empty strings, while dt_html stays
    // null.
    QVERIFY(isCompressedBlob(query.value(6).toByteArray()));
    QCOMPARE(decompressBlob(query.value(6).toByteArray()), QByteArray("hello"));
    QCOMPARE(query.value(7).toString(), "");
    QCOMPARE(query.value(8).toString(), "");
    QVERIFY(query.value(9).isNull());
    QVERIFY(!query.next());
    QCOMPARE(repo.countMain({}), 1);
    QCOMPARE(repo.countPinned(), 1);
}

void TestClipboardRepository::receiveTextDropOfLongAndBlankText()
{
    ItemDbFixture f;
    ClipboardRepository repo(f.db);
    // Whitespace-only and null text are refused, and no row is written.
    QVERIFY(!repo.receiveTextDrop("  \n\t ", "drop"));
    QVERIFY(!repo.receiveTextDrop(QString(), "drop"));
    QCOMPARE(f.column("SELECT COUNT(*) FROM kx_table"), QVariantList {0});

    QString text;
    // Builds text of mixed words and whitespace, then cuts it to exactly 20000 characters.
    for (int i = 0; text.size() < 20000; ++i)
        text += QStringLiteral("word%1 \n\t ").arg(i);
    text.truncate(20000);
    QVERIFY(repo.receiveTextDrop(text, "drop"));
    QSqlQuery query(f.db);
    QVERIFY(query.exec("SELECT plain_text, dt_text FROM kx_table") && query.next());
    // Only the first 10000 characters are used. plain_text is them simplified and cut to 256, and
    // dt_text holds all 10000.
    QCOMPARE(query.value(0).toString(), text.left(10000).simplified().left(256));
    QCOMPARE(QString::fromUtf8(decompressBlob(query.value(1).toByteArray())), text.left(10000));
}

void TestClipboardRepository::receiveTextDropOfExistingText()
{
    ItemDbFixture f;
    ClipboardRepository repo(f.db);
    QVERIFY(repo.receiveTextDrop("same text", "drop"));
    // Damages the times and pin state so the second drop's effect on the existing row can be seen.
    f.exec("UPDATE kx_table SET ctime = NULL, pin_num = -1, pin_num_ctime = '7'");
    const int id = f.column("SELECT id FROM kx_table").first().toInt();
    // Caches the row, so the test can show that the second drop drops it from the cache.
    repo.loadFullRow(id);

    // Dropping the same text updates the one row instead of adding another: both times move past 7
    // and pin_num returns to 0.
    QVERIFY(repo.receiveTextDrop("same text", "drop"));
    QCOMPARE(f.column("SELECT COUNT(*) FROM kx_table"), QVariantList {1});
    QSqlQuery query(f.db);
    QVERIFY(query.exec("SELECT ctime, pin_num_ctime, pin_num FROM kx_table") && query.next());
    QVERIFY(query.value(0).toLongLong() > 7);
    QVERIFY(query.value(1).toLongLong() > 7);
    QCOMPARE(query.value(2).toInt(), 0);
    QVERIFY(repo.cachedIds().isEmpty());
}

void TestClipboardRepository::tagEditsAreIdempotent()
{
    ItemDbFixture f;
    const int id = f.insert({"100", "100", "a"});
    ClipboardRepository repo(f.db);
    const auto stored = [&] { return repo.tagsForId(id); };

    // A tag that contains an emoji is stored as-is, in the clr-then-tag key order seen in the
    // stored text.
    QVERIFY(repo.addTagForId(id, "#D32F2F", "📌 Favor"));
    QCOMPARE(stored(), R"([{"clr":"#D32F2F","tag":"📌 Favor"}])");
    // Colour case does not make a new entry, and the stored colour keeps its first spelling.
    QVERIFY(repo.addTagForId(id, "#d32f2f", "📌 Favor")); // same tag, colour in other case
    QCOMPARE(stored(), R"([{"clr":"#D32F2F","tag":"📌 Favor"}])");
    // The same name with another colour is a separate entry, appended after the first.
    QVERIFY(repo.addTagForId(id, "#00aa00", "📌 Favor")); // other colour: a second entry
    QCOMPARE(stored(), R"([{"clr":"#D32F2F","tag":"📌 Favor"},{"clr":"#00aa00","tag":"📌 Favor"}])");

    // Hand-written tags with keys in another order, differing colour case and a bare number.
    f.exec(QStringLiteral("UPDATE kx_table SET tags = '[{\"tag\":\"x\",\"clr\":\"#ABCDEF\"},7,"
                          "{\"clr\":\"#abcdef\",\"tag\":\"x\"},{\"clr\":\"#D32F2F\",\"tag\":\"📌 "
                          "Favor\"}]' WHERE id = %1")
               .arg(id));
    // Both "x" entries go whatever their key order or colour case; the number and the other tag
    // stay.
    QVERIFY(repo.removeTagForId(id, "#AbCdEf", "x")); // every equal entry goes, others stay
    QCOMPARE(stored(), R"([7,{"clr":"#D32F2F","tag":"📌 Favor"}])");
    // Removing a tag that is no longer there still succeeds and changes nothing.
    QVERIFY(repo.removeTagForId(id, "#AbCdEf", "x"));
    QCOMPARE(stored(), R"([7,{"clr":"#D32F2F","tag":"📌 Favor"}])");
    QVERIFY(repo.removeTagForId(id, "#d32f2f", "📌 Favor"));
    QCOMPARE(stored(), "[7]");
}

void TestClipboardRepository::tagEditsOnMalformedTags_data()
{
    QTest::addColumn<QString>("tags");
    QTest::newRow("object") << R"({"clr":"#D32F2F","tag":"x"})";
    QTest::newRow("number") << "42";
    QTest::newRow("broken text") << R"([{"clr":"#D32F2F","tag")";
}

void TestClipboardRepository::tagEditsOnMalformedTags()
{
    QFETCH(QString, tags);
    ItemDbFixture f;
    const int id = f.insert({"100", "100", "a", tags});
    ClipboardRepository repo(f.db);
    // Removal leaves malformed tags text exactly as stored and still reports success.
    QVERIFY(repo.removeTagForId(id, "#D32F2F", "x"));
    QCOMPARE(repo.tagsForId(id), tags); // left as it was
    // Adding replaces the malformed text with a new one-entry array.
    QVERIFY(repo.addTagForId(id, "#D32F2F", "x"));
    QCOMPARE(repo.tagsForId(id), R"([{"clr":"#D32F2F","tag":"x"}])");
    // A missing item is no failure.
    QVERIFY(repo.addTagForId(4242, "#D32F2F", "x"));
}

void TestClipboardRepository::listRemoval()
{
    ItemDbFixture f;
    const int both = f.insert({"100", "100", "both"});
    const int historyOnly = f.insert({"200", {}, "history"});
    const int pinOnly = f.insert({{}, "300", "pin"});
    ClipboardRepository repo(f.db);
    const auto all = [&] { return f.column("SELECT id FROM kx_table ORDER BY id"); };

    // Removing from history keeps a row that is still pinned: it leaves main but stays in the pin
    // list at 1, behind pinOnly (300).
    QVERIFY(repo.removeFromHistory(both));
    QCOMPARE(all(), QVariantList({both, historyOnly, pinOnly}));
    QCOMPARE(repo.indexOfMainRow(both, {}), -1);
    QCOMPARE(repo.indexOfPinRow(both, {}), 1);
    // Once the row is out of both lists, removing it from pin deletes it.
    QVERIFY(repo.removeFromPin(both));
    QCOMPARE(all(), QVariantList({historyOnly, pinOnly}));
    // Removing a missing id still reports success.
    QVERIFY(repo.removeFromHistory(12345));

    // Pinning a history row sets its pin_num to 0.
    QVERIFY(repo.pinItemById(historyOnly));
    QCOMPARE(
        f.column(QStringLiteral("SELECT pin_num FROM kx_table WHERE id = %1").arg(historyOnly)),
        QVariantList {0});
    // clearPin deletes the pin-only row, keeps the history row and sets its pin_num to -1.
    QVERIFY(repo.clearPin());
    QCOMPARE(all(), QVariantList({historyOnly}));
    QCOMPARE(f.column("SELECT pin_num FROM kx_table"), QVariantList {-1});
    QVERIFY(repo.clearHistory());
    QCOMPARE(all(), QVariantList());
}

void TestClipboardRepository::ingestByMd5()
{
    ItemDbFixture f;
    ClipboardRepository repo(f.db);
    QVERIFY(repo.ingestByMd5("k1", "summary", 2, "text", "<i>html</i>", QByteArray(), "",
                             QByteArray("img")));
    QSqlQuery query(f.db);
    QVERIFY(query.exec("SELECT id, ctime, pin_num, pin_num_ctime, display_type, dt_text, dt_html, "
                       "dt_image, selection, tags FROM kx_table WHERE md5 = 'k1'"));
    QVERIFY(query.next());
    const int id = query.value(0).toInt();
    QCOMPARE(query.value(2).toInt(), -1);
    QCOMPARE(query.value(3).toInt(), 0);
    QCOMPARE(query.value(4).toInt(), 2);
    QCOMPARE(decompressBlob(query.value(5).toByteArray()), QByteArray("text"));
    // Text and html are stored compressed; the image bytes are stored as given.
    QVERIFY(isCompressedBlob(query.value(6).toByteArray()));
    QCOMPARE(query.value(7).toByteArray(), QByteArray("img"));
    QCOMPARE(repo.countPinned(), 0);
    QCOMPARE(repo.countMain({}), 1);

    // An old ctime lets the test see the second ingest refresh it.
    f.exec("UPDATE kx_table SET ctime = '5'");
    // A second ingest with the same md5 keeps one row and its id, and moves ctime past 5.
    QVERIFY(repo.ingestByMd5("k1", "other", 5, "x", "", "", "", ""));
    QCOMPARE(f.column("SELECT COUNT(*) FROM kx_table"), QVariantList {1});
    QVERIFY(f.column("SELECT ctime FROM kx_table").first().toLongLong() > 5);
    QCOMPARE(repo.findIdByMd5("k1"), id);
}

void TestClipboardRepository::failuresLogNoSearchText()
{
    ItemDbFixture f;
    ClipboardRepository repo(f.db);
    // Dropping the table makes every query fail from here on.
    f.exec("DROP TABLE kx_table");
    QueryOptions options;
    options.text = "my secret password";
    options.tag = "x";
    // Installed after the setup, so only messages from the calls below are collected.
    MessageLog log;
    // Failing reads give 0, empty pages or -1, and a failing text drop gives false.
    QCOMPARE(repo.countMain(options), 0);
    QCOMPARE(repo.countPin(options), 0);
    QVERIFY(repo.fetchMainSummaryPage(options, 10, 0).isEmpty());
    int cursor = 0;
    QVERIFY(repo.scanPinnedPage(options, 10, &cursor, nullptr, nullptr, nullptr).isEmpty());
    QCOMPARE(repo.indexOfMainRow(1, options), -1);
    QVERIFY(!repo.receiveTextDrop("my secret password", "drop"));
    QVERIFY(log.all().contains("Failed to count main rows:"));
    QVERIFY(log.all().contains("scanPinnedRowsWithTagBudget failed:"));
    // Error messages must never contain the search text or the dropped text.
    QVERIFY(!log.all().contains("secret"));

    // Writes report failure as false, with the operation's own text.
    QVERIFY(!repo.pinItemById(1));
    QVERIFY(!repo.addTagForId(1, "#D32F2F", "x"));
    QVERIFY(!repo.removeFromPin(1));
    QVERIFY(!repo.clearHistory());
    QVERIFY(!repo.ingestByMd5("k", "p", 5, "t", "", "", "", ""));
    // Each failing write logs a message that starts with its own operation name.
    for (const char* text : {"pinItemById failed:", "addTagForId failed:", "removeFromPin failed:",
                             "clearHistory failed:", "ingestByMd5 insert failed:"})
        QVERIFY2(log.all().contains(text), text);
}

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestClipboardRepository)
#include "tst_clipboardrepository.moc"
