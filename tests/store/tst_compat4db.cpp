/*
 * Tests the schema and data upkeep helpers of the compat namespace against small SQLite databases.
 * Each test builds an ItemDbFixture from a list of SQL statements, calls one compat function on
 * its connection, then reads the result back through the fixture's columnNames, column and
 * indexSql helpers. The functions covered add the tags column, rebuild kx_table without an unknown
 * column, create or replace the list indexes, prune rows beyond the history and pin limits, and
 * set the busy timeout. Most calls are made twice to show that a second run changes nothing. A
 * separate check inspects the bundled template database file itself.
 */
#include "itemdbfixture.h"
#include "model/compat4db.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Expected column names in declaration order; every migration must end with exactly this list,
// tags last.
const QStringList kColumns {"id",         "ctime",     "md5",           "pin_num", "display_type",
                            "plain_text", "dt_text",   "dt_html",       "dt_url",  "dt_color",
                            "dt_image",   "selection", "pin_num_ctime", "tags"};

// A table already in the current layout, the starting point for the index, prune and timeout
// tests.
const char kCurrentTable[]
    = "CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime TEXT, md5 "
      "TEXT, pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, dt_html TEXT, dt_url "
      "TEXT, dt_color TEXT, dt_image BLOB, selection TEXT, pin_num_ctime INT, tags TEXT)";

// Rows "id:ctime:pin_num_ctime" with SQL literals as times; an empty time is NULL.
void insertRows(ItemDbFixture& f, const QStringList& rows)
{
    // Example: "4::60" inserts ctime NULL, pin_num 0 and pin_num_ctime 60; "1:100:" inserts ctime
    // 100, pin_num -1 and pin_num_ctime NULL. Times are pasted unquoted, so "'abc'" arrives as a
    // SQL string literal.
    for (const QString& row : rows) {
        const QStringList parts = row.split(':');
        const int id = parts.at(0).toInt();
        // value() yields an empty string for a missing field, so a row given as just "7" still
        // inserts with NULL times.
        const QString ctime = parts.value(1).isEmpty() ? "NULL" : parts.value(1);
        const QString pinTime = parts.value(2).isEmpty() ? "NULL" : parts.value(2);
        // The first arg() fills both %1 markers with the id, the second fills %2 to %4; pin_num is
        // -1 exactly when there is no pin time.
        f.exec(QStringLiteral("INSERT INTO kx_table(id, ctime, md5, pin_num, pin_num_ctime) "
                              "VALUES(%1, %2, 'k%1', %3, %4)")
                   .arg(id)
                   .arg(ctime, pinTime == "NULL" ? "-1" : "0", pinTime));
    }
}

} // namespace

class TestCompat4Db : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void templateDatabase();
    void addsTagsColumnOnce();
    void dropsUnknownColumn_data();
    void dropsUnknownColumn();
    void failedRebuildLeavesTableAsItWas();
    void bootstrapIndexes_data();
    void bootstrapIndexes();
    void pruneOverflowRows_data();
    void pruneOverflowRows();
    void pruneKeepsPinnedItemsBeyondHistoryLimit();
    void busyTimeout();
};

