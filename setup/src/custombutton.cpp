/*
 * A QPushButton that paints itself. The setters store colours or the radius and schedule a
 * repaint. event() repaints on enter and leave so the hover fill follows the mouse. paintEvent
 * picks one fill from the button's state and draws it with the optional border and centred text.
 */
#include "custombutton.h"

#include <QEvent>
#include <QPainter>

CustomButton::CustomButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void CustomButton::setColors(const QColor& normal, const QColor& hover, const QColor& pressed)
{
    m_normalColor = normal;
    m_hoverColor = hover;
    m_pressedColor = pressed;
    update();
}

void CustomButton::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void CustomButton::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

void CustomButton::setRadius(int radius)
{
    m_radius = radius;
    update();
}

bool CustomButton::event(QEvent* e)
{
    // Hover is read from WA_UnderMouse at paint time, so crossing the edge has to trigger a paint.
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave)
        update();
    return QPushButton::event(e);
}

void CustomButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QColor fill = m_normalColor;
    // Disabled takes precedence over pressed, and pressed over hover.
    if (!isEnabled())
        fill = QColor(232, 234, 237);
    else if (isDown())
        fill = m_pressedColor;
    else if (testAttribute(Qt::WA_UnderMouse))
        fill = m_hoverColor;

    const bool bordered = m_borderColor.alpha() != 0;
    // A fully transparent colour, the default, draws no fill and no border at all.
    p.setBrush(fill.alpha() != 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    p.setPen(bordered ? QPen(m_borderColor, 1, Qt::SolidLine) : QPen(Qt::NoPen));
    QRectF r = QRectF(rect());
    // The half-pixel inset puts the 1-pixel border on pixel centres inside the widget, so it is
    // neither clipped nor blurred.
    if (bordered)
        r.adjust(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, m_radius, m_radius, Qt::AbsoluteSize);

    p.setPen(isEnabled() ? m_textColor : QColor(154, 160, 166));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
