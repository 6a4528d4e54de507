#pragma once

#include <QColor>
#include <QWidget>

// A plain panel with a rounded fill and an optional 1-pixel border.
class RoundedBox : public QWidget
{
    Q_OBJECT
public:
    explicit RoundedBox(QWidget* parent = nullptr);

    void setColors(const QColor& fill, const QColor& border, int radius);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_fillColor = QColor("#F8F9FA");
    QColor m_borderColor = QColor("#E8EAED");
    int m_radius = 6;
};
