/*
 * Tests the two paged list models, history and pins, over a bulk-filled item database. The loaded
 * window is checked as it grows, steps and centres on reads, page calls and id lookups without
 * resetting the model, and the rows read while unloaded are announced later. Other tests cover the
 * roles, the placeholder row, the direct-paste slots, the actions that become request signals, and
 * the values read from an item. They also cover tag filtering with its raw scan offset, edits
 * refused while another connection holds the write lock, text drops against the pin limit, and
 * logs that must not carry search text or md5 keys. Lists builds the database and reloads both
 * models; drain then lets their queued steps run.
 */
#include "bulkitems.h"
#include "data/blobcodec.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "inihelper.h"
#include "itemdbfixture.h"
#include "model/compat4db.h"
#include "model/pagedclipboardmodel.h"
#include "model/pagedpinmodel.h"
#include "model/sourcemodel.h"
#include "qmlhelper.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// A database with count history items (and pinned ones) and both paged models on it.
struct Lists
{
    // The history block is inserted before the pin block, so every pin id is above every history
    // id; a first id stays -1 when its count is zero.
    explicit Lists(int history = 0, int pins = 0, std::function<QString(int)> pinTags = {})
    {
        if (history > 0)
            firstHistoryId = insertBulk(fixture, {history, true, false});
        if (pins > 0)
            firstPinId = insertBulk(fixture, {pins, false, true, pinTags});
        main.setRepository(&repo);
        pin.setRepository(&repo);
        // Both models read their counts and first window on reload, so this comes after
        // setRepository.
        main.reload();
        pin.reload();
    }
    // Id of the item at data row r of a list made by one bulk insert of n items.
    static int idAt(int firstId, int n, int r) { return firstId + n - 1 - r; }

    // Declared first so that fixture.db exists when repo is built from it; destruction runs the
    // other way, so the models go before the repository and the database.
    ItemDbFixture fixture;
    ClipboardRepository repo {fixture.db};
    PagedClipboardModel main;
    PagedPinModel pin;
    int firstHistoryId = -1;
    int firstPinId = -1;
};

// Runs the zero-delay steps the models queued (loads, prefetches, announcements).
void drain()
{
    // Five turns, so a step queued by an earlier turn, such as a load that queues an announcement,
    // still runs.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QVariant cell(const QAbstractItemModel& model, int row, int role)
{
    return model.data(model.index(row, 0), role);
}

// The loaded window as [start, end): a row r is loaded when start <= r < end.
QPair<int, int> window(const PagedModelBase& model)
{
    return {model.loadedWindowStart(), model.loadedWindowEnd()};
}

// Every message logged while the object lives.
struct LoggedLines
{
    // The previous handler is kept and put back in the destructor. keep must be a plain function
    // to serve as a handler, which is why it and text are static.
    LoggedLines() { previous = qInstallMessageHandler(&LoggedLines::keep); }
    ~LoggedLines() { qInstallMessageHandler(previous); }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& msg) { text += msg; }
    static inline QString text;
    QtMessageHandler previous;
};

} // namespace

class TestPagedModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rolesAndRoleNames_data();
    void rolesAndRoleNames();
    void modelTesterSilent();
    void windowMoves_data();
    void windowMoves();
    void windowMoveIsNoReset();
    void prefetchFollowsTravel();
    void smallWindowNeverPrefetches();
    void proxyIndexOfIdMovesWindow();
    void directPasteSlots();
    void placeholderRow();
    void placeholderText();
    void actionsEmitRequests();
    void fullValues_data();
    void fullValues();
    void updateSelectionUpdatesLoadedRecord();
    void tagEditsRefreshLoadedRecord();
    void tagEditsAndDropsWhileLocked();
    void tagScanOffsets();
    void tagFilteredWindows();
    void emptyPinList();
    void textDrops_data();
    void textDrops();
    void logsCarryNoKeyOrSearchText();
};

void TestPagedModels::initTestCase()
{
    // Settings paths used by the models depend on these names, so they are set before any test
    // builds a model.
    QCoreApplication::setOrganizationName("Maelor");
    QCoreApplication::setApplicationName("Nestrel");
}

void TestPagedModels::rolesAndRoleNames_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QVariant>("expected"); // for the item at row 0

    // Each role number is paired with the name roleNames must give it and the value expected for
    // row 0. Roles 260, 262 and DisplayRole have no name and give an invalid value.
    QTest::newRow("plain") << 257 << QByteArray("rn_plain") << QVariant("newest");
    QTest::newRow("type") << 258 << QByteArray("rn_type") << QVariant(5);
    QTest::newRow("md5") << 259 << QByteArray("rn_md5") << QVariant("md5-of-newest");
    QTest::newRow("pin_num") << 261 << QByteArray("rn_pin_num") << QVariant(0);
    QTest::newRow("select") << 263 << QByteArray("rn_select") << QVariant("");
    QTest::newRow("id") << 264 << QByteArray("rn_id") << QVariant(42);
    QTest::newRow("tags") << 265 << QByteArray("rn_tags") << QVariant(tagJson("t"));
    QTest::newRow("260 unused") << 260 << QByteArray() << QVariant();
    QTest::newRow("262 unused") << 262 << QByteArray() << QVariant();
    QTest::newRow("display") << int(Qt::DisplayRole) << QByteArray() << QVariant();
}