// Checks the bundled empty template: SQLite header, page size, encoding, journal mode, the
// kColumns layout with its types, no rows, one info row, a zero sequence and no indexes.
void TestCompat4Db::templateDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("nestrel.db");
    QVERIFY(QFile::copy(":/db/nestrel.db", path));
    // A copy of a Qt resource keeps the resource's read-only permissions; owner write lets SQLite
    // open it read-write.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The explicit length keeps the header's trailing NUL byte in the compared array.
    QCOMPARE(file.read(16), QByteArray("SQLite format 3\0", 16));
    file.close();

    const QString name = "template";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("PRAGMA page_size") && query.next());
        QCOMPARE(query.value(0).toInt(), 4096);
        QVERIFY(query.exec("PRAGMA encoding") && query.next());
        QCOMPARE(query.value(0).toString(), "UTF-8");
        QVERIFY(query.exec("PRAGMA journal_mode") && query.next());
        QCOMPARE(query.value(0).toString(), "delete");

        QVERIFY(query.exec("SELECT name, type FROM pragma_table_info('kx_table')"));
        QStringList names, types;
        while (query.next()) {
            names << query.value(0).toString();
            types << query.value(1).toString();
        }
        QCOMPARE(names, kColumns);
        QCOMPARE(types,
                 QStringList({"INTEGER", "TEXT", "TEXT", "INT", "INT", "TEXT", "TEXT", "TEXT",
                              "TEXT", "TEXT", "BLOB", "TEXT", "INT", "TEXT"}));
        QVERIFY(query.exec("SELECT COUNT(*) FROM kx_table") && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
        QVERIFY(query.exec("SELECT ver, ctime, note FROM info"));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), "1.8.0");
        QCOMPARE(query.value(1).toString(), "2022-11-08, 13:23");
        QVERIFY(query.value(2).isNull());
        QVERIFY(!query.next());
        QVERIFY(query.exec("SELECT name, seq FROM sqlite_sequence"));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), "kx_table");
        QCOMPARE(query.value(1).toInt(), 0);
        QVERIFY(query.exec("SELECT COUNT(*) FROM sqlite_master WHERE type='index'")
                && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The legacy table lacks tags; the first call must append it as TEXT, and the second must neither
// fail on the existing column nor touch row 5.
void TestCompat4Db::addsTagsColumnOnce()
{
    ItemDbFixture f(
        {"CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime "
         "TEXT, md5 TEXT, pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, "
         "dt_html TEXT, dt_url TEXT, dt_color TEXT, dt_image BLOB, selection TEXT, "
         "pin_num_ctime INT)",
         "INSERT INTO kx_table(id, ctime) VALUES(5, '100')"});
    QVERIFY(compat::DBCompat_1_10_0(f.db));
    QCOMPARE(f.columnNames(), kColumns);
    QCOMPARE(f.column("SELECT type FROM pragma_table_info('kx_table') WHERE name='tags'"),
             QVariantList {"TEXT"});
    QVERIFY(compat::DBCompat_1_10_0(f.db));
    QCOMPARE(f.columnNames(), kColumns);
    QCOMPARE(f.column("SELECT id FROM kx_table"), QVariantList {5});
}

// Both layouts carry the extra dt_unknown column; the second also lacks selection and tags and
// orders columns differently, so the rebuild has to copy values by column name, not position.
void TestCompat4Db::dropsUnknownColumn_data()
{
    QTest::addColumn<QString>("legacyTable");
    QTest::newRow("with tags")
        << "CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime TEXT, "
           "md5 TEXT, pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, dt_html "
           "TEXT, dt_url TEXT, dt_color TEXT, dt_image BLOB, dt_unknown BLOB, selection TEXT, "
           "pin_num_ctime INT, tags TEXT)";
    QTest::newRow("without tags and selection, other order")
        << "CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, md5 TEXT, "
           "ctime TEXT, dt_unknown BLOB, pin_num INT, display_type INT, plain_text TEXT, "
           "dt_text TEXT, dt_html TEXT, dt_url TEXT, dt_color TEXT, dt_image BLOB, "
           "pin_num_ctime INT)";
}

void TestCompat4Db::dropsUnknownColumn()
{
    QFETCH(QString, legacyTable);
    // The old plain ctime index must come out of the rebuild in its CAST form.
    ItemDbFixture f({legacyTable, "CREATE INDEX idx_kx_ctime_id ON kx_table(ctime)"});
    // Only the first layout has tags and selection, so only then are they inserted.
    const bool hasTags = legacyTable.contains("tags");
    const QByteArray blob("\x28\xb5\x2f\xfd\x00\x01\xff", 7);
    // Ids with gaps, as left by deletions.
    for (int id : {3, 7, 42}) {
        QSqlQuery insert(f.db);
        // %1 extends the column list and %2 the value list; :blob is one named placeholder used in
        // five columns.
        QVERIFY(insert.prepare(
            QStringLiteral("INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, "
                           "plain_text, dt_text, dt_html, dt_url, dt_color, dt_image, "
                           "dt_unknown, pin_num_ctime%1) VALUES(:id, :ctime, :md5, 0, 5, :plain, "
                           ":blob, :blob, :blob, '#ff0000', :blob, :blob, :pin%2)")
                .arg(hasTags ? ", tags, selection" : "", hasTags ? ", :tags, 'sel'" : "")));
        insert.bindValue(":id", id);
        insert.bindValue(":ctime", QString::number(1000 + id));
        insert.bindValue(":md5", QStringLiteral("key%1").arg(id));
        insert.bindValue(":plain", QStringLiteral("text %1").arg(id));
        insert.bindValue(":blob", blob);
        insert.bindValue(":pin", 2000 + id);
        if (hasTags)
            insert.bindValue(":tags", R"([{"clr":"#D32F2F","tag":"x"}])");
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }

    // Items up to id 500 existed once.
    f.exec("UPDATE sqlite_sequence SET seq = 500 WHERE name = 'kx_table'");

    QVERIFY(compat::dropUnknownColumn(f.db));

    QCOMPARE(f.columnNames(), kColumns);
    QCOMPARE(f.column("SELECT id FROM kx_table ORDER BY id"), QVariantList({3, 7, 42}));
    QCOMPARE(f.column("SELECT seq FROM sqlite_sequence WHERE name = 'kx_table'"),
             QVariantList {500});
    // A single sequence row shows no counter entry for another table is left behind.
    QCOMPARE(f.column("SELECT COUNT(*) FROM sqlite_sequence"), QVariantList {1});
    QSqlQuery query(f.db);
    QVERIFY(query.exec("SELECT * FROM kx_table WHERE id = 42") && query.next());
    QCOMPARE(query.value("ctime").toString(), "1042");
    QCOMPARE(query.value("md5").toString(), "key42");
    QCOMPARE(query.value("pin_num").toInt(), 0);
    QCOMPARE(query.value("display_type").toInt(), 5);
    QCOMPARE(query.value("plain_text").toString(), "text 42");
    for (const char* column : {"dt_text", "dt_html", "dt_url", "dt_image"})
        QCOMPARE(query.value(column).toByteArray(), blob);
    QCOMPARE(query.value("dt_color").toString(), "#ff0000");
    QCOMPARE(query.value("pin_num_ctime").toInt(), 2042);
    // Columns absent in the legacy table come out NULL, which toString turns into an empty string.
    QCOMPARE(query.value("selection").toString(), hasTags ? "sel" : "");
    QCOMPARE(query.value("tags").toString(), hasTags ? R"([{"clr":"#D32F2F","tag":"x"}])" : "");

    // The rebuild also creates the pin and md5 indexes, which did not exist before.
    QVERIFY(f.indexSql("idx_kx_ctime_id").contains("CAST(ctime AS INTEGER) DESC, id DESC"));
    QVERIFY(f.indexSql("idx_kx_pin_ctime_id").contains("CAST(pin_num_ctime AS INTEGER) DESC"));
    QVERIFY(!f.indexSql("idx_kx_md5").isEmpty());

    // A current table is left alone.
    QVERIFY(compat::dropUnknownColumn(f.db));
    QCOMPARE(f.columnNames(), kColumns);
}

// With a table named kx_table_new already present, the rebuild is expected to fail, return false
// and leave the legacy columns and row 9 as they were.
void TestCompat4Db::failedRebuildLeavesTableAsItWas()
{
    ItemDbFixture f(
        {"CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime TEXT, "
         "md5 TEXT, dt_unknown BLOB)",
         "INSERT INTO kx_table(id, ctime, md5, dt_unknown) VALUES(9, '1', 'k', x'00')",
         "CREATE TABLE kx_table_new (x)"});
    const QStringList before = f.columnNames();
    // The warning must be emitted; QtTest fails the test if an ignored message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropUnknownColumn rebuild failed:"));
    QVERIFY(!compat::dropUnknownColumn(f.db));
    QCOMPARE(f.columnNames(), before);
    QCOMPARE(f.column("SELECT id FROM kx_table"), QVariantList {9});
}

// Rows: no indexes, so both are created in the CAST form; plain column indexes, which are
// replaced; a lower-case CAST ctime index, which is kept word for word while the plain pin index
// beside it is replaced.
void TestCompat4Db::bootstrapIndexes_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("ctimeIndex");
    QTest::addColumn<QString>("pinIndex");

    const QString castCtime = "CREATE INDEX idx_kx_ctime_id ON kx_table(CAST(ctime AS INTEGER) "
                              "DESC, id DESC)";
    const QString castPin = "CREATE INDEX idx_kx_pin_ctime_id ON kx_table(CAST(pin_num_ctime AS "
                            "INTEGER) DESC, id DESC)";
    QTest::newRow("none") << QStringList() << castCtime << castPin;
    QTest::newRow("plain columns")
        << QStringList {"CREATE INDEX idx_kx_ctime_id ON kx_table(ctime DESC, id DESC)",
                        "CREATE INDEX idx_kx_pin_ctime_id ON kx_table(pin_num_ctime DESC, id DESC)"}
        << castCtime << castPin;
    const QString lowerCase
        = "CREATE INDEX idx_kx_ctime_id ON kx_table(cast(ctime as integer) desc, id desc)";
    QTest::newRow("lower-case cast kept")
        << QStringList {lowerCase, "CREATE INDEX idx_kx_pin_ctime_id ON kx_table(pin_num_ctime)"}
        << lowerCase << castPin;
}

void TestCompat4Db::bootstrapIndexes()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, ctimeIndex);
    QFETCH(QString, pinIndex);
    const QString castCtime = "CREATE INDEX idx_kx_ctime_id ON kx_table(CAST(ctime AS INTEGER) "
                              "DESC, id DESC)";
    // The current table first, then the row's pre-existing indexes.
    ItemDbFixture f(QStringList {kCurrentTable} + existing);
    QVERIFY(compat::bootstrapIndexes(f.db));
    QCOMPARE(f.indexSql("idx_kx_ctime_id"), ctimeIndex);
    QCOMPARE(f.indexSql("idx_kx_pin_ctime_id"), pinIndex);
    QCOMPARE(f.indexSql("idx_kx_md5"), "CREATE INDEX idx_kx_md5 ON kx_table(md5)");
    // A second run must leave a kept or replaced index unchanged.
    QVERIFY(compat::bootstrapIndexes(f.db));
    QCOMPARE(f.indexSql("idx_kx_ctime_id"), ctimeIndex);
    // SQLite matches the CAST's type name case-sensitively, so a kept lower-case index does not
    // serve the list order; only check the plan for ours.
    if (ctimeIndex != castCtime)
        return;

    // The list query sorts through an expression index on the list order (the plain one or the
    // wider list index) instead of a temporary B-tree.
    QSqlQuery plan(f.db);
    // The query mirrors the history list's filter and order; column 3 of EXPLAIN QUERY PLAN is the
    // detail text.
    QVERIFY(plan.exec("EXPLAIN QUERY PLAN SELECT id FROM kx_table WHERE "
                      "CAST(COALESCE(ctime, '0') AS INTEGER) > 0 ORDER BY CAST(ctime AS INTEGER) "
                      "DESC, id DESC LIMIT 10"));
    QString detail;
    while (plan.next())
        detail += plan.value(3).toString() + '\n';
    QVERIFY2((detail.contains("idx_kx_ctime_id") || detail.contains("idx_kx_ctime_list"))
                 && !detail.contains("TEMP B-TREE"),
             qPrintable(detail));
}

