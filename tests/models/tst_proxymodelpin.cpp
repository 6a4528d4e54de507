// The pin list's own parts: item tags (text form, filter, edits, removal from every item).
#include "model/compat4db.h"
#include "modelfixture.h"
#include "qmlhelper.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using Item = ItemDbFixture::Item;

namespace {

// {"clr","tag"} array text as the program writes it.
QString tagsText(const QList<ItemTag>& tags)
{
    // Builds the array by plain string formatting with no escaping, so names here must hold no
    // quote or backslash; for example {{"#fff","x"}} gives [{"clr":"#fff","tag":"x"}].
    QStringList objects;
    for (const ItemTag& t : tags)
        objects << QString("{\"clr\":\"%1\",\"tag\":\"%2\"}").arg(t.first, t.second);
    // An empty list yields "[]", which is what the removal tests expect for an item that lost its
    // last tag.
    return '[' + objects.join(',') + ']';
}

// The tagTexts slot uses this name to spot the duplicate-append rows that log a debug message.
const QString kFavor = QStringLiteral("📌 Favor");

} // namespace

class TestProxyModelPin : public QObject
{
    Q_OBJECT

private:
    // A fresh settings object for each test; orderAndNoTrimming sets a user value through it, and
    // cleanup destroys it after every test.
    std::unique_ptr<ModelSettings> m_settings;

private Q_SLOTS:
    void init()
    {
        // Any warning fails the test, so each expected warning below is declared with
        // ignoreMessage before the call that logs it.
        QTest::failOnWarning(QRegularExpression(".*"));
        m_settings = std::make_unique<ModelSettings>();
    }
    void cleanup() { m_settings.reset(); }