void TestPagedModels::rolesAndRoleNames()
{
    QFETCH(int, role);
    QFETCH(QByteArray, name);
    QFETCH(QVariant, expected);

    // Three bulk history items plus one more, inserted directly with id 42 and text "newest". Both
    // models expect it at row 0, and the three bulk items follow it.
    Lists lists(3, 0);
    lists.fixture.insert({"1800000000000", "1800000000000", "newest", tagJson("t"), 42});
    lists.main.reload();
    lists.pin.reload();

    for (PagedModelBase* model :
         {static_cast<PagedModelBase*>(&lists.main), static_cast<PagedModelBase*>(&lists.pin)}) {
        // Seven named roles: 257, 258, 259, 261, 263, 264 and 265.
        QCOMPARE(model->roleNames().size(), 7);
        QCOMPARE(model->roleNames().value(role), name);
        const QVariant value = cell(*model, 0, role);
        QCOMPARE(value, expected);
        // The type is compared as well, so a 5 delivered as a string would fail even though
        // QVariant compares it equal.
        if (expected.isValid())
            QCOMPARE(value.typeId(), expected.typeId());
    }
    QCOMPARE(lists.main.getID(0), 42);
    QCOMPARE(lists.main.getID(3), lists.firstHistoryId);
    // Four rows (three bulk items plus id 42), so row 4 and row -1 both fall outside and give -1.
    QCOMPARE(lists.main.getID(4), -1); // past the end
    QCOMPARE(lists.main.getID(-1), -1);
    QCOMPARE(lists.pin.getID(0), 42);
    QCOMPARE(lists.main.getPinNum(1), -1);
    QCOMPARE(lists.main.getType(0), 5);
}

