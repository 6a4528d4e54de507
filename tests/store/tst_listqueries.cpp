// The repository's list queries are written for speed (index-friendly membership test, page ids
// picked in a subquery, extra list indexes). This test runs the plain statements of the list
// rules next to them over awkward time values and search texts, and wants the same answers.

#include "data/clipboardrepository.h"
#include "itemdbfixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

const char kMainMember[] = " WHERE CAST(COALESCE(ctime, '0') AS INTEGER) > 0";
const char kPinMember[] = " WHERE CAST(COALESCE(pin_num_ctime, '0') AS INTEGER) > 0";
const char kMainOrder[] = " ORDER BY CAST(ctime AS INTEGER) DESC, id DESC";
const char kPinOrder[] = " ORDER BY CAST(pin_num_ctime AS INTEGER) DESC, id DESC";
const char kSummary[] = "SELECT id, ctime, md5, pin_num, display_type, plain_text, selection, "
                        "pin_num_ctime, tags FROM kx_table";

// Time values as SQLite may hold them: NULL, empty, zero, negative, numeric prefixes, text,
// beyond 64 bits, real and blob.
QVariantList awkwardTimes()
{
    return {QVariant(),
            QString(""),
            QString("0"),
            QString("-0"),
            QString("-5"),
            QString("abc"),
            QString("12abc"),
            QString(" 7"),
            QString("+3"),
            QString("1e3"),
            QString("3.9"),
            QString("0x10"),
            QString("99999999999999999999"),
            QString("-99999999999999999999"),
            QString("9223372036854775807"),
            QVariant(qint64(1700000000000)),
            QVariant(qint64(1700000000000)), // a tie, broken by id
            QVariant(0.5),
            QVariant(2.7),
            QVariant(-1),
            QVariant(QByteArray("42")),
            QVariant(QByteArray("\x00\x01", 2))};
}

QStringList awkwardTexts()
{
    return {"50% off",     "a_b and ab",
            "back\\slash", "ABC abc",
            "Äpfel",       "äpfel",
            "100\\% sure", "",
            "plain words", "a%b_c\\d",
            "x_y",         "\\%",
            "percent % x", "under_score",
            "Mixed CaSe",  "ünïcode",
            "ab",          "%"};
}