// In mixed, history holds rows whose ctime casts above 0 (3, 2, 1 by ctime descending) and pins
// those whose pin time does (5, 4, 2); row 5's '0' and row 6's 'abc' cast to 0, so row 6 is in
// neither list and is deleted even within limits.
void TestCompat4Db::pruneOverflowRows_data()
{
    QTest::addColumn<QStringList>("rows"); // "id:ctime:pin_num_ctime"
    QTest::addColumn<int>("maxMain");
    QTest::addColumn<int>("maxPin");
    QTest::addColumn<QVariantList>("history"); // ids left in the history, list order
    QTest::addColumn<QVariantList>("pins");
    QTest::addColumn<QVariantList>("all"); // ids left in the table

    const QStringList mixed {"1:100:", "2:200:50", "3:300:", "4::60", "5:'0':70", "6:'abc':"};
    QTest::newRow("within limits") << mixed << 10 << 10 << QVariantList {3, 2, 1}
                                   << QVariantList {5, 4, 2} << QVariantList {1, 2, 3, 4, 5};
    // Limit 1 keeps 3 and deletes 1; row 2 leaves the history but survives as a pin, so its ctime
    // must be cleared.
    QTest::newRow("history trimmed, pinned one stays")
        << mixed << 1 << 10 << QVariantList {3} << QVariantList {5, 4, 2}
        << QVariantList {2, 3, 4, 5};
    // Limit 1 keeps pin 5 and deletes 4; row 2 stays in the history with its pin cleared.
    QTest::newRow("pins trimmed, history one stays")
        << mixed << 10 << 1 << QVariantList {3, 2, 1} << QVariantList {5}
        << QVariantList {1, 2, 3, 5};
    // All three share ctime 500, so the order falls back to id descending and id 1 is the one
    // dropped.
    QTest::newRow("ties by larger id")
        << QStringList {"1:500:", "2:500:", "3:500:"} << 2 << 10 << QVariantList {3, 2}
        << QVariantList {} << QVariantList {2, 3};
    QTest::newRow("pin ties by larger id")
        << QStringList {"7::9", "8::9"} << 10 << 1 << QVariantList {} << QVariantList {8}
        << QVariantList {8};
    // Limit 0 removes the history-only rows 1 and 3; pinned row 2 stays.
    QTest::newRow("limit 0 empties history")
        << mixed << 0 << 10 << QVariantList {} << QVariantList {5, 4, 2} << QVariantList {2, 4, 5};
    // Negative limits behave like 0, so nothing survives.
    QTest::newRow("negative limits empty both")
        << mixed << -5 << -1 << QVariantList {} << QVariantList {} << QVariantList {};
}

