#pragma once

#include <QCursor>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

// The main window's type: a top-level window without the system frame that still resizes from
// its border and moves through the window manager (startSystemResize, startSystemMove), and that
// only hides when asked to close, unless the program is quitting.
class QuickAppWindow : public QQuickWindow
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit QuickAppWindow(QWindow* parent = nullptr);

    // Registers the type as QuickAppWindow 1.0 of the module "QuickAppWindow", with the whole
    // window API of its bases (their revisioned members included).
    static void registerQmlType();

    // Border width in device-independent pixels; 8 device pixels per unit of the window's
    // device pixel ratio.
    static constexpr int kBorder = 8;

    // The edges a press at pos (window coordinates) resizes for a window of size sz: within
    // `border` of an edge. Top is tested before bottom and left before right, so a tiny window
    // resizes from its top-left.
    static Qt::Edges hitTest(const QSize& sz, const QPointF& pos, qreal border);

Q_SIGNALS:
    // The free area (available geometry) of the window's screen changed: a panel came or went,
    // or the window manager published the work area after the window was placed.
    void freeAreaChanged();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* event) override;

private:
    qreal border() const;
    Qt::Edges resizableEdgesAt(const QPointF& pos) const;
    void updateEdgeCursor(const QPointF& pos);
    void restoreCursor();
    void watchScreen(QScreen* screen);

    bool m_edgeCursor = false;
    // A held key whose repeats arrive as release and press pairs that X11 does not mark as
    // repeats: the release comes right before the next press (X server times of both).
    QPointer<QObject> m_lastShortcut;
    bool m_releaseSinceShortcut = true;
    quint64 m_releaseTime = 0;
    quint64 m_pressTime = 0;
    QCursor m_savedCursor;
    QMetaObject::Connection m_freeAreaWatch;
};
