// The history and pin proxies: membership, order, trimming, pinning, removal, activation, row
// heights, navigation, and the model contract through reloads and edits.
#include "inihelper.h"
#include "modelfixture.h"
#include "os/clipboard.h"
#include "qmlhelper.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include <memory>

using Item = ItemDbFixture::Item;

namespace {

// A tags value in JSON form, stored as the fourth Item field by getters and expected back
// unchanged from role 265.
const QString kTagsX = QStringLiteral("[{\"clr\":\"#fff\",\"tag\":\"x\"}]");

// A number of history items with ctime 1000, 1001, ...; their ids.
QList<int> insertHistory(ModelFixture& f, int count, int firstTime = 1000)
{
    // Item fields are history time, pin time and text, so an empty second field makes history-only
    // rows. Ids come back in insertion order, so ids.at(0) is the oldest and last in the history
    // list.
    QList<int> ids;
    for (int i = 0; i < count; ++i)
        ids << f.db.insert(Item {QString::number(firstTime + i), {}, QString("h%1").arg(i)});
    return ids;
}

// The empty first field keeps these rows out of the history proxy entirely. Pin times start at
// 5000, so these rows sort above any pin whose time is a small number such as 20.
QList<int> insertPinnedOnly(ModelFixture& f, int count, int firstTime = 5000)
{
    QList<int> ids;
    for (int i = 0; i < count; ++i)
        ids << f.db.insert(Item {{}, QString::number(firstTime + i), QString("p%1").arg(i)});
    return ids;
}

} // namespace

// Each test builds its own ModelFixture and runs against a ModelSettings object that init()
// creates and cleanup() destroys.
class TestProxyModel : public QObject
{
    Q_OBJECT

private:
    // User values written through setUserValue reach the models; settingsFoundLater resets this
    // pointer to run a test with no settings object at all.
    std::unique_ptr<ModelSettings> m_settings;

private Q_SLOTS:
    void init()
    {
        // Any warning a test did not announce with QTest::ignoreMessage fails it, so expected
        // warnings must be declared before the call that emits them.
        QTest::failOnWarning(QRegularExpression(".*"));
        m_settings = std::make_unique<ModelSettings>();
    }
    void cleanup() { m_settings.reset(); }

    // More rows than one fetch (256): a capture and a pin must not duplicate rows, and the
    // trimming that follows must not delete anything.
    void captureAndPinKeepRowsUnique()
    {
        // 240 history rows and 60 pin-only rows make 300 rows. After one capture there are 301
        // rows: 241 in history and 61 in pins, counting the newly pinned item.
        ModelFixture f;
        const QList<int> history = insertHistory(f, 240);
        const QList<int> pinned = insertPinnedOnly(f, 60);
        f.load();

        const int captured = f.captureText("a fresh capture");
        QVERIFY(captured > 0);
        // The pinned item keeps its history time, so it stays in the history and also appears at
        // the top of the pin list.
        f.main.pinItem(f.main.proxyIndexOfID(history.at(100)));
        QCOMPARE(f.main.proxyIndexOfID(captured), 0);
        // Pin-only rows have no history time, so the history proxy never lists them.
        QCOMPARE(f.main.proxyIndexOfID(pinned.at(0)), -1);
        QCOMPARE(f.pin.proxyIndexOfID(history.at(100)), 0);
        settle();

        // The QSet size equals the list size only if no id appears twice among the source rows.
        const QList<int> ids = f.sourceIds();
        QCOMPARE(QSet<int>(ids.begin(), ids.end()).size(), ids.size());
        QCOMPARE(ids.size(), 301);
        QCOMPARE(f.main.rowCount(), 241);
        QCOMPARE(f.pin.rowCount(), 61);
        // The table still holds all 301 rows, so the trimming that runs during settle() deleted
        // nothing at the default limit.
        QCOMPARE(f.dbCount(), 301);
        const QList<int> listed = ModelFixture::ids(f.main);
        QCOMPARE(QSet<int>(listed.begin(), listed.end()).size(), 241);
    }

