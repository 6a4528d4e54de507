#include "hoverhelper.h"

#include "qmlhelper.h"

namespace {
constexpr int kSettleMs = 120;
}

HoverHelper::HoverHelper(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kSettleMs);
    connect(&m_timer, &QTimer::timeout, this, &HoverHelper::onTimeout);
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
}

void HoverHelper::onTimeout()
{
    if (!m_isHovered)
        Q_EMIT QmlHelper::Instance()->sigUpdateDetails();
    m_isHovered = false;
    m_hoveredIndex = -1;
    m_curIndex = -1;
}