void TestPagedModels::modelTesterSilent()
{
    // Every third pin is tagged red: k = 0, 3, …, 999 gives 334 matches, the count checked further
    // down.
    Lists lists(1000, 1000, [](int k) { return k % 3 == 0 ? tagJson("red") : QString(); });
    // Set to QtTest reporting mode, the tester turns any model contract violation during the calls
    // below into a test failure, which currentTestFailed picks up.
    QAbstractItemModelTester mainTester(&lists.main,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester pinTester(&lists.pin,
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);

    for (PagedModelBase* model :
         {static_cast<PagedModelBase*>(&lists.main), static_cast<PagedModelBase*>(&lists.pin)}) {
        model->reload();
        model->loadNextPage();
        model->loadNextPage();
        model->loadPrevPage();
        model->jumpTo(900);
        model->jumpTo(10);
        cell(*model, 500, 264);
        drain();
        model->proxyIndexOfID(lists.firstHistoryId + 10);
        model->setFilterRegExpWithTag("item", QString(), QString());
        model->setFilterRegExpWithTag("no such text", QString(), QString());
        model->setFilterRegExpWithTag(QString(), QString(), QString());
        QVERIFY(!QTest::currentTestFailed());
    }

    // A second placeholder replaces the first rather than adding a row.
    lists.main.setPlaceholder(QDateTime::currentDateTime(), "app");
    lists.main.setPlaceholder(QDateTime::currentDateTime(), "app");
    cell(lists.main, 300, 264);
    drain();
    lists.main.reload();
    lists.main.clearPlaceholder();

    lists.pin.setFilterRegExpWithTag(QString(), "red", QString());
    QCOMPARE(lists.pin.getTotalCount(), 334);
    lists.pin.loadNextPage();
    lists.pin.jumpTo(300);
    cell(lists.pin, 10, 264);
    drain();
    lists.pin.setFilterRegExpWithTag(QString(), QString(), "#d32f2f");
    // A tag nothing carries leaves no rows.
    lists.pin.setFilterRegExpWithTag(QString(), "nothing", QString());
    QCOMPARE(lists.pin.rowCount(), 0);
}

// Window states reached by page steps, then the window after a read of one row and the event
// loop. Rows are data rows of a 1000-item history.
void TestPagedModels::windowMoves_data()
{
    QTest::addColumn<int>("nextPages");
    QTest::addColumn<int>("readRow");
    QTest::addColumn<int>("start"); // window after the read
    QTest::addColumn<int>("end");

    // The first page holds 80 rows; the row after it extends the window instead of skipping
    // past the rows the view shows.
    QTest::newRow("after the first page") << 0 << 80 << 0 << 160;
    // One next page grows the first window to [0, 160), so row 160 lies just past it and moves the
    // window one 80-row step to [80, 240).
    QTest::newRow("after a full window") << 1 << 160 << 80 << 240;
    // Two next pages reach [80, 240); row 79, just before it, steps the window back to [0, 160).
    QTest::newRow("before the window") << 2 << 79 << 0 << 160;
    // A far row is reached in one move, centred.
    QTest::newRow("far after") << 1 << 900 << 820 << 980;
    // Centring on 990 would run past the 1000 rows, so the window is pinned to the end and keeps
    // its 160 rows: [840, 1000).
    QTest::newRow("near the end") << 1 << 990 << 840 << 1000;
    // After eight next pages row 100 is far behind, so the window centres on it: 100 - 80 = 20 to
    // 100 + 80 = 180.
    QTest::newRow("far before") << 8 << 100 << 20 << 180;
    // Row 100 is already inside [0, 160), so the window stays.
    QTest::newRow("inside") << 1 << 100 << 0 << 160;
}

void TestPagedModels::windowMoves()
{
    QFETCH(int, nextPages);
    QFETCH(int, readRow);
    QFETCH(int, start);
    QFETCH(int, end);

    Lists lists(1000, 1000);
    for (PagedModelBase* model :
         {static_cast<PagedModelBase*>(&lists.main), static_cast<PagedModelBase*>(&lists.pin)}) {
        // Each model starts with one 80-row page loaded.
        QCOMPARE(window(*model), qMakePair(0, 80));
        for (int i = 0; i < nextPages; ++i)
            model->loadNextPage();
        drain();
        // Worked out before the read, because an unloaded read may move the window.
        const bool loaded
            = readRow >= model->loadedWindowStart() && readRow < model->loadedWindowEnd();
        // An unloaded row gives an invalid value and getID -1 until the event loop has run the
        // move.
        const QVariant id = cell(*model, readRow, 264);
        QCOMPARE(id.isValid(), loaded);
        if (!loaded)
            QCOMPARE(model->getID(readRow), -1);
        drain();
        QCOMPARE(window(*model), qMakePair(start, end));
        // Row r of a 1000-item bulk list holds id firstId + 999 - r.
        QCOMPARE(
            model->getID(readRow),
            Lists::idAt(model->isPin() ? lists.firstPinId : lists.firstHistoryId, 1000, readRow));
    }
}

// Moving the window keeps the model: no reset (a reset sends a view back to its first row);
// the rows that were read while unloaded are announced once they are loaded.
void TestPagedModels::windowMoveIsNoReset()
{
    // Odd k are tagged, so half the pins match the tag filter used at the end.
    Lists lists(1000, 1000, [](int k) { return k % 2 ? tagJson("red") : QString(); });
    for (PagedModelBase* model :
         {static_cast<PagedModelBase*>(&lists.main), static_cast<PagedModelBase*>(&lists.pin)}) {
        QSignalSpy resets(model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        QSignalSpy moves(model, &PagedModelBase::windowChanged);

        model->loadNextPage();
        model->jumpTo(700);
        model->loadPrevPage();
        model->proxyIndexOfID(lists.firstHistoryId + 5);
        // Rows 500 and 503 are read while outside the window, so the move after them must announce
        // them.
        QVERIFY(cell(*model, 500, 264).isValid() == false);
        QVERIFY(cell(*model, 503, 264).isValid() == false);
        drain();
        QCOMPARE(resets.count(), 0);
        QVERIFY(moves.count() > 0);
        // A single dataChanged covers the rows read while unloaded, from 500 to 503.
        QCOMPARE(changes.count(), 1);
        const QModelIndex first = changes.at(0).at(0).toModelIndex();
        const QModelIndex last = changes.at(0).at(1).toModelIndex();
        QCOMPARE(first.row(), 500);
        QCOMPARE(last.row(), 503);
        QVERIFY(cell(*model, 500, 264).isValid());
        QVERIFY(cell(*model, 503, 264).isValid());

        // Only a reload (new count, new filter) starts the view over.
        model->reload();
        // The reload emits exactly one reset, the first one this spy has seen.
        QCOMPARE(resets.count(), 1);
    }
    lists.pin.setFilterRegExpWithTag(QString(), "red", QString());
    QSignalSpy resets(&lists.pin, &QAbstractItemModel::modelAboutToBeReset);
    // Under the filter, row 400 of the 500 matches lies outside the first window; loading it takes
    // a move, not a reset.
    QVERIFY(!cell(lists.pin, 400, 264).isValid());
    drain();
    QVERIFY(cell(lists.pin, 400, 264).isValid());
    QCOMPARE(resets.count(), 0);
}

// Reading near an edge moves the window that way by a page step that keeps the read rows.
void TestPagedModels::prefetchFollowsTravel()
{
    // The first window is [0, 80). Reads of rows 40 to 60 ahead of its middle grow it to [0, 160)
    // without dropping those rows.
    Lists lists(1000, 0);
    PagedClipboardModel& model = lists.main;

    // Scrolling down from the first page: the window grows ahead and keeps the shown rows.
    for (int row = 40; row <= 60; ++row)
        cell(model, row, 264);
    drain();
    QCOMPARE(window(model), qMakePair(0, 160));
    for (int row = 40; row <= 60; ++row)
        QVERIFY(cell(model, row, 264).isValid());

    // Forward to the window's end: one page step ahead.
    for (int row = 130; row <= 140; ++row)
        cell(model, row, 264);
    drain();
    // Rows 130 to 140 are near the end of [0, 160), so the window steps 80 rows ahead.
    QCOMPARE(window(model), qMakePair(80, 240));

    // Travelling back up near its upper edge moves it back.
    for (int row = 110; row >= 99; --row)
        cell(model, row, 264);
    drain();
    // Reading back towards the start of [80, 240) steps it 80 rows back.
    QCOMPARE(window(model), qMakePair(0, 160));
}

void TestPagedModels::smallWindowNeverPrefetches()
{
    // All 19 rows fit in the first 80-row window, so no read leaves it and windowChanged never
    // fires.
    Lists lists(19, 19);
    for (PagedModelBase* model :
         {static_cast<PagedModelBase*>(&lists.main), static_cast<PagedModelBase*>(&lists.pin)}) {
        QSignalSpy moves(model, &PagedModelBase::windowChanged);
        for (int row = 0; row < 19; ++row)
            QVERIFY(cell(*model, row, 264).isValid());
        for (int row = 18; row >= 0; --row)
            cell(*model, row, 264);
        drain();
        QCOMPARE(moves.count(), 0);
    }
}

void TestPagedModels::proxyIndexOfIdMovesWindow()
{
    Lists lists(1000, 1000);
    const int mainId = Lists::idAt(lists.firstHistoryId, 1000, 500);
    QCOMPARE(lists.main.proxyIndexOfID(mainId), 500);
    // Centred on 500: 500 - 80 to 500 + 80.
    QCOMPARE(window(lists.main), qMakePair(420, 580));
    lists.main.setPlaceholder(QDateTime::currentDateTime(), QString());
    // The placeholder takes row 0 and shifts every item down one row.
    QCOMPARE(lists.main.proxyIndexOfID(mainId), 501);
    // A pin id is not in the history list, so the lookup gives -1.
    QCOMPARE(lists.main.proxyIndexOfID(Lists::idAt(lists.firstPinId, 1000, 3)), -1);

    const int pinId = Lists::idAt(lists.firstPinId, 1000, 990);
    // Finding row 990 moves the pin window so that it covers that row.
    QCOMPARE(lists.pin.proxyIndexOfID(pinId), 990);
    QVERIFY(lists.pin.loadedWindowStart() <= 990 && 990 < lists.pin.loadedWindowEnd());
    QCOMPARE(lists.pin.getID(990), pinId);
    QCOMPARE(lists.pin.proxyIndexOfID(mainId), -1);
}

void TestPagedModels::directPasteSlots()
{
    {
        // With two history items only slots 0 and 1 resolve. The pin list is empty here, so its
        // slot 0 gives -1.
        Lists lists(2, 0);
        QCOMPARE(lists.main.getDirectPasteId(0), Lists::idAt(lists.firstHistoryId, 2, 0));
        QCOMPARE(lists.main.getDirectPasteId(1), lists.firstHistoryId);
        QCOMPARE(lists.main.getDirectPasteId(2), -1);
        QCOMPARE(lists.main.getDirectPasteRow(1), 1);
        QCOMPARE(lists.main.getDirectPasteRow(2), -1);
        QCOMPARE(lists.main.getDirectPasteShortcutIndex(1), 1);
        QCOMPARE(lists.main.getDirectPasteShortcutIndex(2), -1);
        QCOMPARE(lists.pin.getDirectPasteId(0), -1);
    }

    Lists lists(1000, 0);
    const int head = Lists::idAt(lists.firstHistoryId, 1000, 0);
    // Jumping and paging move the window away from the head, yet the slots still resolve rows 0 to
    // 8; slot 9 and negative slots give -1.
    lists.main.jumpTo(500);
    lists.main.loadNextPage();
    QVERIFY(lists.main.loadedWindowStart() > 0);
    QCOMPARE(lists.main.getDirectPasteId(0), head);
    QCOMPARE(lists.main.getDirectPasteId(8), Lists::idAt(lists.firstHistoryId, 1000, 8));
    QCOMPARE(lists.main.getDirectPasteId(9), -1);
    QCOMPARE(lists.main.getDirectPasteId(-1), -1);
    QCOMPARE(lists.main.getDirectPasteRow(8), 8);
    QCOMPARE(lists.main.getDirectPasteShortcutIndex(9), -1);
    QCOMPARE(lists.main.getDirectPasteShortcutIndex(1000), -1);

    // A new head after a reload.
    lists.fixture.insert({"1900000000000", QVariant(), "new head", QString(), 5000});
    lists.main.reload();
    // After the reload the new item is the head, so slot 0 follows it.
    QCOMPARE(lists.main.getDirectPasteId(0), 5000);
}

void TestPagedModels::placeholderRow()
{
    Lists lists(5, 0);
    PagedClipboardModel& model = lists.main;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The second call updates the existing row: one insert and one dataChanged.
    model.setPlaceholder(QDateTime::currentDateTime(), "editor");
    model.setPlaceholder(QDateTime::currentDateTime(), "viewer");
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.rowCount(), 6);

    const int newest = Lists::idAt(lists.firstHistoryId, 5, 0);
    // The placeholder row has id -1 and type 6, its text starts with the program name, and it has
    // no md5 or selection.
    QCOMPARE(model.getID(0), -1);
    QCOMPARE(model.getType(0), 6);
    QVERIFY(model.getPlain(0).startsWith("viewer | "));
    QCOMPARE(cell(model, 0, 259), QVariant());
    QCOMPARE(cell(model, 0, 263), QVariant());
    QCOMPARE(model.getID(1), newest);
    // Direct paste skips the placeholder. Slot 0 maps to row 1, row 0 has no shortcut index, and
    // row 1 has index 0.
    QCOMPARE(model.getDirectPasteId(0), newest);
    QCOMPARE(model.getDirectPasteRow(0), 1);
    QCOMPARE(model.getDirectPasteShortcutIndex(0), -1);
    QCOMPARE(model.getDirectPasteShortcutIndex(1), 0);
    // Row navigation also skips row 0, so the first selectable row is 1 and nothing comes before
    // it.
    QCOMPARE(model.getNextVisibleRow(-1), 1);
    QCOMPARE(model.getInitialSelectableRow(), 1);
    QCOMPARE(model.getPrevVisibleRow(1), -1);
    QCOMPARE(model.getVisibleEnd(), 5);

    // The placeholder is no item: actions on it do nothing.
    QSignalSpy activated(&model, &PagedModelBase::sigActivateItemRequested);
    QSignalSpy removed(&model, &PagedModelBase::sigRmItemRequested);
    // Row 0 has no item id, so no request goes out; rmItem still returns true.
    model.activateItem(0);
    QVERIFY(model.rmItem(0));
    QCOMPARE(activated.count(), 0);
    QCOMPARE(removed.count(), 0);
    QVERIFY(model.hasPlaceholder());

    // Reloads keep it; activating an item clears it.
    model.reload();
    // The reload keeps the placeholder: still six rows.
    QCOMPARE(model.rowCount(), 6);
    // Activating a real item drops the placeholder, so the rows go back to five. The
    // clearPlaceholder call after that changes nothing.
    model.activateItem(1);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).toInt(), newest);
    QVERIFY(!model.hasPlaceholder());
    QCOMPARE(model.rowCount(), 5);
    QCOMPARE(model.getID(0), newest);
    model.clearPlaceholder();
    QCOMPARE(model.rowCount(), 5);
}