    // Newest first by the list time as an integer, ties by larger id, as the SQL orders them.
    void order()
    {
        ModelFixture f;
        // Fields are history time, pin time and text. History expects d, c, b (all at 1000, larger
        // id first) then a at 999. Pins expect c, a (both at 20, larger id first) then b at 3.
        // Comparing as strings would have put "3" above "20".
        const int a = f.db.insert(Item {"999", "20", "a"});
        const int b = f.db.insert(Item {"1000", "3", "b"});
        const int c = f.db.insert(Item {"1000", "20", "c"});
        const int d = f.db.insert(Item {"1000", {}, "d"});
        f.load();
        QCOMPARE(ModelFixture::ids(f.main), QList<int>({d, c, b, a}));
        QCOMPARE(ModelFixture::ids(f.pin), QList<int>({c, a, b}));
        QList<int> sqlOrder;
        // A NULL ctime casts to NULL, which fails the > 0 test, so pin-only rows are left out just
        // as the history proxy leaves them out.
        for (const QVariant& id : f.db.column("SELECT id FROM kx_table WHERE CAST(ctime AS "
                                              "INTEGER) > 0 ORDER BY CAST(ctime AS INTEGER) "
                                              "DESC, id DESC"))
            sqlOrder << id.toInt();
        QCOMPARE(ModelFixture::ids(f.main), sqlOrder);
    }

    void trimming_data()
    {
        // Item ids follow the row order, starting at 1, so pinnedIds name items by their 1-based
        // position in this list.
        QTest::addColumn<QList<int>>("times"); // ctime of items 1, 2, ...
        QTest::addColumn<QList<int>>("pinnedIds");
        QTest::addColumn<QVariant>("limit");
        QTest::addColumn<QList<int>>("expected"); // history after one capture; 0 = the capture
        QTest::addColumn<int>("expectedRows");

        // Five items plus a capture make six rows against a limit of 5, so item 1, the oldest, is
        // deleted.
        QTest::newRow("at the limit") << QList<int> {1000, 1001, 1002, 1003, 1004} << QList<int> {}
                                      << QVariant(5) << QList<int> {0, 5, 4, 3, 2} << 5;
        // Item 1 falls out of the history but keeps its row because it is pinned. That leaves 4
        // rows: the capture and items 2, 3 and 1.
        QTest::newRow("oldest pinned stays a pin")
            << QList<int> {1000, 1001, 1002} << QList<int> {1} << QVariant(3)
            << QList<int> {0, 3, 2} << 4;
        // With all four times equal, the smallest ids count as oldest, so items 1 and 2 are the
        // ones deleted.
        QTest::newRow("ties go by id") << QList<int> {1000, 1000, 1000, 1000} << QList<int> {}
                                       << QVariant(3) << QList<int> {0, 4, 3} << 3;
        // 999 sorts below 1000 as an integer, so item 2 is the oldest and is the one dropped.
        QTest::newRow("times compare as integers")
            << QList<int> {1000, 999} << QList<int> {} << QVariant(2) << QList<int> {0, 1} << 2;
        // With a limit of 0, neither item 1 nor the capture survives. Item 2 stays only as a pin,
        // so one row is left.
        QTest::newRow("limit 0 keeps no history")
            << QList<int> {1000, 1001} << QList<int> {2} << QVariant(0) << QList<int> {} << 1;
        // "2x" falls back to the default limit, which is larger than 4 here, so nothing is
        // trimmed.
        QTest::newRow("typo counts as the default")
            << QList<int> {1000, 1001, 1002} << QList<int> {} << QVariant("2x")
            << QList<int> {0, 3, 2, 1} << 4;
        // Meant as "unlimited": counts as the default instead of dropping every copy.
        QTest::newRow("negative counts as the default")
            << QList<int> {1000, 1001, 1002} << QList<int> {} << QVariant(-1)
            << QList<int> {0, 3, 2, 1} << 4;
    }
    void trimming()
    {
        QFETCH(QList<int>, times);
        QFETCH(QList<int>, pinnedIds);
        QFETCH(QVariant, limit);
        QFETCH(QList<int>, expected);
        QFETCH(int, expectedRows);

        m_settings->setUserValue("list_item_max_count", limit);
        // These warnings come later, while the fixture loads and captures, so they must be
        // announced here. "2x".toInt() gives 0, so the negative branch below matches only the -1
        // row.
        if (limit.toString() == "2x")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not an integer, default used"));
        if (limit.toInt() < 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("negative, default used"));
        ModelFixture f;
        for (int i = 0; i < times.size(); ++i) {
            // Pinned items get a fixed pin time of 7000 and keep their history time, so they
            // appear in both lists.
            const bool pinned = pinnedIds.contains(i + 1);
            f.db.insert(Item {QString::number(times.at(i)), pinned ? QVariant("7000") : QVariant(),
                              QString("t%1").arg(i)});
        }
        f.load();
        const int captured = f.captureText("capture");
        settle();

        // The table writes 0 for the capture because its id is only known after captureText
        // returns.
        for (int& id : expected) {
            if (id == 0)
                id = captured;
        }
        QCOMPARE(ModelFixture::ids(f.main), expected);
        QCOMPARE(f.dbCount(), expectedRows);
        // Every pinned item is still listed as a pin, even when trimming removed it from the
        // history.
        for (int id : pinnedIds)
            QVERIFY(f.pin.proxyIndexOfID(id) >= 0);
    }

