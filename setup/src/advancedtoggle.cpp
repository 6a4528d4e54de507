/*
 * A push button that paints its own centred label with a chevron after it, ignoring the style's
 * look. setExpanded turns the chevron to 180 degrees or back to 0, either at once or through a 200
 * ms animation that calls setArrowAngle for each step. paintEvent draws from m_textColor and
 * m_arrowAngle, so both setters repaint.
 */
#include "advancedtoggle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

AdvancedToggle::AdvancedToggle(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void AdvancedToggle::setArrowAngle(double angle)
{
    m_arrowAngle = angle;
    update();
}

void AdvancedToggle::setTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void AdvancedToggle::setExpanded(bool expanded, bool animate)
{
    m_expanded = expanded;
    const double target = expanded ? 180.0 : 0.0;
    if (!animate) {
        setArrowAngle(target);
        return;
    }
    // The animation starts from the current angle, so a toggle during a run turns back from where
    // the chevron is; it is owned by this button and deletes itself once finished.
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(200);
    anim->setStartValue(m_arrowAngle);
    anim->setEndValue(target);
    anim->setEasingCurve(QEasingCurve::OutQuad);
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setArrowAngle(v.toDouble()); });
    connect(anim, &QVariantAnimation::finished, anim, &QObject::deleteLater);
    anim->start();
}

bool AdvancedToggle::event(QEvent* e)
{
    // paintEvent reads WA_UnderMouse for the hover tint, so entering or leaving must repaint.
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave)
        update();
    return QPushButton::event(e);
}

void AdvancedToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    QColor color = m_textColor;
    if (isDown())
        color = color.darker(120);
    else if (testAttribute(Qt::WA_UnderMouse))
        color = color.lighter(120);

    p.setFont(font());
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(text());
    // The 14 px reserve is for the chevron, centred 10 px past the text and 3 px wide each side.
    // With width 100 and text 60, x = 13 and the chevron centre is at 83.
    const int x = (width() - w - 14) / 2;
    const int y = height() / 2 - fm.height() / 2 + fm.ascent();
    p.setPen(color);
    p.drawText(x, y, text());

    p.save();
    p.translate(x + w + 10, height() / 2);
    p.rotate(m_arrowAngle);
    // At angle 0 the tip points down; at 180 it points up.
    QPainterPath chevron;
    chevron.moveTo(-3, -1.5);
    chevron.lineTo(0, 1.5);
    chevron.lineTo(3, -1.5);
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    p.restore();
}