QStringList awkwardTags()
{
    return {R"([{"clr":"#D32F2F","tag":"work"}])",
            R"([{"clr":"#d32f2f","tag":"home"},{"clr":"#1976D2","tag":"work"}])",
            "[]",
            "not json",
            "",
            "[1,2]",
            R"({"clr":"#D32F2F","tag":"work"})",
            R"([{"clr":"#1976D2","tag":"Work"}])"};
}

// The fixture's rows: every time value meets several others and every text; built on a database
// with the migration's indexes or on the bare table of a file that was never migrated.
std::unique_ptr<ItemDbFixture> makeFixture(bool migrated)
{
    std::unique_ptr<ItemDbFixture> f;
    if (migrated) {
        f = std::make_unique<ItemDbFixture>();
    } else {
        f = std::make_unique<ItemDbFixture>(QStringList {
            "CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime TEXT, "
            "md5 TEXT, pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, dt_html "
            "TEXT, dt_url TEXT, dt_color TEXT, dt_image BLOB, selection TEXT, pin_num_ctime "
            "INT, tags TEXT)"});
    }
    const QVariantList times = awkwardTimes();
    const QStringList texts = awkwardTexts();
    const QStringList tags = awkwardTags();
    const int rows = int(times.size()) * 4;
    for (int i = 0; i < rows; ++i) {
        ItemDbFixture::Item item;
        item.ctime = times.at(i % times.size());
        item.pinTime = times.at((i * 7 + i / times.size()) % times.size());
        item.plain = texts.at(i % texts.size()) + (i % 3 == 0 ? QString() : QString::number(i));
        item.tags = tags.at(i % tags.size());
        f->insert(item);
    }
    return f;
}

QString likePattern(const QString& text)
{
    QString escaped = text;
    escaped.replace('\\', QLatin1String("\\\\"));
    escaped.replace('%', QLatin1String("\\%"));
    escaped.replace('_', QLatin1String("\\_"));
    return '%' + escaped + '%';
}

// Runs a statement of the list rules: the search clause goes in when text is set, then tail.
QList<QSqlRecord> reference(QSqlDatabase db, const QString& head, const QString& text,
                            const QString& tail, const QVariantMap& binds = {})
{
    QString sql = head;
    if (!text.isEmpty())
        sql += " AND plain_text LIKE :searchText ESCAPE '\\'";
    sql += tail;
    QSqlQuery query(db);
    if (!query.prepare(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    if (!text.isEmpty())
        query.bindValue(":searchText", likePattern(text));
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec())
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    QList<QSqlRecord> rows;
    while (query.next())
        rows << query.record();
    return rows;
}

int referenceCount(QSqlDatabase db, const char* member, const QString& text,
                   const QString& extra = {}, const QVariantMap& binds = {})
{
    return reference(db, QStringLiteral("SELECT COUNT(*) FROM kx_table") + member + extra, text,
                     QString(), binds)
        .first()
        .value(0)
        .toInt();
}

QList<int> idsOf(const QList<QSqlRecord>& records)
{
    QList<int> ids;
    for (const QSqlRecord& record : records)
        ids << record.value("id").toInt();
    return ids;
}

// Field names, values and value types of two record lists, as text that QCOMPARE can show.
QStringList describe(const QList<QSqlRecord>& records)
{
    QStringList lines;
    for (const QSqlRecord& record : records) {
        QStringList fields;
        for (int i = 0; i < record.count(); ++i) {
            const QVariant value = record.value(i);
            fields << record.fieldName(i) + '=' + value.typeName() + ':'
                    + (value.typeId() == QMetaType::QByteArray ? value.toByteArray().toHex()
                                                               : value.toString());
        }
        lines << fields.join(' ');
    }
    return lines;
}

// The list time by which the position look-ups start: 0 when the item is not in the list by its
// own read of the time or does not contain the search text.
qint64 positionTime(QSqlDatabase db, bool pins, int id, const QString& text)
{
    const QString column = pins ? "pin_num_ctime" : "ctime";
    const QList<QSqlRecord> own = reference(
        db, QStringLiteral("SELECT %1, plain_text FROM kx_table WHERE id = %2").arg(column).arg(id),
        QString(), QString());
    if (own.isEmpty())
        return 0;
    const qint64 t = own.first().value(0).toLongLong();
    if (t < 1)
        return 0;
    if (!text.isEmpty() && !own.first().value(1).toString().contains(text, Qt::CaseInsensitive))
        return 0;
    return t;
}

// The position an item has in a list by the list rules, or -1.
int referencePosition(QSqlDatabase db, bool pins, int id, const QString& text)
{
    const qint64 t = positionTime(db, pins, id, text);
    if (t == 0)
        return -1;
    const QString column = pins ? "pin_num_ctime" : "ctime";
    const QString ahead = QStringLiteral(" AND (CAST(%1 AS INTEGER) > :target      OR (CAST(%1 AS "
                                         "INTEGER) = :target AND id > :id))")
                              .arg(column);
    return referenceCount(db, pins ? kPinMember : kMainMember, text, ahead,
                          {{":target", t}, {":id", id}});
}

} // namespace

class TestListQueries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixtureHasAllCases();
    void sameAnswers_data();
    void sameAnswers();
};

// Guards the fixture itself: both lists hold rows, and rows outside both lists exist.
void TestListQueries::fixtureHasAllCases()
{
    const auto f = makeFixture(true);
    QVERIFY(referenceCount(f->db, kMainMember, QString()) > 10);
    QVERIFY(referenceCount(f->db, kPinMember, QString()) > 10);
    const int all = f->column("SELECT COUNT(*) FROM kx_table").first().toInt();
    QVERIFY(referenceCount(f->db, kMainMember, QString()) < all);
    QVERIFY(referenceCount(f->db, kPinMember, QString()) < all);
}