    // With a search active, trimming counts the matching rows and drops the oldest of them.
    void trimmingWithSearch()
    {
        // "APPLE" matches apple1, apple2 and "Apple three" regardless of case. The capture makes
        // four matches against a limit of 3, so apple1, the oldest match, is deleted. Pear is
        // older than apple2 but is kept, because it does not match.
        m_settings->setUserValue("list_item_max_count", 3);
        ModelFixture f;
        const int apple1 = f.db.insert(Item {"1000", {}, "apple one"});
        const int pear = f.db.insert(Item {"1001", {}, "pear"});
        const int apple2 = f.db.insert(Item {"1002", {}, "apple two"});
        const int apple3 = f.db.insert(Item {"1003", {}, "Apple three"});
        f.load();
        f.main.setFilterRegExpWithTag("APPLE", "", "");
        const int captured = f.captureText("apple four");
        settle();
        QCOMPARE(ModelFixture::ids(f.main), QList<int>({captured, apple3, apple2}));
        QCOMPARE(f.dbCount(QString("id = %1").arg(apple1)), 0);
        QCOMPARE(f.dbCount(QString("id = %1").arg(pear)), 1);
    }

    // A lower history limit trims at once; a lower pin limit removes no pin.
    void limitChanges()
    {
        ModelFixture f;
        insertHistory(f, 6);
        insertPinnedOnly(f, 4);
        f.load();

        // Lowering the limit cuts the visible history to 2 rows at once. All 6 rows stay in the
        // table until a later trim runs.
        m_settings->setUserValue("list_item_max_count", 2);
        QCOMPARE(f.main.rowCount(), 2);
        QCOMPARE(f.dbCount(), 6);

        // The pin limit change only logs this warning. The four existing pins remain even though
        // the new limit is 1.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("onRowCountChanged does nothing"));
        m_settings->setUserValue("list_item_max_count_pin", 1);
        QCOMPARE(f.pin.rowCount(), 4);
        QCOMPARE(f.main.rowCount(), 2);
    }

    // Models made before the application's settings exist use them once they do.
    void settingsFoundLater()
    {
        // With no settings object when the fixture is built, main.settings() reports nullptr.
        m_settings.reset();
        ModelFixture f;
        insertHistory(f, 4);
        f.load();
        QCOMPARE(f.main.settings(), nullptr);

        m_settings = std::make_unique<ModelSettings>();
        m_settings->setUserValue("list_item_max_count", 2);
        // After the capture and settle(), the model is using the settings created afterwards. The
        // limit of 2 has taken effect, and later changes such as the limit of 1 apply right away.
        f.captureText("capture");
        settle();
        QCOMPARE(f.main.settings(), m_settings->ini());
        QCOMPARE(f.main.rowCount(), 2);
        m_settings->setUserValue("list_item_max_count", 1);
        QCOMPARE(f.main.rowCount(), 1);
    }

