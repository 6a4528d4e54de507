#include "hoverhelper.h"

#include "qmlhelper.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace {
constexpr int kSettleMs = 120;
constexpr int kPointerCheckMs = 150;
} // namespace

HoverHelper::HoverHelper(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kSettleMs);
    connect(&m_timer, &QTimer::timeout, this, &HoverHelper::onTimeout);
    m_pointerCheck.setInterval(kPointerCheckMs);
    connect(&m_pointerCheck, &QTimer::timeout, this, &HoverHelper::checkPointer);
}

void HoverHelper::hover(bool is_hovered, int hovered_index, int cur_index)
{
    // A late un-hover of the row the mouse came from is not the mouse leaving the rows.
    if (m_isHovered && !is_hovered && hovered_index != m_hoveredIndex)
        return;
    m_isHovered = is_hovered;
    m_hoveredIndex = hovered_index;
    m_curIndex = cur_index;
    m_timer.start();
    if (is_hovered) {
        // Where the pointer cannot be told, nothing is looked at.
        m_window = QGuiApplication::topLevelAt(QCursor::pos());
        if (m_window)
            m_pointerCheck.start();
    } else {
        m_pointerCheck.stop();
    }
}

void HoverHelper::checkPointer()
{
    if (m_window && m_window->isVisible() && m_window->geometry().contains(QCursor::pos()))
        return;
    m_pointerCheck.stop();
    // The window clears its hovered items, and the rows report their un-hover.
    if (m_window) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_window, &leave);
    }
    // A row that went away meanwhile reports nothing: the pane returns all the same.
    m_isHovered = false;
    m_timer.start();
}

void HoverHelper::onTimeout()
{
    if (!m_isHovered)
        Q_EMIT QmlHelper::Instance()->sigUpdateDetails();
    m_isHovered = false;
    m_hoveredIndex = -1;
    m_curIndex = -1;
}