void TestCompat4Db::pruneOverflowRows()
{
    QFETCH(QStringList, rows);
    QFETCH(int, maxMain);
    QFETCH(int, maxPin);
    QFETCH(QVariantList, history);
    QFETCH(QVariantList, pins);
    QFETCH(QVariantList, all);

    ItemDbFixture f({kCurrentTable});
    insertRows(f, rows);
    // The three comparisons that follow check both list orders and the set of surviving rows.
    QVERIFY(compat::pruneOverflowRows(f.db, maxMain, maxPin));
    QCOMPARE(f.column("SELECT id FROM kx_table WHERE CAST(COALESCE(ctime, '0') AS INTEGER) > 0 "
                      "ORDER BY CAST(ctime AS INTEGER) DESC, id DESC"),
             history);
    QCOMPARE(f.column("SELECT id FROM kx_table WHERE CAST(COALESCE(pin_num_ctime, '0') AS "
                      "INTEGER) > 0 ORDER BY CAST(pin_num_ctime AS INTEGER) DESC, id DESC"),
             pins);
    QCOMPARE(f.column("SELECT id FROM kx_table ORDER BY id"), all);
    // An item taken off the pins is marked not pinned.
    QCOMPARE(
        f.column("SELECT COUNT(*) FROM kx_table WHERE pin_num_ctime IS NULL AND pin_num <> -1"),
        QVariantList {0});
}

