#include "ui/hoverhelper.h"

#include "qmlhelper.h"

#include <QCursor>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

namespace {
// Counts the leave events a window gets.
class LeaveCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Leave)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

// The hover preview returns to the current row only once the mouse has left the rows.
class TstHoverHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void leavingReturnsToCurrent();
    void rowToRowNeverFallsBack_data();
    void rowToRowNeverFallsBack();
    void lateUnhoverOfRecordedRow();
    void pointerOffTheWindowReturnsToCurrent();

private:
    std::unique_ptr<HoverHelper> m_hover;
    std::unique_ptr<QSignalSpy> m_spy;
};

void TstHoverHelper::init()
{
    m_hover = std::make_unique<HoverHelper>();
    m_spy = std::make_unique<QSignalSpy>(QmlHelper::Instance(), &QmlHelper::sigUpdateDetails);
}

void TstHoverHelper::leavingReturnsToCurrent()
{
    m_hover->hover(true, 2, 0);
    m_hover->hover(false, 2, 0);
    QVERIFY(!m_hover->isHovered());
    QTest::qWait(60);
    QCOMPARE(m_spy->count(), 0); // still settling
    QTRY_COMPARE(m_spy->count(), 1);
    QCOMPARE(m_hover->hoveredIndex(), -1);
    QCOMPARE(m_hover->curIndex(), -1);
}

// The new row's hover may come before or after the old row's un-hover.
void TstHoverHelper::rowToRowNeverFallsBack_data()
{
    QTest::addColumn<bool>("hoverFirst");
    QTest::newRow("hover before un-hover") << true;
    QTest::newRow("un-hover before hover") << false;
}

void TstHoverHelper::rowToRowNeverFallsBack()
{
    QFETCH(bool, hoverFirst);
    m_hover->hover(true, 2, 0);
    if (hoverFirst) {
        m_hover->hover(true, 3, 0);
        m_hover->hover(false, 2, 0); // ignored: row 3 is hovered now
    } else {
        m_hover->hover(false, 2, 0);
        m_hover->hover(true, 3, 0);
    }
    QVERIFY(m_hover->isHovered());
    QCOMPARE(m_hover->hoveredIndex(), 3);
    QTest::qWait(250);
    QCOMPARE(m_spy->count(), 0);
    QVERIFY(!m_hover->isHovered()); // reset after the settle time
}

void TstHoverHelper::lateUnhoverOfRecordedRow()
{
    m_hover->hover(true, 3, 1);
    m_hover->hover(false, 3, 1);
    QVERIFY(!m_hover->isHovered());
    QTRY_COMPARE(m_spy->count(), 1);
}

// The window came up under a resting pointer (or the list scrolled under it), and the pointer
// then left with no un-hover of the row: the pane returns all the same, and the window hears
// that the pointer left, so the row loses its highlight.
void TstHoverHelper::pointerOffTheWindowReturnsToCurrent()
{
    QWindow wnd;
    wnd.setGeometry(100, 100, 200, 150);
    wnd.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wnd));
    LeaveCounter leaves;
    wnd.installEventFilter(&leaves);
    QCursor::setPos(150, 150);
    m_hover->hover(true, 4, 0);
    QTest::qWait(400);
    QCOMPARE(m_spy->count(), 0); // resting on the row

    QCursor::setPos(500, 500);
    QTRY_COMPARE(m_spy->count(), 1);
    QVERIFY(!m_hover->isHovered());
    QVERIFY(leaves.count >= 1);
}

QTEST_MAIN(TstHoverHelper)
#include "tst_hoverhelper.moc"
