#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// The installer's one light look: fonts and palette colours set on its widgets.
namespace SetupStyle {

// The widget's current font in the installer's family at a point size (and weight, when given).
void applyFont(QWidget* widget, qreal pointSize, int weight = -1);
// One palette role in every colour group.
void applyColor(QWidget* widget, QPalette::ColorRole role, const QColor& color);

inline const QColor kAccent = QColor("#d93b6a");
inline const QColor kAccentHover = QColor("#c22f5c");
inline const QColor kAccentPressed = QColor("#a8244c");
inline const QColor kText = QColor(32, 33, 36);
inline const QColor kSecondaryText = QColor(95, 99, 104);
inline const QColor kInputText = QColor(60, 64, 67);

} // namespace SetupStyle