// 300 rows with ctime 1000001 to 1000300; ids 10, 20, 30, 40 and 50 are also pinned, with their id
// as pin time.
void TestCompat4Db::pruneKeepsPinnedItemsBeyondHistoryLimit()
{
    ItemDbFixture f({kCurrentTable});
    // One transaction around the 300 inserts.
    QVERIFY(f.db.transaction());
    QStringList rows;
    for (int id = 1; id <= 300; ++id) {
        // Every tenth of the 50 oldest is pinned.
        const QString pin = (id <= 50 && id % 10 == 0) ? QString::number(id) : QString();
        rows << QStringLiteral("%1:%2:%3").arg(id).arg(1000000 + id).arg(pin);
    }
    insertRows(f, rows);
    QVERIFY(f.db.commit());

    // History limit 250 cuts ids 1 to 50; the five pins are under their limit of 100 and stay,
    // giving 250 + 5 = 255 rows.
    QVERIFY(compat::pruneOverflowRows(f.db, 250, 100));
    QCOMPARE(f.column("SELECT COUNT(*) FROM kx_table WHERE CAST(COALESCE(ctime, '0') AS "
                      "INTEGER) > 0"),
             QVariantList {250});
    // The kept pinned rows below 51 are excluded here, so the prune set their ctime to NULL rather
    // than to another value.
    QCOMPARE(f.column("SELECT MIN(id) FROM kx_table WHERE ctime IS NOT NULL"), QVariantList {51});
    QCOMPARE(f.column("SELECT id FROM kx_table WHERE id <= 50 ORDER BY id"),
             QVariantList({10, 20, 30, 40, 50}));
    QCOMPARE(f.column("SELECT COUNT(*) FROM kx_table"), QVariantList {255});
}

void TestCompat4Db::busyTimeout()
{
    ItemDbFixture f({kCurrentTable});
    QVERIFY(compat::applyBusyTimeout(f.db));
    QCOMPARE(f.column("PRAGMA busy_timeout"), QVariantList {compat::kBusyTimeoutMs});
    QVERIFY(compat::applyBusyTimeout(f.db, 250));
    QCOMPARE(f.column("PRAGMA busy_timeout"), QVariantList {250});
}

// Runs with a QCoreApplication only; these tests need no GUI.
QTEST_GUILESS_MAIN(TestCompat4Db)
#include "tst_compat4db.moc"