void TestPagedModels::placeholderText()
{
    PagedClipboardModel model;
    QCOMPARE(model.placeholderText(), QString());
    // Built in UTC and printed in local time, so the expected text matches whatever zone the
    // machine uses.
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QString when = time.toLocalTime().toString(Qt::TextDate);
    model.setPlaceholder(time, QString());
    QCOMPARE(model.placeholderText(),
             QStringLiteral("Captured: %1 | Unsupported clipboard data").arg(when));
    model.setPlaceholder(time, "gimp");
    QCOMPARE(model.placeholderText(),
             QStringLiteral("gimp | Captured: %1 | Unsupported clipboard data").arg(when));
    // An invalid capture time removes the placeholder and leaves no rows.
    model.setPlaceholder(QDateTime(), "gimp");
    QVERIFY(!model.hasPlaceholder());
    QCOMPARE(model.rowCount(), 0);
}

void TestPagedModels::actionsEmitRequests()
{
    Lists lists(1000, 1000);
    for (PagedModelBase* model :
         {static_cast<PagedModelBase*>(&lists.main), static_cast<PagedModelBase*>(&lists.pin)}) {
        QSignalSpy activated(model, &PagedModelBase::sigActivateItemRequested);
        QSignalSpy pinned(model, &PagedModelBase::sigPinItemRequested);
        QSignalSpy removed(model, &PagedModelBase::sigRmItemRequested);
        QSignalSpy removedAll(model, &PagedModelBase::sigRmAllItemsRequested);
        const int id2 = model->getID(2);
        // Each action on a loaded row emits its request with the item's id and does not touch the
        // database itself.
        model->activateItem(2);
        model->pinItem(2);
        QVERIFY(model->rmItem(2));
        QVERIFY(model->rmAllItems());
        // Rows outside the window give no id, so they do nothing (rmItem still says true).
        model->activateItem(900);
        model->pinItem(900);
        QVERIFY(model->rmItem(900));
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toInt(), id2);
        QCOMPARE(pinned.count(), 1);
        QCOMPARE(pinned.at(0).at(0).toInt(), id2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(0).toInt(), id2);
        QCOMPARE(removedAll.count(), 1);
        // An empty drop is refused by both models.
        QVERIFY(!model->acceptExternalDrop(QString()));
    }
    // The history model refuses drops, and its count stays at 1000.
    QVERIFY(!lists.main.acceptExternalDrop("text on the history"));
    QCOMPARE(lists.main.getTotalCount(), 1000);
}

