#pragma once

#include <QColor>
#include <QPushButton>

// Disclosure toggle: a text with a chevron after it that turns from down (folded) to up
// (expanded).
class AdvancedToggle : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(double arrowAngle READ arrowAngle WRITE setArrowAngle)
public:
    explicit AdvancedToggle(const QString& text, QWidget* parent = nullptr);

    double arrowAngle() const { return m_arrowAngle; }
    void setArrowAngle(double angle);
    void setTextColor(const QColor& color);
    void setExpanded(bool expanded, bool animate);
    bool isExpanded() const { return m_expanded; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    double m_arrowAngle = 0;
    QColor m_textColor = QColor(95, 99, 104);
    bool m_expanded = false;
};
