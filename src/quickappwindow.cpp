#include "quickappwindow.h"

#include "nestrelapp.h"
#include "qmlhelper.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSGRendererInterface>
#include <QScreen>
#include <QtQml>

QuickAppWindow::QuickAppWindow(QWindow* parent)
    : QQuickWindow(parent)
{
    // The window manager draws no frame; the border, moving and resizing are ours. A flags
    // assignment in QML replaces this, so main.qml names the hint too.
    setFlags(flags() | Qt::FramelessWindowHint);
    // Shortcuts without auto-repeat must fire once per press, also when the key repeats are not
    // reported as such.
    qApp->installEventFilter(this);
    watchScreen(screen());
    connect(this, &QWindow::screenChanged, this, &QuickAppWindow::watchScreen);
    qDebug() << "graphicsApi" << rendererInterface()->graphicsApi()
             << QQuickWindow::sceneGraphBackend();
}

void QuickAppWindow::registerQmlType()
{
    // Without these, version 1.0 of the module would hide every window member that Qt added in
    // a later revision (active, closing, activeFocusItem, startSystemMove, ...).
    constexpr int kAllRevisions = 254;
    qmlRegisterRevision<QWindow, kAllRevisions>("QuickAppWindow", 1, 0);
    qmlRegisterRevision<QQuickWindow, kAllRevisions>("QuickAppWindow", 1, 0);
    qmlRegisterType<QuickAppWindow>("QuickAppWindow", 1, 0, "QuickAppWindow");
}

void QuickAppWindow::watchScreen(QScreen* screen)
{
    disconnect(m_freeAreaWatch);
    if (!screen)
        return;
    m_freeAreaWatch
        = connect(screen, &QScreen::availableGeometryChanged, this, [this](const QRect& area) {
              qDebug() << "[main]"
                       << "free area changed" << area;
              Q_EMIT freeAreaChanged();
          });
}

Qt::Edges QuickAppWindow::hitTest(const QSize& sz, const QPointF& pos, qreal border)
{
    const bool top = pos.y() <= border;
    const bool bottom = pos.y() >= sz.height() - border;
    const bool left = pos.x() <= border;
    const bool right = pos.x() >= sz.width() - border;
    if (top && left)
        return Qt::TopEdge | Qt::LeftEdge;
    if (top && right)
        return Qt::TopEdge | Qt::RightEdge;
    if (top)
        return Qt::TopEdge;
    if (bottom && left)
        return Qt::BottomEdge | Qt::LeftEdge;
    if (bottom && right)
        return Qt::BottomEdge | Qt::RightEdge;
    if (bottom)
        return Qt::BottomEdge;
    if (left)
        return Qt::LeftEdge;
    if (right)
        return Qt::RightEdge;
    return {};
}

qreal QuickAppWindow::border() const
{
    // Logical pixels: kBorder × the device pixel ratio in device pixels.
    return kBorder;
}

Qt::Edges QuickAppWindow::resizableEdgesAt(const QPointF& pos) const
{
    if (windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return {};
    if (minimumSize() == maximumSize())
        return {};
    return hitTest(size(), pos, border());
}

static Qt::CursorShape edgeCursorShape(Qt::Edges edges)
{
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::TopEdge | Qt::BottomEdge))
        return Qt::SizeVerCursor;
    return Qt::SizeHorCursor;
}

void QuickAppWindow::updateEdgeCursor(const QPointF& pos)
{
    const Qt::Edges edges = resizableEdgesAt(pos);
    if (!edges) {
        restoreCursor();
        return;
    }
    const Qt::CursorShape shape = edgeCursorShape(edges);
    if (m_edgeCursor && cursor().shape() == shape)
        return;
    // The scene sets the cursor of the item below the pointer when that item changes; keep the
    // latest one to put back when the pointer leaves the border.
    if (!m_edgeCursor
        || !(cursor().shape() >= Qt::SizeVerCursor && cursor().shape() <= Qt::SizeFDiagCursor))
        m_savedCursor = cursor();
    m_edgeCursor = true;
    setCursor(shape);
}

void QuickAppWindow::restoreCursor()
{
    if (!m_edgeCursor)
        return;
    m_edgeCursor = false;
    setCursor(m_savedCursor);
}

bool QuickAppWindow::eventFilter(QObject* watched, QEvent* e)
{
    // X server time between the release and the press of one repeat step. Server time, not the
    // time we handle them: two presses queued while the GUI thread was busy are still two.
    constexpr quint64 kRepeatPairMs = 30;
    switch (e->type()) {
    case QEvent::KeyRelease:
        m_releaseSinceShortcut = true;
        m_releaseTime = static_cast<QKeyEvent*>(e)->timestamp();
        break;
    case QEvent::ShortcutOverride:
        // Sent for the press, before the shortcut it triggers.
        m_pressTime = static_cast<QKeyEvent*>(e)->timestamp();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // The release of a key that hid the window (or was held while it lost the keyboard)
        // goes to another window: the next press here is a new one, never a repeat.
        if (watched->isWindowType())
            m_lastShortcut.clear();
        break;
    case QEvent::Shortcut: {
        const QVariant autoRepeat = watched->property("autoRepeat");
        const bool repeat = m_lastShortcut == watched
            && (!m_releaseSinceShortcut
                || (m_pressTime >= m_releaseTime && m_pressTime - m_releaseTime < kRepeatPairMs));
        m_lastShortcut = watched;
        m_releaseSinceShortcut = false;
        if (repeat && autoRepeat.isValid() && !autoRepeat.toBool())
            return true;
        break;
    }
    default:
        break;
    }
    return QQuickWindow::eventFilter(watched, e);
}

bool QuickAppWindow::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            const Qt::Edges edges = resizableEdgesAt(me->position());
            if (edges && startSystemResize(edges)) {
                restoreCursor();
                e->accept();
                return true;
            }
        }
        break;
    }
    case QEvent::MouseMove: {
        const bool handled = QQuickWindow::event(e);
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->buttons() == Qt::NoButton)
            updateEdgeCursor(me->position());
        return handled;
    }
    case QEvent::Leave:
        restoreCursor();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // Keys reach the window from "focus in" on; the window manager's activation may come
        // later than the window shows.
        qDebug() << "[wnd]" << (e->type() == QEvent::FocusIn ? "focus in" : "focus out") << title();
        break;
    case QEvent::Close:
        // The scene emits closing() before closeEvent() runs, and the main controller deletes
        // the window on closing(): refuse here, before either happens.
        if (!nestrelApp() || !nestrelApp()->isQuitting()) {
            closeEvent(static_cast<QCloseEvent*>(e));
            return true;
        }
        break;
    default:
        break;
    }
    return QQuickWindow::event(e);
}

void QuickAppWindow::closeEvent(QCloseEvent* event)
{
    if (nestrelApp() && nestrelApp()->isQuitting()) {
        QQuickWindow::closeEvent(event);
        return;
    }
    event->ignore();
    Q_EMIT QmlHelper::Instance()->sigHideWnd();
}