    void parseTags_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<ItemTagList>("expected");
        // Input that is not a JSON array, whether empty, a lone object or plain text, gives an
        // empty list.
        QTest::newRow("empty") << QString() << ItemTagList {};
        QTest::newRow("object") << "{\"clr\":\"#fff\",\"tag\":\"x\"}" << ItemTagList {};
        QTest::newRow("not json") << "favor, work" << ItemTagList {};
        // Non-object elements such as 7 are skipped, and colours come back lower case: #ABCDEF
        // becomes #abcdef.
        QTest::newRow("number and object")
            << "[7,{\"tag\":\"x\",\"clr\":\"#ABCDEF\"}]" << ItemTagList {{"#abcdef", "x"}};
        // Missing keys become empty strings, and the entry is kept; {} still yields one tag.
        QTest::newRow("missing keys")
            << "[{\"tag\":\"x\"},{}]" << ItemTagList {{"", "x"}, {"", ""}};
        QTest::newRow("order kept") << tagsText({{"#d32f2f", kFavor}, {"#00ff00", "b"}})
                                    << ItemTagList {{"#d32f2f", kFavor}, {"#00ff00", "b"}};
    }
    void parseTags()
    {
        QFETCH(QString, json);
        QFETCH(ItemTagList, expected);
        // A default-constructed ProxyModelPin is enough, because the test works only on the text
        // passed in.
        ProxyModelPin pin;
        QCOMPARE(pin.parseTags(json), expected);
    }

    // Compact JSON, "clr" before "tag", colours lower case, text as UTF-8 unescaped.
    void tagTexts_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The colour stays upper case here, so the rows below can tell whether the input text was
        // returned as it stands or written out again.
        const QString favor = tagsText({{"#D32F2F", kFavor}});
        QTest::newRow("append to empty") << "append" << QString() << "#D32F2F" << kFavor
                                         << QString("[{\"clr\":\"#d32f2f\",\"tag\":\"📌 Favor\"}]");
        // Colours compare without case: #d32f2f matches the stored #D32F2F, and the expected
        // result is the input text unchanged, still upper case.
        QTest::newRow("append existing, colour case")
            << "append" << favor << "#d32f2f" << kFavor << favor;
        // Names compare with case, so "📌 favor" is a second tag; the text is then written out
        // again, which lower-cases the first entry's colour.
        QTest::newRow("append other name case")
            << "append" << favor << "#d32f2f"
            << "📌 favor" << tagsText({{"#d32f2f", kFavor}, {"#d32f2f", "📌 favor"}});
        // Unparsable input counts as an empty list, so the result holds only the new tag.
        QTest::newRow("append to malformed") << "append"
                                             << "not json"
                                             << "#FFF"
                                             << "x" << tagsText({{"#fff", "x"}});
        // Only the first match goes (#FFF against #fff); the later duplicate {#fff, x} stays in
        // place.
        QTest::newRow("delete first of two")
            << "delete" << tagsText({{"#fff", "x"}, {"#000", "y"}, {"#fff", "x"}}) << "#FFF"
            << "x" << tagsText({{"#000", "y"}, {"#fff", "x"}});
        // An empty input stays an empty string, not "[]".
        QTest::newRow("delete from empty") << "delete" << QString() << "#fff"
                                           << "x" << QString();
        // Nothing matches, yet the spaced text with "tag" first and #ABC comes back compact, with
        // "clr" first and #abc.
        QTest::newRow("delete absent, normalised") << "delete"
                                                   << "[ {\"tag\": \"y\", \"clr\": \"#ABC\"} ]"
                                                   << "#fff"
                                                   << "x" << tagsText({{"#abc", "y"}});
        // The quote in the name is written escaped as \" in the JSON.
        QTest::newRow("serialize") << "serialize" << QString() << "#ABC"
                                   << "a\"b" << QString("[{\"clr\":\"#abc\",\"tag\":\"a\\\"b\"}]");
    }
    void tagTexts()
    {
        QFETCH(QString, call);
        QFETCH(QString, input);
        QFETCH(QString, color);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        ProxyModelPin pin;
        // Only the duplicate-append row logs "adding existing tag", and ignoreMessage must come
        // before the call.
        if (call == "append" && input.contains(kFavor) && name == kFavor)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("adding existing tag"));
        const QString got = call == "append" ? pin.appendTagStr(input, color, name)
            : call == "delete"               ? pin.deleteTagStr(input, color, name)
                                             : pin.serializeTags({{color, name}});
        QCOMPARE(got.toUtf8(), expected.toUtf8());
    }

    // Both names and colours must match; an empty colour filter matches only empty colours.
    void tagFilter_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("clr");
        // Values are 1-based positions in ids, in insertion order, mapped to real ids before the
        // comparison.
        QTest::addColumn<QList<int>>("expected"); // item numbers, list order
        // With no filter the four pin items appear in descending order of their second field, 1004
        // down to 1001.
        QTest::newRow("none") << QString() << QString() << QList<int> {4, 3, 2, 1};
        // The filter #FF0000 matches both the stored #FF0000 and #ff0000, so colours compare
        // without case.
        QTest::newRow("name and colour") << "work"
                                         << "#FF0000" << QList<int> {2, 1};
        QTest::newRow("colour differs") << "work"
                                        << "#00ff00" << QList<int> {3};
        // An empty colour filter matches only item 4, whose stored colour is empty.
        QTest::newRow("empty colour") << "work" << QString() << QList<int> {4};
        QTest::newRow("unknown") << "home"
                                 << "#ff0000" << QList<int> {};
    }
    void tagFilter()
    {
        QFETCH(QString, tag);
        QFETCH(QString, clr);
        QFETCH(QList<int>, expected);
        ModelFixture f;
        QList<int> ids;
        ids << f.db.insert(Item {{}, "1001", "one", tagsText({{"#FF0000", "work"}})});
        ids << f.db.insert(Item {"5", "1002", "two", tagsText({{"#ff0000", "work"}, {"#0", "b"}})});
        ids << f.db.insert(Item {{}, "1003", "three", tagsText({{"#00ff00", "work"}})});
        ids << f.db.insert(Item {{}, "1004", "four", tagsText({{"", "work"}})});
        // This item has no second field and stays out of the pin list, so "name and colour" yields
        // two items, not three.
        f.db.insert(Item {"6", {}, "history only", tagsText({{"#ff0000", "work"}})});
        f.load();
        // The search text is empty, so only the tag and colour narrow the list.
        f.pin.setFilterRegExpWithTag("", tag, clr);
        QList<int> want;
        for (int n : expected)
            want << ids.at(n - 1);
        QCOMPARE(ModelFixture::ids(f.pin), want);
    }

    // Tag edits start from the stored text: tags the paged lists wrote meanwhile stay.
    void addAndRemoveTags()
    {
        ModelFixture f;
        const int id = f.db.insert(Item {"1000", "1000", "item"});
        f.load();
        // This writes to the database through the repository, not through the pin model; the
        // addTag below must start from the stored text to keep this tag.
        QVERIFY(f.repo.addTagForId(id, "#00ff00", "written elsewhere"));

        // Row 0 is the only row in the pin list.
        QVERIFY(f.pin.addTag(0, "#D32F2F", kFavor));
        const QString both = tagsText({{"#00ff00", "written elsewhere"}, {"#d32f2f", kFavor}});
        QCOMPARE(f.dbValue(id, "tags").toString().toUtf8(), both.toUtf8());
        QCOMPARE(f.pin.getTags(0), both);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("adding existing tag"));
        // A duplicate add still returns true and leaves the stored text as it was.
        QVERIFY(f.pin.addTag(0, "#d32f2f", kFavor));
        QCOMPARE(f.dbValue(id, "tags").toString(), both);

        // Colour #00FF00 matches the stored #00ff00, so the tag is removed.
        QVERIFY(f.pin.rmTag(0, "#00FF00", "written elsewhere"));
        QCOMPARE(f.dbValue(id, "tags").toString(), tagsText({{"#d32f2f", kFavor}}));
        // Rows out of range, 3 and -1, return false.
        QVERIFY(!f.pin.addTag(3, "#fff", "x"));
        QVERIFY(!f.pin.rmTag(-1, "#fff", "x"));

        // No tags: true, and nothing is written.
        const int bare = f.db.insert(Item {"1001", "1001", "bare"});
        // The reload makes the row inserted straight into the database visible, so proxyIndexOfID
        // can find it.
        f.source.reload();
        // No dataChanged signal shows that removing from an untagged item never touched the model.
        QSignalSpy changed(&f.source, &QAbstractItemModel::dataChanged);
        QVERIFY(f.pin.rmTag(f.pin.proxyIndexOfID(bare), "#fff", "x"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.dbValue(bare, "tags").toString(), QString());
    }

    // Removal from every item works on the stored text and tells the paged lists.
    void rmTagFromAll()
    {
        ModelFixture f;
        const int a = f.db.insert(Item {"1000", {}, "a"});
        const int b = f.db.insert(Item {{}, "1000", "b", tagsText({{"#fff", "x"}, {"#000", "y"}})});
        const int loose
            = f.db.insert(Item {"1001", {}, "c", "[ {\"tag\": \"z\", \"clr\": \"#F\"} ]"});
        const int clean = f.db.insert(Item {"1002", {}, "d", tagsText({{"#000", "y"}})});
        f.load();
        // The model's row for a does not show this tag yet; the count below includes a only
        // because removal reads the stored text.
        QVERIFY(f.repo.addTagForId(a, "#FFF", "x")); // behind the model's back
        QSignalSpy removed(&f.pin, &ProxyModelPin::sigTagRemovedFromAll);

        // a and b lose the tag; the loosely written text is rewritten in the compact form.
        QCOMPARE(f.pin.rmTagFromAll("#FFF", "x"), 3);
        QCOMPARE(f.dbValue(a, "tags").toString(), QString("[]"));
        QCOMPARE(f.dbValue(b, "tags").toString(), tagsText({{"#000", "y"}}));
        QCOMPARE(f.dbValue(loose, "tags").toString(), tagsText({{"#f", "z"}}));
        QCOMPARE(f.dbValue(clean, "tags").toString(), tagsText({{"#000", "y"}}));
        // One signal is sent for the whole call, carrying the same count.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).toInt(), 3);

        // Nothing is left to change, so the result is 0 and no second signal is sent.
        QCOMPARE(f.pin.rmTagFromAll("#fff", "x"), 0);
        QCOMPARE(removed.size(), 1);
        // A pin model with no source returns 0.
        ProxyModelPin detached;
        QCOMPARE(detached.rmTagFromAll("#fff", "x"), 0);
    }

    // Another program holds the database: removing a tag from every item is refused at once,
    // as a whole, and the user is told the history is busy; it works once the lock is gone.
    void rmTagFromAllWhileLocked()
    {
        ModelFixture f;
        const int a = f.db.insert(Item {{}, "1000", "a", tagsText({{"#fff", "x"}})});
        const int b = f.db.insert(Item {{}, "1001", "b", tagsText({{"#fff", "x"}})});
        f.load();
        QVERIFY(compat::useWriteAheadLog(f.db.db));
        QVERIFY(compat::applyBusyTimeout(f.db.db, compat::kGuiBusyTimeoutMs));
        // A second connection to the same file; BEGIN IMMEDIATE takes SQLite's write lock there,
        // so writes from the fixture's connection are blocked until ROLLBACK, while WAL mode still
        // lets dbValue read.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "locker");
        other.setDatabaseName(f.db.path());
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec("BEGIN IMMEDIATE"));

        QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("history busy, tag removal refused"));
        QElapsedTimer elapsed;
        elapsed.start();
        // Refusal covers the whole call: it returns 0, and neither a nor b is written.
        QCOMPARE(f.pin.rmTagFromAll("#fff", "x"), 0);
        // The call has to give up quickly rather than wait out the lock; the elapsed time is
        // printed on failure.
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(toasts.size(), 1);
        // The toast's second argument is the source model's busy text.
        QCOMPARE(toasts.at(0).at(1).toString(), SourceModel::busyText());
        QCOMPARE(f.dbValue(a, "tags").toString(), tagsText({{"#fff", "x"}}));
        QCOMPARE(f.dbValue(b, "tags").toString(), tagsText({{"#fff", "x"}}));

        // removeDatabase needs every handle to the connection gone first, so the query is finished
        // and other is cleared; otherwise Qt warns, and any warning fails the test.
        QVERIFY(lock.exec("ROLLBACK"));
        lock.finish();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("locker");
        // Both rows are now written, giving 2, and no new toast appears.
        QCOMPARE(f.pin.rmTagFromAll("#fff", "x"), 2);
        QCOMPARE(f.dbValue(a, "tags").toString(), QString("[]"));
        QCOMPARE(toasts.size(), 1);
    }

    // A refused tag write is taken back; the other items and later writes go through.
    void failedTagWrite()
    {
        ModelFixture f;
        const int refused = f.db.insert(Item {{}, "1000", "a", tagsText({{"#fff", "x"}})});
        const int other = f.db.insert(Item {{}, "1001", "b", tagsText({{"#fff", "x"}})});
        // The trigger aborts any tags update of the refused row only.
        f.db.exec(QString("CREATE TRIGGER refuse BEFORE UPDATE OF tags ON kx_table WHEN OLD.id = "
                          "%1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                      .arg(refused));
        f.load();

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed, row .*refused"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed to remove tag from row"));
        // Only the other row is written, so the count is 1; the refused row produces both expected
        // warnings.
        QCOMPARE(f.pin.rmTagFromAll("#fff", "x"), 1);
        // The failed write is reverted: the model is not left dirty, and the refused row still
        // shows its tag.
        QVERIFY(!f.source.isDirty());
        QCOMPARE(f.pin.getTags(f.pin.proxyIndexOfID(refused)), tagsText({{"#fff", "x"}}));
        QCOMPARE(f.dbValue(other, "tags").toString(), QString("[]"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed, row .*refused"));
        // The refused row fails again with the same warning, while the other row still accepts
        // writes, so the earlier failure left nothing blocked.
        QVERIFY(!f.pin.addTag(f.pin.proxyIndexOfID(refused), "#000", "y"));
        QVERIFY(f.pin.addTag(f.pin.proxyIndexOfID(other), "#000", "y"));
        // The other row held "[]" after the removal, so adding y leaves a single entry.
        QCOMPARE(f.dbValue(other, "tags").toString(), tagsText({{"#000", "y"}}));
    }

    // The pin list is ordered by pin time as an integer, ties by id, and is never trimmed.
    void orderAndNoTrimming()
    {
        // The limit of 2 is set before the fixture is built, yet all three pin rows stay.
        m_settings->setUserValue("list_item_max_count_pin", 2);
        ModelFixture f;
        const int a = f.db.insert(Item {{}, "999", "a"});
        const int b = f.db.insert(Item {{}, "1000", "b"});
        const int c = f.db.insert(Item {{}, "1000", "c"});
        f.load();
        // Pin times compare as integers: 999 sorts below 1000, where text order would put "999"
        // above "1000"; c and b tie at 1000, and the higher id, c, comes first.
        QCOMPARE(ModelFixture::ids(f.pin), QList<int>({c, b, a}));
        // b has no first field, so once unpinned it belongs to no list and is deleted, leaving 2
        // rows in the database.
        f.pin.pinItem(f.pin.proxyIndexOfID(b)); // unpins; b is in no list now
        QCOMPARE(ModelFixture::ids(f.pin), QList<int>({c, a}));
        QCOMPARE(f.dbCount(), 2);
        QVERIFY(f.pin.isPin());
        QVERIFY(!f.main.isPin());
    }
};

QTEST_MAIN(TestProxyModelPin)
#include "tst_proxymodelpin.moc"