    void pinLimitShowsToast_data()
    {
        QTest::addColumn<QVariant>("limit");
        QTest::addColumn<int>("pins");
        QTest::addColumn<QString>("toast");
        // Each row fills the pin list exactly to its limit before the pin attempt. The invalid and
        // the negative limit both fall back to 99.
        QTest::newRow("set") << QVariant(2) << 2 << "You may only pin 2 items.";
        QTest::newRow("default") << QVariant() << 99 << "You may only pin 99 items.";
        QTest::newRow("negative") << QVariant(-1) << 99 << "You may only pin 99 items.";
    }
    void pinLimitShowsToast()
    {
        QFETCH(QVariant, limit);
        QFETCH(int, pins);
        QFETCH(QString, toast);
        if (limit.isValid())
            m_settings->setUserValue("list_item_max_count_pin", limit);
        if (limit.toInt() < 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("negative, default used"));
        ModelFixture f;
        const int item = f.db.insert(Item {"1000", {}, "to pin"});
        insertPinnedOnly(f, pins);
        f.load();
        // The signal carries a QObject pointer (null here) and the toast text.
        QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);

        f.main.pinItem(f.main.proxyIndexOfID(item));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.at(0).at(0).value<QObject*>(), nullptr);
        QCOMPARE(toasts.at(0).at(1).toString(), toast);
        QCOMPARE(f.pin.rowCount(), pins);
        // Pinning was refused, so pin_num stays -1 and pin_num_ctime stays NULL.
        QCOMPARE(f.dbValue(item, "pin_num").toInt(), -1);
        QVERIFY(f.dbValue(item, "pin_num_ctime").isNull());

        // Below the limit it pins; pinning again from the history unpins, and the item stays.
        f.db.exec("DELETE FROM kx_table WHERE ctime IS NULL");
        f.main.pinItem(f.main.proxyIndexOfID(item));
        QCOMPARE(f.pin.proxyIndexOfID(item), 0);
        // pin_num is 0 for a pinned row and -1 for an unpinned one; pin_num_ctime records when the
        // pin was made.
        QCOMPARE(f.dbValue(item, "pin_num").toInt(), 0);
        QVERIFY(f.dbValue(item, "pin_num_ctime").toLongLong() > 0);
        QCOMPARE(f.main.getPinNum(f.main.proxyIndexOfID(item)), 0);

        // Calling pinItem again from the history on a pinned item unpins it. The item stays in the
        // history because it still has a history time, and no second toast is shown.
        f.main.pinItem(f.main.proxyIndexOfID(item));
        QCOMPARE(f.pin.proxyIndexOfID(item), -1);
        QCOMPARE(f.main.proxyIndexOfID(item), 0);
        QCOMPARE(f.dbValue(item, "pin_num").toInt(), -1);
        QVERIFY(f.dbValue(item, "pin_num_ctime").isNull());
        QCOMPARE(toasts.size(), 1);
    }

    void rmItem_data()
    {
        QTest::addColumn<bool>("fromPin");
        QTest::addColumn<bool>("inHistory");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("kept");
        // kept is true exactly when the item also belongs to the other list, so removing it from
        // one list must not delete its row.
        QTest::newRow("history only") << false << true << false << false;
        QTest::newRow("history, also pinned") << false << true << true << true;
        QTest::newRow("pin only") << true << false << true << false;
        QTest::newRow("pin, also in history") << true << true << true << true;
    }
    void rmItem()
    {
        QFETCH(bool, fromPin);
        QFETCH(bool, inHistory);
        QFETCH(bool, pinned);
        QFETCH(bool, kept);
        ModelFixture f;
        // The other item is in both lists with time 900, older than the item at 1000. It is row 0
        // once the item is gone, and row 1 in the other list while the item is still there.
        const int other = f.db.insert(Item {"900", "900", "other"});
        const int item = f.db.insert(Item {inHistory ? QVariant("1000") : QVariant(),
                                           pinned ? QVariant("1000") : QVariant(), "item"});
        f.load();
        ProxyModel& list = fromPin ? static_cast<ProxyModel&>(f.pin) : f.main;
        ProxyModel& otherList = fromPin ? f.main : static_cast<ProxyModel&>(f.pin);

        QVERIFY(list.rmItem(list.proxyIndexOfID(item)));
        QCOMPARE(list.proxyIndexOfID(item), -1);
        QCOMPARE(otherList.proxyIndexOfID(item) >= 0, kept);
        QCOMPARE(f.dbCount(QString("id = %1").arg(item)), kept ? 1 : 0);
        // The source asks for a reload only when a table row was actually deleted.
        QCOMPARE(f.source.needsReload(), !kept);
        QCOMPARE(list.proxyIndexOfID(other), 0);
        QCOMPARE(otherList.proxyIndexOfID(other), kept ? 1 : 0);

        // Out-of-range rows, past the end or negative, return false and delete nothing, as the
        // count below confirms.
        QVERIFY(!list.rmItem(5));
        QVERIFY(!list.rmItem(-1));
        QCOMPARE(f.dbCount(), kept ? 2 : 1);
    }

    // Clearing a list ignores the search text; items still in the other list stay there.
    void rmAllItems_data()
    {
        QTest::addColumn<bool>("fromPin");
        QTest::newRow("history") << false;
        QTest::newRow("pins") << true;
    }
    // The data makes 7 rows: 3 history-only, 2 in both lists and 2 pin-only. Clearing the pins
    // deletes the 2 pin-only rows, leaving 5. Clearing the history deletes the 3 history-only
    // rows, leaving 4.
    void rmAllItems()
    {
        QFETCH(bool, fromPin);
        ModelFixture f;
        insertHistory(f, 3);
        const int both1 = f.db.insert(Item {"2000", "2000", "both"});
        const int both2 = f.db.insert(Item {"2001", "2001", "both"});
        insertPinnedOnly(f, 2);
        f.load();
        // "zzz" matches nothing, yet rmAllItems still clears every row of its list.
        f.main.setFilterRegExpWithTag("zzz", "", "");
        f.pin.setFilterRegExpWithTag("zzz", "", "");
        ProxyModel& list = fromPin ? static_cast<ProxyModel&>(f.pin) : f.main;

        QVERIFY(list.rmAllItems());
        // The source is updated in place: no reload is pending and its row count already matches
        // the table.
        QVERIFY(!f.source.needsReload());
        QCOMPARE(f.source.rowCount(), f.dbCount());
        f.main.setFilterRegExpWithTag("", "", "");
        f.pin.setFilterRegExpWithTag("", "", "");
        if (fromPin) {
            QCOMPARE(f.pin.rowCount(), 0);
            QCOMPARE(f.main.rowCount(), 5);
            QCOMPARE(f.dbCount(), 5);
            QCOMPARE(f.main.getPinNum(f.main.proxyIndexOfID(both1)), -1);
        } else {
            QCOMPARE(f.main.rowCount(), 0);
            // The two pin-only rows have pin times 5000 and 5001, so they come first. The
            // surviving shared items follow in the order 2001, then 2000.
            QCOMPARE(ModelFixture::ids(f.pin).mid(2), QList<int>({both2, both1}));
            QCOMPARE(f.dbCount(), 4);
        }
        // rmAllItems must not leave an override cursor set on the application.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // The item goes on the clipboard marked as Nestrel's own and moves to the top; a pin that
    // had left the history comes back to it and stays pinned.
    void activateItem()
    {
        ModelFixture f;
        f.load();
        const int older = f.captureText("older text");
        const int newer = f.captureText("newer text");
        const int pinOnly = f.captureText("pinned text");
        // After pinning and then removing it from the history, pinOnly exists only in the pin
        // list.
        f.main.pinItem(f.main.proxyIndexOfID(pinOnly));
        QVERIFY(f.main.rmItem(f.main.proxyIndexOfID(pinOnly)));
        QCOMPARE(ModelFixture::ids(f.main), QList<int>({newer, older}));

        // Activating a row puts its text on the clipboard and moves it to the top of the history.
        // The clipboard's own data carries FilterMark set to "true", and takeRoll2Top reports true
        // once.
        f.main.activateItem(f.main.proxyIndexOfID(older));
        QCOMPARE(ModelFixture::ids(f.main), QList<int>({older, newer}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("older text"));
        QPointer<QMimeData> own = Clipboard::Instance()->ownData();
        QVERIFY(own);
        QCOMPARE(own->property(Clipboard::FilterMark).toString(), QString("true"));
        QVERIFY(Clipboard::Instance()->takeRoll2Top());

        // Activating a pin-only item brings it back to the top of the history while it stays first
        // among the pins.
        f.pin.activateItem(f.pin.proxyIndexOfID(pinOnly));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("pinned text"));
        QCOMPARE(f.main.proxyIndexOfID(pinOnly), 0);
        QCOMPARE(f.pin.proxyIndexOfID(pinOnly), 0);

        // Rows -1 and 17 are out of range, so nothing is activated and the row count stays 3.
        f.main.activateItem(-1);
        f.main.activateItem(17);
        QCOMPARE(f.main.rowCount(), 3);
    }

    void getters()
    {
        ModelFixture f;
        const int a = f.db.insert(Item {"1000", {}, "Alpha text", kTagsX});
        const int b = f.db.insert(Item {"1001", "1001", "beta"});
        const int pinOnly = f.db.insert(Item {{}, "1002", "gamma"});
        f.load();

        // The role numbers count up from Qt::UserRole (256). Role 263, used below for the
        // selection, is answered by data() but is not listed among these names.
        QCOMPARE(f.main.roleNames(),
                 (QHash<int, QByteArray> {{257, "rn_plain"},
                                          {258, "rn_type"},
                                          {259, "rn_md5"},
                                          {261, "rn_pin_num"},
                                          {264, "rn_id"},
                                          {265, "rn_tags"}}));
        const int row = f.main.proxyIndexOfID(a);
        const QModelIndex index = f.main.index(row, 0);
        QCOMPARE(f.main.data(index, 257).toString(), QString("Alpha text"));
        QCOMPARE(f.main.data(index, 258).toInt(), 5);
        // The md5 role returns the fixture's hash form of the text.
        QCOMPARE(f.main.data(index, 259).toString(), QString("md5-of-Alpha text"));
        QCOMPARE(f.main.data(index, 261).toInt(), -1);
        QCOMPARE(f.main.data(index, 264).toInt(), a);
        QCOMPARE(f.main.data(index, 265).toString(), kTagsX);
        QCOMPARE(f.main.getPinNum(f.main.proxyIndexOfID(b)), 0);
        QCOMPARE(f.main.proxyIndexOfID(pinOnly), -1);
        QCOMPARE(f.main.proxyIndexOfID(12345), -1);
        // Row 7 is out of range, so the getters return -1, an empty string and an invalid
        // QVariant.
        QCOMPARE(f.main.getID(7), -1);
        QCOMPARE(f.main.getMd5(7), QString());
        QCOMPARE(f.main.getVal(7), QVariant());

        // The selection is written to the table's selection column and read back through role 263
        // and getSelection.
        f.main.updateSelection(a, "selected part");
        QCOMPARE(f.dbValue(a, "selection").toString(), QString("selected part"));
        QCOMPARE(f.main.data(f.main.index(f.main.proxyIndexOfID(a), 0), 263).toString(),
                 QString("selected part"));
        QCOMPARE(f.main.getSelection(f.main.proxyIndexOfID(a)), QString("selected part"));
        // An unknown id is ignored, without a warning that would fail the test.
        f.main.updateSelection(12345, "nowhere");
    }

    // The search matches plain_text ignoring case, and only its length reaches the log.
    void search()
    {
        ModelFixture f;
        const int a = f.db.insert(Item {"1000", "1000", "Alpha text"});
        f.db.insert(Item {"1001", "1001", "beta"});
        f.load();
        // The debug line carries the length of the search text (4 for "ALPH", 3 for "pha"), never
        // the text itself. The log prefix differs between the history list and the pin list.
        QTest::ignoreMessage(QtDebugMsg, "[m_main] 4 \"\" \"\"");
        f.main.setFilterRegExpWithTag("ALPH", "", "");
        QCOMPARE(ModelFixture::ids(f.main), QList<int>({a}));
        QTest::ignoreMessage(QtDebugMsg, "[m_pin] update filter 3 \"\" \"\"");
        f.pin.setFilterRegExpWithTag("pha", "", "");
        QCOMPARE(ModelFixture::ids(f.pin), QList<int>({a}));
    }

    void itemHeight_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("urls");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("expected");
        // Type numbers follow the row names: 1 URLs, 2 rich text, 3 image, 4 colour, 5 text. Three
        // URLs give 84. Twenty URLs stop at 150, the default image height. Raising the image
        // height to 600 lets twenty URLs reach 475.
        QTest::newRow("3 urls") << 1 << 3 << QString() << 0 << 84.0;
        QTest::newRow("20 urls, capped") << 1 << 20 << QString() << 0 << 150.0;
        QTest::newRow("20 urls, taller images")
            << 1 << 20 << "list_item_height_variant_image" << 600 << 475.0;
        QTest::newRow("image") << 3 << 0 << QString() << 0 << 150.0;
        QTest::newRow("image, set") << 3 << 0 << "list_item_height_variant_image" << 200 << 200.0;
        QTest::newRow("colour") << 4 << 0 << QString() << 0 << 50.0;
        QTest::newRow("colour, set") << 4 << 0 << "list_item_height_variant_color" << 40 << 40.0;
        QTest::newRow("text") << 5 << 0 << QString() << 0 << 70.0;
        QTest::newRow("text, set") << 5 << 0 << "list_item_height_variant_text" << 90 << 90.0;
        QTest::newRow("rich text") << 2 << 0 << QString() << 0 << 70.0;
    }
    void itemHeight()
    {
        QFETCH(int, type);
        QFETCH(int, urls);
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(double, expected);
        ModelFixture f;
        f.load();
        QMimeData mime;
        if (urls > 0) {
            QList<QUrl> list;
            for (int i = 0; i < urls; ++i)
                list << QUrl::fromLocalFile(QString("/tmp/file%1.txt").arg(i));
            mime.setUrls(list);
        } else {
            mime.setText("text");
        }
        const int id = f.capture(mime);
        // Changing a height setting must emit exactly one layoutChanged so that views lay their
        // rows out again.
        QSignalSpy relayout(&f.main, &QAbstractItemModel::layoutChanged);
        if (!key.isEmpty()) {
            m_settings->setUserValue(key, value);
            QCOMPARE(relayout.size(), 1);
        }
        const int row = f.main.proxyIndexOfID(id);
        QCOMPARE(f.main.getItemHeight(type, id, row), expected);
        // A URL capture's value reads back as a list holding every URL that was captured.
        if (urls > 0)
            QCOMPARE(f.main.getVal(row).value<QList<QUrl>>().size(), urls);
    }

    void navigation_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("expected");
        // a is the current row and b is the page size for the page rows. next and prev return -1
        // past either end, and start and end return -1 on an empty list. A page move clamps to 0
        // or 9: 2 - 5 gives 0 and 8 + 5 gives 9. A negative page size goes to the first row for
        // page up and to the last row for page down.
        QTest::newRow("next") << 10 << "next" << 3 << 0 << 4;
        QTest::newRow("next at end") << 10 << "next" << 9 << 0 << -1;
        QTest::newRow("prev") << 10 << "prev" << 3 << 0 << 2;
        QTest::newRow("prev at start") << 10 << "prev" << 0 << 0 << -1;
        QTest::newRow("start") << 10 << "start" << 0 << 0 << 0;
        QTest::newRow("end") << 10 << "end" << 0 << 0 << 9;
        QTest::newRow("start, empty") << 0 << "start" << 0 << 0 << -1;
        QTest::newRow("end, empty") << 0 << "end" << 0 << 0 << -1;
        QTest::newRow("page up") << 10 << "pageUp" << 7 << 5 << 2;
        QTest::newRow("page up past start") << 10 << "pageUp" << 2 << 5 << 0;
        QTest::newRow("page up, negative") << 10 << "pageUp" << 2 << -1 << 0;
        QTest::newRow("page down") << 10 << "pageDown" << 3 << 2 << 5;
        QTest::newRow("page down past end") << 10 << "pageDown" << 8 << 5 << 9;
        QTest::newRow("page down, negative") << 10 << "pageDown" << 3 << -1 << 9;
    }
    void navigation()
    {
        QFETCH(int, rows);
        QFETCH(QString, call);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, expected);
        ModelFixture f;
        insertHistory(f, rows);
        f.load();
        const ProxyModel& m = f.main;
        const int got = call == "next" ? m.getNextVisibleRow(a)
            : call == "prev"           ? m.getPrevVisibleRow(a)
            : call == "start"          ? m.getVisibleStart()
            : call == "end"            ? m.getVisibleEnd()
            : call == "pageUp"         ? m.getPreviousPage(a, b)
                                       : m.getNextPage(a, b);
        QCOMPARE(got, expected);
    }

    // Both proxies keep the model contract through reloads, filters and every kind of edit.
    void modelContract()
    {
        ModelFixture f;
        // The testers are attached before any rows are loaded, so every signal from the first load
        // onward is checked against the model contract.
        QAbstractItemModelTester sourceTester(&f.source);
        QAbstractItemModelTester mainTester(&f.main);
        QAbstractItemModelTester pinTester(&f.pin);
        const QList<int> history = insertHistory(f, 20);
        insertPinnedOnly(f, 5);
        f.load();

        const int captured = f.captureText("captured");
        f.main.pinItem(f.main.proxyIndexOfID(captured));
        f.main.pinItem(f.main.proxyIndexOfID(history.at(3)));
        f.main.activateItem(f.main.proxyIndexOfID(history.at(0)));
        f.main.rmItem(f.main.proxyIndexOfID(history.at(5)));
        f.pin.rmItem(0);
        // The tag is added with an upper-case colour and found by filter and by rmTagFromAll with
        // a lower-case one. rmTagFromAll returns 1, the number of items that carried the tag.
        f.pin.addTag(0, "#D32F2F", "tag");
        f.pin.setFilterRegExpWithTag("", "tag", "#d32f2f");
        f.main.setFilterRegExpWithTag("h1", "", "");
        f.main.updateSelection(history.at(1), "sel");
        // The reload happens while both proxies have filters set, so they must rebuild their
        // filtered rows from the new source.
        f.source.reload();
        f.main.setFilterRegExpWithTag("", "", "");
        f.pin.setFilterRegExpWithTag("", "", "");
        QCOMPARE(f.pin.rmTagFromAll("#d32f2f", "tag"), 1);
        m_settings->setUserValue("list_item_max_count", 10);
        settle();
        // With the limit at 10, trimming after settle() leaves exactly 10 history rows.
        QCOMPARE(f.main.rowCount(), 10);
        f.main.rmAllItems();
        f.pin.rmAllItems();
        // Clearing the history and then the pins removes every row, including the items that were
        // in both lists.
        QCOMPARE(f.source.rowCount(), 0);
    }
};

// QTEST_MAIN creates the application object that the clipboard and cursor checks rely on, then
// runs each slot as a test.
QTEST_MAIN(TestProxyModel)
#include "tst_proxymodel.moc"
