#include "ui/hoverhelper.h"

#include "qmlhelper.h"

#include <QCursor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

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
// is then off the window with no leave from the window system: the pane returns all the same,
// and the window is told that the pointer left, so the row under it loses its highlight.
void TstHoverHelper::pointerOffTheWindowReturnsToCurrent()
{
    QQmlEngine engine;
    QQuickWindow wnd;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nMouseArea { width: 200; height: 150; hoverEnabled: true }",
                      QUrl());
    std::unique_ptr<QQuickItem> row(qobject_cast<QQuickItem*>(component.create()));
    QVERIFY2(row, qPrintable(component.errorString()));
    wnd.setGeometry(100, 100, 200, 150);
    row->setParentItem(wnd.contentItem());
    wnd.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wnd));
    QCursor::setPos(150, 150);
    QTRY_VERIFY(row->property("containsMouse").toBool());
    m_hover->hover(true, 4, 0);
    QTest::qWait(400);
    QCOMPARE(m_spy->count(), 0); // resting on the row
    QVERIFY(row->property("containsMouse").toBool());

    // The window goes from under the pointer: no leave comes, the pointer is off the window.
    wnd.setPosition(400, 400);
    QTRY_COMPARE(m_spy->count(), 1);
    QVERIFY(!m_hover->isHovered());
    QVERIFY(!row->property("containsMouse").toBool());
}

QTEST_MAIN(TstHoverHelper)
#include "tst_hoverhelper.moc"
