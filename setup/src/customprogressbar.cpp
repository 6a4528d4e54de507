/*
 * A fixed 300 by 8 bar that stores minimum, maximum and value. paintEvent draws the track, the
 * clamped fill and a highlight clipped to the fill. A 30 ms timer runs only while the bar is
 * shown: showEvent starts it and hideEvent kills it. Each tick moves the highlight 3 pixels and
 * sends it back to −100 once it passes the right edge.
 */
#include "customprogressbar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

CustomProgressBar::CustomProgressBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(300, 8);
}

void CustomProgressBar::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    update();
}

void CustomProgressBar::setValue(int value)
{
    m_value = value;
    update();
}

void CustomProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(232, 234, 237));
    p.drawRoundedRect(rect(), 4, 4);

    // An empty or inverted range, or a value at or below the minimum, shows only the track.
    if (m_maximum <= m_minimum || m_value <= m_minimum)
        return;
    // A value above the maximum is clamped to a full bar. Example: range 0–100 and value 25 give
    // fraction 0.25, so 75 of the 300 pixels are filled.
    const double fraction
        = std::min(1.0, double(m_value - m_minimum) / double(m_maximum - m_minimum));
    const int fillWidth = int(width() * fraction);
    if (fillWidth <= 0)
        return;
    const QRect filled(0, 0, fillWidth, height());
    p.setBrush(QColor("#d93b6a"));
    p.drawRoundedRect(filled, 4, 4);

    p.save();
    // Clipping keeps the highlight from spilling onto the unfilled track.
    p.setClipRect(filled, Qt::ReplaceClip);
    QLinearGradient shimmer(m_shimmerX, 0, m_shimmerX + 80, 0);
    shimmer.setColorAt(0, QColor(255, 255, 255, 0));
    shimmer.setColorAt(0.5, QColor(255, 255, 255, 100));
    shimmer.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(m_shimmerX, 0, 80, height()), shimmer);
    p.restore();
}

void CustomProgressBar::timerEvent(QTimerEvent* e)
{
    // Timers other than the bar's own go to the base class.
    if (e->timerId() != m_timerId) {
        QWidget::timerEvent(e);
        return;
    }
    m_shimmerX += 3;
    if (m_shimmerX > width())
        m_shimmerX = -100;
    update();
}

void CustomProgressBar::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A zero id means no timer, so repeated show events never start a second one.
    if (m_timerId == 0)
        m_timerId = startTimer(30, Qt::CoarseTimer);
}

void CustomProgressBar::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}