void TestPagedModels::fullValues_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<double>("height");
    QTest::addColumn<QList<int>>("present"); // display types isTypeExist says yes to

    const QList<QUrl> one {QUrl("file:///tmp/a.txt")};
    const QList<QUrl> five {QUrl("file:///a"), QUrl("file:///b"), QUrl("https://c.example/"),
                            QUrl("file:///d"), QUrl("file:///e")};
    const QList<QUrl> four = five.mid(0, 4);
    const auto asVariant = [](const QList<QUrl>& urls) {
        QVariantList list;
        for (const QUrl& url : urls)
            list << url;
        return QVariant(list);
    };

    // The present list follows which columns are filled. Plain text alone gives {5}, and html with
    // a plain text gives {2, 5}.
    QTest::newRow("text") << 5 << QByteArray("grüße\nzwei") << QByteArray() << QList<QUrl>()
                          << QString() << QByteArray() << QVariant("grüße\nzwei") << 40.0
                          << QList<int> {5};
    QTest::newRow("html") << 2 << QByteArray("plain") << QByteArray("<b>bold</b>") << QList<QUrl>()
                          << QString() << QByteArray() << QVariant("<b>bold</b>") << 40.0
                          << QList<int> {2, 5};
    QTest::newRow("one link") << 1 << QByteArray() << QByteArray() << one << QString()
                              << QByteArray() << asVariant(one) << 38.0 << QList<int> {1};
    QTest::newRow("four links") << 1 << QByteArray() << QByteArray() << four << QString()
                                << QByteArray() << asVariant(four) << 107.0 << QList<int> {1};
    QTest::newRow("five links") << 1 << QByteArray() << QByteArray() << five << QString()
                                << QByteArray() << asVariant(five) << 120.0 << QList<int> {1};
    QTest::newRow("colour") << 4 << QByteArray() << QByteArray() << QList<QUrl>() << "#ff8000"
                            << QByteArray() << QVariant("#ff8000") << 50.0 << QList<int> {4};
    // The image bytes are stored uncompressed, and an image item's value is its md5.
    QTest::newRow("image") << 3 << QByteArray() << QByteArray() << QList<QUrl>() << QString()
                           << QByteArray("RIFF....WEBP") << QVariant("md5-image") << 120.0
                           << QList<int> {3};
}

