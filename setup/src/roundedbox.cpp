/*
 * Paints a rounded panel: always filled, with a 1-pixel border only when its colour has nonzero
 * alpha; setColors stores both and the radius, then repaints.
 */
#include "roundedbox.h"

#include <QPainter>

RoundedBox::RoundedBox(QWidget* parent)
    : QWidget(parent)
{ }

void RoundedBox::setColors(const QColor& fill, const QColor& border, int radius)
{
    m_fillColor = fill;
    m_borderColor = border;
    m_radius = radius;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(m_fillColor);
    const bool bordered = m_borderColor.alpha() != 0;
    p.setPen(bordered ? QPen(m_borderColor, 1, Qt::SolidLine) : QPen(Qt::NoPen));
    QRectF r = QRectF(rect());
    if (bordered)
        r.adjust(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, m_radius, m_radius);
}
