// A QML ListView scrolled over the paged models from the first row to the last and back, with
// the keys, the wheel and the scroll bar: every row is shown with its item, the view never
// jumps back, and the window stops moving once the view stops.

#include "bulkitems.h"
#include "data/clipboardrepository.h"
#include "itemdbfixture.h"
#include "model/pagedclipboardmodel.h"
#include "model/pagedpinmodel.h"

#include <QBitArray>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int kTagMatches = 300;

// Notes which rows the delegates showed with a valid item id, and wrong ids.
class RowTracker : public QObject
{
    Q_OBJECT

public:
    std::function<int(int row)> expectedId;
    QBitArray reached;
    int wrong = 0;

    void reset(int rows)
    {
        reached = QBitArray(rows);
        wrong = 0;
    }
    int reachedCount() const { return reached.count(true); }

    Q_INVOKABLE void seen(int row, const QVariant& id)
    {
        if (!id.isValid() || id.isNull() || row < 0 || row >= reached.size())
            return;
        reached.setBit(row);
        if (id.toInt() != expectedId(row))
            ++wrong;
    }
};

// One database with both lists: size items, all in the history and pinned, a spread of
// kTagMatches of them tagged "red".
struct Items
{
    explicit Items(int size)
        : size(size)
    {
        const BulkItems spread = spreadTagged(size, kTagMatches, tagJson("red"));
        firstId = insertBulk(fixture, spread);
        tagStride = size / kTagMatches;
    }
    int idAtRow(int row) const { return firstId + size - 1 - row; }

    int size;
    int firstId = -1;
    int tagStride = 1;
    ItemDbFixture fixture;
    ClipboardRepository repo {fixture.db};
};

} // namespace

class TestPagedListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void scrollThrough_data();
    void scrollThrough();

public Q_SLOTS:
    void onContentYChanged()
    {
        const qreal y = contentY();
        if (travelDirection * (y - lastY) < 0)
            jumpedBack = true;
        lastY = y;
    }

private:
    struct Setup
    {
        std::unique_ptr<PagedModelBase> model;
        std::unique_ptr<QQuickView> view;
        QQuickItem* list = nullptr;
        QQuickItem* bar = nullptr;
    };
    Setup makeView(const QString& kind, Items& items);

    qreal contentY() const { return s.list->property("contentY").toReal(); }
    // From now on every change of the view's position is checked against the direction.
    void travel(int direction)
    {
        travelDirection = direction;
        lastY = contentY();
        jumpedBack = false;
    }
    int topRow() const;
    // Runs the event loop until no window move happened for quietTurns turns of it.
    void settle(int quietTurns = 4);
    // Counts the rows the delegates show now as reached.
    void noteShownRows();
    // The rows the view shows now all carry their item.
    void verifyVisibleRowsLoaded();

    std::unique_ptr<Items> small;
    std::unique_ptr<Items> large;
    RowTracker tracker;
    Setup s;
    int moves = 0;
    int travelDirection = 0;
    qreal lastY = 0;
    bool jumpedBack = false;
};

void TestPagedListView::initTestCase()
{
    small = std::make_unique<Items>(1000);
    large = std::make_unique<Items>(100000);
}

void TestPagedListView::cleanupTestCase()
{
    s = {};
    small.reset();
    large.reset();
}

TestPagedListView::Setup TestPagedListView::makeView(const QString& kind, Items& items)
{
    Setup setup;
    if (kind == "main")
        setup.model = std::make_unique<PagedClipboardModel>();
    else
        setup.model = std::make_unique<PagedPinModel>();
    setup.model->setRepository(&items.repo);
    setup.model->reload();
    if (kind == "pin tag")
        setup.model->setFilterRegExpWithTag(QString(), "red", QString());
    QObject::connect(setup.model.get(), &PagedModelBase::windowChanged, this, [this] { ++moves; });

    setup.view = std::make_unique<QQuickView>();
    setup.view->rootContext()->setContextProperty("pagedModel", setup.model.get());
    setup.view->rootContext()->setContextProperty("tracker", &tracker);
    setup.view->setSource(QUrl::fromLocalFile(PAGED_LIST_QML));
    setup.list = setup.view->rootObject();
    setup.bar = setup.list ? setup.list->findChild<QQuickItem*>("bar") : nullptr;
    if (setup.list)
        connect(setup.list, SIGNAL(contentYChanged()), this, SLOT(onContentYChanged()));
    setup.view->show();
    return setup;
}

int TestPagedListView::topRow() const
{
    int row = -1;
    QMetaObject::invokeMethod(s.list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 1),
                              Q_ARG(qreal, contentY() + 1));
    return row;
}

void TestPagedListView::settle(int quietTurns)
{
    QElapsedTimer deadline;
    deadline.start();
    int quiet = 0;
    int last = moves;
    while (quiet < quietTurns && deadline.elapsed() < 10000) {
        // The view creates delegates as it moves; only the model's deferred steps need turns.
        QCoreApplication::processEvents();
        quiet = moves == last ? quiet + 1 : 0;
        last = moves;
    }
}

void TestPagedListView::noteShownRows()
{
    for (QQuickItem* item : s.list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (item->property("index").isValid())
            tracker.seen(item->property("index").toInt(), item->property("rid"));
    }
}

