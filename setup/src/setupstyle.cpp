/*
 * Each helper copies the widget's current font or palette, changes one part and sets the copy back
 * on the same widget.
 */
#include "setupstyle.h"

#include <QWidget>

namespace SetupStyle {

void applyFont(QWidget* widget, qreal pointSize, int weight)
{
    QFont f = widget->font();
    f.setFamily(QStringLiteral("Segoe UI"));
    f.setPointSizeF(pointSize);
    if (weight > 0)
        f.setWeight(QFont::Weight(weight));
    widget->setFont(f);
}

void applyColor(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(role, color);
    widget->setPalette(pal);
}

} // namespace SetupStyle
