#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWindow;

// Debounces the hover preview of list rows (QML: Hoverer). 120 ms after the mouse has left the
// rows the details pane returns to the current row; moving from row to row never falls back in
// between, since the new row's hover can arrive before the old row's un-hover.
// A row can stay hovered after the pointer has left the window (the window was shown, or the list
// scrolled, under a resting pointer, and no leave came): while a row is hovered, the pointer is
// looked at, and once it is off the window the window is told that the pointer left.
class HoverHelper : public QObject
{
    Q_OBJECT

public:
    explicit HoverHelper(QObject* parent = nullptr);

    Q_INVOKABLE void hover(bool is_hovered, int hovered_index, int cur_index);

    bool isHovered() const { return m_isHovered; }
    int hoveredIndex() const { return m_hoveredIndex; }
    int curIndex() const { return m_curIndex; }

private:
    void onTimeout();
    void checkPointer();

    QTimer m_timer;
    QTimer m_pointerCheck;
    QPointer<QWindow> m_window;
    bool m_isHovered = false;
    int m_hoveredIndex = -1;
    int m_curIndex = -1;
};
