/*
 * Fills a rounded rectangle with the gradient, then paints a plain rectangle in the same brush
 * over the top 16 pixels, so only the two lower corners stay rounded.
 */
#include "footerwidget.h"

#include <QLinearGradient>
#include <QPainter>

FooterWidget::FooterWidget(QWidget* parent)
    : QWidget(parent)
{ }

void FooterWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor("#FAFBFB"));
    g.setColorAt(1, QColor("#F3F4F6"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(rect(), 8, 8);
    // Square off the top corners.
    p.drawRect(0, 0, width(), 16);
}
