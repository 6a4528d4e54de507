#pragma once

#include <QWidget>

// Progress bar painted by the installer: an accent fill over a grey track, with a soft
// highlight sweeping over the filled part while the bar is shown.
class CustomProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit CustomProgressBar(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setValue(int value);
    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // Left edge of the sweeping highlight, and whether its timer runs.
    double shimmerX() const { return m_shimmerX; }
    bool isAnimating() const { return m_timerId != 0; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    double m_shimmerX = -100;
    int m_timerId = 0;
};