void TestListQueries::sameAnswers_data()
{
    QTest::addColumn<bool>("migrated");
    QTest::addColumn<QString>("text");
    const QStringList searches {"",    "a",  "A",     "%",     "_",   "\\", "50%",         "a_b",
                                "\\%", "ab", "äpfel", "ÄPFEL", "abc", "x",  "no such text"};
    for (const bool migrated : {true, false}) {
        for (const QString& text : searches) {
            QTest::addRow("%s, search \"%s\"", migrated ? "indexed" : "no indexes",
                          qPrintable(text))
                << migrated << text;
        }
    }
}

void TestListQueries::sameAnswers()
{
    QFETCH(bool, migrated);
    QFETCH(QString, text);
    const auto f = makeFixture(migrated);
    QSqlDatabase db = f->db;
    ClipboardRepository repo(db);
    QueryOptions options;
    options.text = text;

    QCOMPARE(repo.countMain(options), referenceCount(db, kMainMember, text));
    QCOMPARE(repo.countPin(options), referenceCount(db, kPinMember, text));
    QCOMPARE(repo.countPinned(), referenceCount(db, kPinMember, QString()));

    const QList<QPair<int, int>> pages {{7, 0}, {7, 3}, {1000, 0}, {5, 40}, {0, 0}, {3, 500}};
    for (const auto& [limit, offset] : pages) {
        const QVariantMap binds {{":limit", limit}, {":offset", offset}};
        const QString page = QStringLiteral(" LIMIT :limit OFFSET :offset");
        QCOMPARE(describe(repo.fetchMainSummaryPage(options, limit, offset)),
                 describe(reference(db, kSummary + QString(kMainMember), text, kMainOrder + page,
                                    binds)));
        QCOMPARE(
            describe(repo.fetchPinSummaryPage(options, limit, offset)),
            describe(reference(db, kSummary + QString(kPinMember), text, kPinOrder + page, binds)));
    }

    QList<int> allIds;
    for (const QVariant& id : f->column("SELECT id FROM kx_table"))
        allIds << id.toInt();
    for (const int id : allIds) {
        QCOMPARE(repo.indexOfMainRow(id, options), referencePosition(db, false, id, text));
        QCOMPARE(repo.indexOfPinRow(id, options), referencePosition(db, true, id, text));
    }

    // Tag filters: the whole pin list by the rules, then the tag match rule row by row.
    const QList<QSqlRecord> pinList
        = reference(db, kSummary + QString(kPinMember), text, kPinOrder);
    const QList<QPair<QString, QString>> filters {
        {"work", ""}, {"", "#D32F2F"}, {"work", "#1976d2"}, {"nothing", ""}};
    for (const auto& [tag, clr] : filters) {
        QueryOptions tagged = options;
        tagged.tag = tag;
        tagged.clr = clr;
        QList<QSqlRecord> expected;
        for (const QSqlRecord& row : pinList) {
            if (rowMatchesTagFilter(row.value("tags").toString(), tag, clr))
                expected << row;
        }
        QCOMPARE(repo.countPin(tagged), int(expected.size()));

        QList<QSqlRecord> scanned;
        int cursor = 0;
        bool more = true;
        while (more)
            scanned += repo.scanPinnedPage(tagged, 2, &cursor, nullptr, nullptr, &more);
        QCOMPARE(describe(scanned), describe(expected));

        const QList<int> expectedIds = idsOf(expected);
        for (const int id : allIds) {
            const int position
                = positionTime(db, true, id, text) == 0 ? -1 : int(expectedIds.indexOf(id));
            QCOMPARE(repo.indexOfPinRow(id, tagged), position);
        }
    }
}

QTEST_GUILESS_MAIN(TestListQueries)
#include "tst_listqueries.moc"