void TestPagedModels::fullValues()
{
    QFETCH(int, type);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, html);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, color);
    QFETCH(QByteArray, image);
    QFETCH(QVariant, value);
    QFETCH(double, height);
    QFETCH(QList<int>, present);

    // Absent kinds stay NULL, as a capture stores them.
    Lists lists;
    // An empty payload becomes NULL, anything else is compressed the way stored blobs are.
    const auto blob = [](const QByteArray& payload) {
        return payload.isEmpty() ? QVariant() : QVariant(compressBlob(payload));
    };
    QSqlQuery insert(lists.fixture.db);
    QVERIFY(insert.prepare("INSERT INTO kx_table(ctime, md5, pin_num, display_type, plain_text, "
                           "dt_text, dt_html, dt_url, dt_color, dt_image, selection, tags) "
                           "VALUES('1800000000000', :md5, -1, :type, 'summary', :text, :html, "
                           ":url, :color, :image, '', '')"));
    insert.bindValue(":md5", type == 3 ? "md5-image" : "md5-item");
    insert.bindValue(":type", type);
    insert.bindValue(":text", blob(text));
    insert.bindValue(":html", blob(html));
    // The links are turned into bytes and then compressed like the other blobs.
    insert.bindValue(":url", urls.isEmpty() ? QVariant() : blob(urlsToBytes(urls)));
    insert.bindValue(":color", color.isEmpty() ? QVariant() : QVariant(color));
    insert.bindValue(":image", image.isEmpty() ? QVariant() : QVariant(image));
    QVERIFY(insert.exec());
    lists.main.reload();
    const int id = lists.main.getID(0);
    QVERIFY(id > 0);

    QCOMPARE(lists.main.getVal(0), value);
    QCOMPARE(lists.main.getItemHeight(type, id, 0), height);
    QCOMPARE(lists.main.getTypeText(0), QString::fromUtf8(text));
    // Every display type from 0 to 7 is checked, so an extra type reported present fails as well.
    for (int dt = 0; dt <= 7; ++dt)
        QCOMPARE(lists.main.isTypeExist(0, dt), present.contains(dt));

    // Without a loaded row there is nothing to read.
    QCOMPARE(lists.main.getVal(1), QVariant());
    // Row 1 does not exist. The height falls back to 15, and the value, type check and type text
    // are empty.
    QCOMPARE(lists.main.getItemHeight(1, id, 1), 15.0);
    QVERIFY(!lists.main.isTypeExist(1, type));
    QCOMPARE(lists.main.getTypeText(1), QString());
}