void TestPagedListView::verifyVisibleRowsLoaded()
{
    const qreal top = contentY();
    const qreal bottom = top + s.list->height();
    int visible = 0;
    for (QQuickItem* item : s.list->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (!item->isVisible() || item->y() + item->height() <= top || item->y() >= bottom)
            continue;
        const QVariant index = item->property("index");
        if (!index.isValid())
            continue;
        ++visible;
        const QVariant id = item->property("rid");
        QVERIFY2(id.isValid() && !id.isNull(),
                 qPrintable(QStringLiteral("row %1 shown without its item").arg(index.toInt())));
        QCOMPARE(id.toInt(), tracker.expectedId(index.toInt()));
    }
    QVERIFY(visible > 0);
}

void TestPagedListView::scrollThrough_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("isLarge");

    QTest::newRow("main 1000") << "main" << false;
    QTest::newRow("pin 1000") << "pin" << false;
    QTest::newRow("pin tag 1000") << "pin tag" << false;
    QTest::newRow("main 100000") << "main" << true;
    QTest::newRow("pin 100000") << "pin" << true;
    // Under a tag filter every window load scans from the head of the pin list and the count
    // reads all pins, so 300 matches among 100,000 pins take seconds per load; the benchmark
    // measures that.
}

void TestPagedListView::scrollThrough()
{
    QFETCH(QString, kind);
    QFETCH(bool, isLarge);
    Items& items = isLarge ? *large : *small;

    s = makeView(kind, items);
    QVERIFY(s.list);
    QVERIFY(s.bar);
    QVERIFY(QTest::qWaitForWindowExposed(s.view.get()));
    const bool tagged = kind == "pin tag";
    const int rows = tagged ? kTagMatches : items.size;
    tracker.expectedId
        = [&](int row) { return items.idAtRow(tagged ? row * items.tagStride : row); };
    tracker.reset(rows);
    QCOMPARE(s.model->rowCount(), rows);
    QSignalSpy resets(s.model.get(), &QAbstractItemModel::modelAboutToBeReset);
    settle();

    // Page by page down to the last row and back up: every row shows its item, the view
    // stays where it was put.
    for (const int key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
        tracker.reset(rows);
        noteShownRows();
        const bool down = key == Qt::Key_PageDown;
        travel(down ? 1 : -1);
        qreal previous = contentY();
        int previousTop = topRow();
        for (int step = 0; step < rows; ++step) {
            QTest::keyClick(s.view.get(), Qt::Key(key));
            settle();
            const qreal y = contentY();
            const int top = topRow();
            QVERIFY2(down ? y >= previous : y <= previous,
                     qPrintable(QStringLiteral("view jumped from %1 to %2").arg(previous).arg(y)));
            QVERIFY(down ? top >= previousTop : top <= previousTop);
            verifyVisibleRowsLoaded();
            if (QTest::currentTestFailed())
                return;
            if (y == previous && step > 0)
                break; // at the end
            previous = y;
            previousTop = top;
        }
        QVERIFY(!jumpedBack);
        QCOMPARE(tracker.wrong, 0);
        QCOMPARE(tracker.reachedCount(), rows);
        QCOMPARE(topRow(), down ? rows - int(s.list->height() / 30) : 0);
    }

    // End and Home.
    travelDirection = 0;
    QTest::keyClick(s.view.get(), Qt::Key_End);
    settle();
    verifyVisibleRowsLoaded();
    QVERIFY(s.model->getID(rows - 1) != -1);
    QTest::keyClick(s.view.get(), Qt::Key_Home);
    settle();
    QCOMPARE(topRow(), 0);
    verifyVisibleRowsLoaded();

    // The wheel, turned notch by notch down for a stretch and back up.
    const QPoint centre(s.list->width() / 2, s.list->height() / 2);
    ulong stamp = 0;
    for (const int delta : {-120, 120}) {
        const qreal before = contentY();
        travel(delta < 0 ? 1 : -1);
        for (int i = 0; i < 40; ++i) {
            QWheelEvent event(centre, s.view->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            event.setTimestamp(stamp += 50);
            QCoreApplication::sendEvent(s.view.get(), &event);
            settle();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!s.list->property("moving").toBool(), 10000);
        settle();
        QVERIFY(!jumpedBack);
        QVERIFY(delta < 0 ? contentY() > before : contentY() < before);
        verifyVisibleRowsLoaded();
    }

    // The scroll bar's handle, dragged to the bottom and back.
    const auto handleCentre = [&] {
        const qreal position = s.bar->property("visualPosition").toReal();
        const qreal size = s.bar->property("visualSize").toReal();
        const QPointF local(s.bar->width() / 2, (position + size / 2) * s.bar->height());
        return s.bar->mapToScene(local).toPoint();
    };
    for (const int direction : {1, -1}) {
        QPoint at = handleCentre();
        travel(direction);
        QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, at);
        qreal previousY = contentY();
        const int steps = int(s.bar->height() / 4) + 10; // the whole track and beyond
        for (int i = 0; i < steps; ++i) {
            at.ry() += direction * 4;
            QTest::mouseMove(s.view.get(), at);
            settle();
            const qreal y = contentY();
            QVERIFY2(direction > 0 ? y >= previousY : y <= previousY,
                     qPrintable(QStringLiteral("view jumped from %1 to %2").arg(previousY).arg(y)));
            previousY = y;
        }
        QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
        QVERIFY(!jumpedBack);
        verifyVisibleRowsLoaded();
        QCOMPARE(topRow(), direction > 0 ? rows - int(s.list->height() / 30) : 0);
    }

    // Once the view rests, the window rests.
    settle(50);
    const int rested = moves;
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(moves, rested);
    QCOMPARE(resets.count(), 0);
    s = {};
}

QTEST_MAIN(TestPagedListView)
#include "tst_pagedlistview.moc"
