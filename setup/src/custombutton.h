#pragma once

#include <QColor>
#include <QPushButton>

// Push button painted by the installer itself: a rounded fill that follows hover and press,
// an optional border and centred text.
class CustomButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CustomButton(const QString& text, QWidget* parent = nullptr);

    void setColors(const QColor& normal, const QColor& hover, const QColor& pressed);
    void setTextColor(const QColor& color);
    void setBorderColor(const QColor& color);
    void setRadius(int radius);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_normalColor = Qt::transparent;
    QColor m_hoverColor = Qt::transparent;
    QColor m_pressedColor = Qt::transparent;
    QColor m_textColor = Qt::black;
    QColor m_borderColor = Qt::transparent;
    int m_radius = 0;
};