// The selection written through the model comes back from the loaded record at once.
void TestPagedModels::updateSelectionUpdatesLoadedRecord()
{
    Lists lists(3, 0);
    const int id = lists.main.getID(1);
    QSignalSpy changed(&lists.main, &QAbstractItemModel::dataChanged);
    // The model writes the selection to the database and updates its loaded record. One
    // dataChanged goes out, for row 1 and role 263 only.
    lists.main.updateSelection(id, "42,57");
    QCOMPARE(lists.main.getSelection(1), QString("42,57"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int> {263});
    QCOMPARE(lists.fixture.column(
                 QStringLiteral("SELECT selection FROM kx_table WHERE id = %1").arg(id)),
             QVariantList {"42,57"});

    // An item outside the window is written all the same.
    PagedClipboardModel unset;
    // A model with no repository and no rows accepts the call, and its row 0 reads an empty
    // selection.
    unset.updateSelection(id, "x");
    QCOMPARE(unset.getSelection(0), QString());
}

void TestPagedModels::tagEditsRefreshLoadedRecord()
{
    Lists lists(0, 3);
    PagedPinModel& model = lists.pin;
    const int id = model.getID(2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The tag is added with an upper-case colour and removed with a lower-case one, so the removal
    // matches the colour regardless of case. Afterwards the tags read "[]", not an empty string.
    QVERIFY(model.addTagById(id, "#D32F2F", "red"));
    QCOMPARE(model.getTags(2), tagJson("red"));
    QCOMPARE(model.getTagsById(id), tagJson("red"));
    QVERIFY(model.removeTagById(id, "#d32f2f", "red"));
    QCOMPARE(model.getTags(2), QString("[]"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int> {265});

    PagedPinModel unset;
    // Without a repository both edits return false and the lookup gives an empty string.
    QVERIFY(!unset.addTagById(id, "#D32F2F", "red"));
    QVERIFY(!unset.removeTagById(id, "#D32F2F", "red"));
    QCOMPARE(unset.getTagsById(id), QString());
}

// Another program holds the database: a tag edit and a dropped text are refused at once and the
// user is told the history is busy; both work once the lock is gone.
void TestPagedModels::tagEditsAndDropsWhileLocked()
{
    Lists lists(0, 3);
    // The fixture's connection gets write-ahead logging and the GUI busy timeout. A second
    // connection, "locker", then takes the write lock with BEGIN IMMEDIATE.
    QVERIFY(compat::useWriteAheadLog(lists.fixture.db));
    QVERIFY(compat::applyBusyTimeout(lists.fixture.db, compat::kGuiBusyTimeoutMs));
    const int id = lists.pin.getID(0);
    const QString tags = lists.pin.getTagsById(id);
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "locker");
    other.setDatabaseName(lists.fixture.path());
    QVERIFY(other.open());
    QSqlQuery lock(other);
    QVERIFY(lock.exec("BEGIN IMMEDIATE"));

    QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!lists.pin.addTagById(id, "#D32F2F", "red"));
    QVERIFY(!lists.pin.acceptExternalDrop("dropped while locked"));
    // Both refusals must come back within 2000 ms, so the busy timeout bounds the wait. Each
    // raises one toast with the busy text.
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(toasts.count(), 2);
    for (const QList<QVariant>& toast : std::as_const(toasts))
        QCOMPARE(toast.at(1).toString(), SourceModel::busyText());
    QCOMPARE(lists.pin.getTagsById(id), tags);
    QCOMPARE(lists.repo.countPinned(), 3);

    // The lock is rolled back, the query finished and the handle dropped before removeDatabase,
    // which Qt warns about while a connection is still in use.
    QVERIFY(lock.exec("ROLLBACK"));
    lock.finish();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");
    // With the lock gone both succeed: four pins, and no further toast.
    QVERIFY(lists.pin.addTagById(id, "#D32F2F", "red"));
    QVERIFY(lists.pin.acceptExternalDrop("dropped while locked"));
    QCOMPARE(lists.repo.countPinned(), 4);
    QCOMPARE(toasts.count(), 2);
}

// Matches at raw positions 5, 300 and 900 of 1000 pins: three scan steps of up to 400 rows.
void TestPagedModels::tagScanOffsets()
{
    // Pin k sits at raw position 999 - k, so the tagged pins are at 5, 300 and 900. The first
    // 400-row step finds 5 and 300, the second finds none, and the third finds 900.
    const QList<int> rawPositions {5, 300, 900};
    Lists lists(0, 1000,
                [&](int k) { return rawPositions.contains(999 - k) ? tagJson("red") : QString(); });
    PagedPinModel& model = lists.pin;

    model.setFilterRegExpWithTag(QString(), "red", QString());
    QCOMPARE(model.getTotalCount(), 3);
    QCOMPARE(model.rowCount(), 3);
    // Three matches in all, so the first window is just [0, 3).
    QCOMPARE(window(model), qMakePair(0, 3));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(model.getID(i), Lists::idAt(lists.firstPinId, 1000, rawPositions.at(i)));
    // The third match completed the request inside a batch: the scan stopped right after it.
    QCOMPARE(model.rawScanOffset(), 901);
    // The scan stopped at 901, not at 1000, so there may still be more.
    QVERIFY(model.getHasMore());

    // By colour, ignoring case; and no match at all walks the whole list.
    model.setFilterRegExpWithTag(QString(), QString(), "#d32f2f");
    QCOMPARE(model.getTotalCount(), 3);
    model.setFilterRegExpWithTag(QString(), "blue", QString());
    QCOMPARE(model.getTotalCount(), 0);
    QCOMPARE(model.rowCount(), 0);
    // With no match the scan walks all 1000 rows and reports nothing more.
    QCOMPARE(model.rawScanOffset(), 1000);
    QVERIFY(!model.getHasMore());

    // Search text and tag together.
    model.setFilterRegExpWithTag(QStringLiteral("item"), "red", QString());
    // The pin texts match "item", so the tag alone decides: three. "no such" leaves none.
    QCOMPARE(model.getTotalCount(), 3);
    model.setFilterRegExpWithTag(QStringLiteral("no such"), "red", QString());
    QCOMPARE(model.getTotalCount(), 0);
}

// Every other pin of 1000 matches: windows count matches, and the skip phase and the collect
// phase together miss no match.
void TestPagedModels::tagFilteredWindows()
{
    // Even raw positions are tagged, so there are 500 matches and match m sits at raw position 2m.
    Lists lists(0, 1000, [](int k) { return (999 - k) % 2 == 0 ? tagJson("red") : QString(); });
    PagedPinModel& model = lists.pin;
    const auto matchId = [&](int match) { return Lists::idAt(lists.firstPinId, 1000, 2 * match); };

    model.setFilterRegExpWithTag(QString(), "red", QString());
    QCOMPARE(model.getTotalCount(), 500);
    QCOMPARE(window(model), qMakePair(0, 80));
    // The first window holds matches 0 to 79. Match 79 is at raw position 158, so the scan offset
    // is 159.
    QCOMPARE(model.rawScanOffset(), 159);

    model.jumpTo(300);
    // Centred on match 300: [220, 380). The last match, 379, is at raw 758, so the offset is 759.
    QCOMPARE(window(model), qMakePair(220, 380));
    for (int match = 220; match < 380; match += 53)
        QCOMPARE(model.getID(match), matchId(match));
    QCOMPARE(model.getID(379), matchId(379));
    QCOMPARE(model.rawScanOffset(), 2 * 379 + 1);

    model.jumpTo(100);
    // Jumping back to 100 centres the window at [20, 180). A next page then steps it 80 ahead and
    // a previous page back.
    QCOMPARE(window(model), qMakePair(20, 180));
    QCOMPARE(model.getID(20), matchId(20));

    model.loadNextPage();
    QCOMPARE(window(model), qMakePair(100, 260));
    model.loadPrevPage();
    QCOMPARE(window(model), qMakePair(20, 180));

    // Past the last match the window is short.
    model.jumpTo(499);
    // Centring on 499 would end at 579, but there are only 500 matches, so the window keeps 80
    // rows before the row and ends at 500.
    QCOMPARE(window(model), qMakePair(419, 500));
    QCOMPARE(model.getID(499), matchId(499));

    const int located = matchId(250);
    // Locating match 250 returns its row and loads it. The pin at raw position 1 is untagged, so
    // the lookup gives -1.
    QCOMPARE(model.proxyIndexOfID(located), 250);
    QCOMPARE(model.getID(250), located);
    QCOMPARE(model.proxyIndexOfID(Lists::idAt(lists.firstPinId, 1000, 1)), -1);
}

void TestPagedModels::emptyPinList()
{
    Lists lists(10, 0);
    QCOMPARE(lists.pin.getTotalCount(), 0);
    QCOMPARE(lists.pin.rowCount(), 0);
    QVERIFY(!lists.pin.getHasMore());
    // With no rows the visible bounds and the first selectable row are -1.
    QCOMPARE(lists.pin.getVisibleStart(), -1);
    QCOMPARE(lists.pin.getVisibleEnd(), -1);
    QCOMPARE(lists.pin.getInitialSelectableRow(), -1);
    // Even with no rows, the paging helpers return values from their arguments alone: 1 for the
    // previous page and -1 for the next.
    QCOMPARE(lists.pin.getPreviousPage(3, 2), 1);
    QCOMPARE(lists.pin.getNextPage(3, 2), -1);

    PagedPinModel unset;
    // Without a repository a reload leaves no rows, a drop is refused, and no id is found.
    unset.reload();
    QCOMPARE(unset.rowCount(), 0);
    QVERIFY(!unset.acceptExternalDrop("text"));
    QCOMPARE(unset.proxyIndexOfID(1), -1);
}

void TestPagedModels::textDrops_data()
{
    QTest::addColumn<int>("pins"); // pinned items before the drop
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("existing"); // "" none, "history" or "pinned"
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("new") << 2 << 99 << ""
                         << "dropped text" << true;
    QTest::newRow("history item") << 2 << 99 << "history"
                                  << "dropped text" << true;
    QTest::newRow("pinned item") << 2 << 99 << "pinned"
                                 << "dropped text" << true;
    // Three pins already fill the limit of three, so a text that would add a pin is refused. The
    // same holds for a history item, since it would become a new pin.
    QTest::newRow("new over the limit") << 3 << 3 << ""
                                        << "dropped text" << false;
    QTest::newRow("history item over the limit") << 3 << 3 << "history"
                                                 << "dropped text" << false;
    // Two other pins plus the existing pinned item make three, the limit. The drop is still
    // accepted because it moves that pin and adds none.
    QTest::newRow("pinned item at the limit") << 2 << 3 << "pinned"
                                              << "dropped text" << true;
    // A text of whitespace only is refused.
    QTest::newRow("blank") << 2 << 99 << ""
                           << " \n\t " << false;
}

void TestPagedModels::textDrops()
{
    QFETCH(int, pins);
    QFETCH(int, limit);
    QFETCH(QString, existing);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    // An isolated test home. A throwaway IniHelper only supplies the user file's path, so the
    // limit can be written before the real helper reads it.
    TestEnv env;
    QVERIFY(env.isValid());
    QString userIni;
    {
        IniHelper probe;
        userIni = probe.userPath();
    }
    QVERIFY(writeFile(userIni, QStringLiteral("list_item_max_count_pin=%1\n").arg(limit).toUtf8()));
    auto* ini = new IniHelper(QCoreApplication::instance());
    // The helper is parented to the application and also owned here; the unique_ptr deletes it,
    // which removes it from the parent.
    const std::unique_ptr<IniHelper> iniOwner(ini);
    QCOMPARE(ini->getIniInt(ini->list_item_max_count_pin()), limit);

    // One history item and the given number of pins.
    Lists lists(1, pins);
    int existingId = -1;
    if (!existing.isEmpty()) {
        // The text is dropped once beforehand so that an item with it exists. The newest row is
        // taken by its md5, then unpinned for "history" or counted as one more pin for "pinned".
        QVERIFY(lists.repo.receiveTextDrop(text, "drop"));
        existingId = lists.repo.findIdByMd5(lists.fixture
                                                .column("SELECT md5 FROM kx_table "
                                                        "ORDER BY id DESC LIMIT 1")
                                                .first()
                                                .toString());
        QVERIFY(existingId > 0);
        if (existing == "history")
            QVERIFY(lists.repo.removeFromPin(existingId));
        else
            pins += 1; // the existing item is one of the pins
        lists.pin.reload();
        lists.main.reload();
    }
    const int pinsBefore = lists.repo.countPinned();
    QCOMPARE(pinsBefore, pins);

    QSignalSpy dropped(&lists.pin, &PagedPinModel::sigExternalDropAccepted);
    QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
    QCOMPARE(lists.pin.acceptExternalDrop(text), accepted);
    QCOMPARE(dropped.count(), accepted ? 1 : 0);
    // Refused over the limit, the user is told why; a blank drop is simply ignored.
    const bool overLimit = !accepted && !text.trimmed().isEmpty();
    // Only a refusal of a non-blank text raises a toast.
    QCOMPARE(toasts.count(), overLimit ? 1 : 0);
    if (overLimit) {
        // The toast carries no object, only the limit text.
        QCOMPARE(toasts.at(0).at(0).value<QObject*>(), nullptr);
        QCOMPARE(toasts.at(0).at(1).toString(),
                 QStringLiteral("You may only pin %1 items.").arg(limit));
    }

    // Accepting an item that is already pinned moves it without adding a pin.
    const bool newPin = accepted && existing != "pinned";
    QCOMPARE(lists.repo.countPinned(), pinsBefore + (newPin ? 1 : 0));
    QCOMPARE(lists.pin.getTotalCount(), lists.repo.countPinned());
    if (accepted) {
        // Stored or moved to the top of the pin list, once.
        QCOMPARE(lists.pin.getPlain(0), text);
        // An existing item keeps its id when it comes to the top.
        if (existingId != -1)
            QCOMPARE(lists.pin.getID(0), existingId);
        // Exactly one row holds the text, so no second copy was stored.
        QCOMPARE(
            lists.fixture.column("SELECT COUNT(*) FROM kx_table WHERE plain_text = '" + text + "'"),
            QVariantList {1});
    }
}

void TestPagedModels::logsCarryNoKeyOrSearchText()
{
    Lists lists(5, 5);
    // Installed after the lists are built, so only messages from the calls below are collected.
    LoggedLines log;
    const QString secret = QStringLiteral("hunter2-search");
    lists.main.setFilterRegExpWithTag(secret, QString(), QString());
    lists.pin.setFilterRegExpWithTag(secret, "red", QString());
    lists.pin.acceptExternalDrop(QStringLiteral("dropped secret"));
    lists.main.setFilterRegExpWithTag(QString(), QString(), QString());
    lists.main.proxyIndexOfID(lists.firstHistoryId);
    const QString md5 = lists.fixture.column("SELECT md5 FROM kx_table").first().toString();
    QVERIFY(!log.text.contains(secret));
    QVERIFY(!log.text.contains("dropped secret"));
    // Neither the search text, the dropped text nor the md5 of the first stored row may appear in
    // any message.
    QVERIFY(!log.text.contains(md5));
}

// Runs under a core application with no GUI.
QTEST_GUILESS_MAIN(TestPagedModels)
#include "tst_pagedmodels.moc"
