/*
 * A QCheckBox that paints itself and animates between its two states. m_progress moves towards
 * target(), which is 1 when checked and 0 otherwise. paintEvent starts a 16 ms timer whenever the
 * two differ. Each timer tick steps the progress by kStep and repaints, until the target is
 * reached and the timer stops. The fill, outline and tick are all drawn from an eased value
 * derived from the progress.
 */
#include "customcheckbox.h"

#include <QEvent>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
const QColor kAccent("#d93b6a");
// Step per 16 ms tick, so a full change takes ten ticks.
constexpr double kStep = 0.10666666666666667;
} // namespace

CustomCheckBox::CustomCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // Starts at the current state, so a box created checked shows its tick at once without
    // animating.
    m_progress = isChecked() ? 1.0 : 0.0;
}

QSize CustomCheckBox::sizeHint() const
{
    QSize s = QCheckBox::sizeHint();
    // The width is the text's advance plus room for the box and gap; the height is at least 24 so
    // the 16-pixel box fits.
    s.setWidth(QFontMetrics(font()).horizontalAdvance(text()) + 38);
    s.setHeight(std::max(s.height(), 24));
    return s;
}

void CustomCheckBox::onTimerTimeout()
{
    const double goal = target();
    // Steps are clamped so they never overshoot the goal. From 0, nine steps reach 0.96 and the
    // tenth is clamped to exactly 1.
    if (std::abs(m_progress - goal) > 0.005) {
        m_progress = m_progress < goal ? std::min(goal, m_progress + kStep)
                                       : std::max(goal, m_progress - kStep);
        update();
        return;
    }
    // Snaps exactly to the goal. The null check matters because this public slot can run before
    // paintEvent has made a timer.
    m_progress = goal;
    update();
    if (m_timer)
        m_timer->stop();
}

bool CustomCheckBox::event(QEvent* e)
{
    if (e->type() == QEvent::Enter || e->type() == QEvent::Leave)
        update();
    return QCheckBox::event(e);
}

bool CustomCheckBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void CustomCheckBox::paintEvent(QPaintEvent*)
{
    // A change of checked state is noticed here, at the next paint. The 0.01 threshold is wider
    // than the timer's 0.005, so a finished animation is never restarted.
    if (std::abs(m_progress - target()) > 0.01) {
        if (!m_timer) {
            // Made once, as a child of the box, so it is destroyed with the widget.
            m_timer = new QTimer(this);
            m_timer->setTimerType(Qt::PreciseTimer);
            connect(m_timer, &QTimer::timeout, this, &CustomCheckBox::onTimerTimeout);
        }
        if (!m_timer->isActive())
            m_timer->start(16);
    }

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The 16-pixel box sits 2 pixels from the left, centred vertically; a height of 24 puts its
    // top at 4.
    const QRectF box(2, (height() - 16) / 2.0, 16, 16);
    QColor border(189, 193, 198);
    QColor fill = Qt::transparent;
    QColor accent = kAccent;
    const bool enabled = isEnabled();
    if (!enabled) {
        border = QColor(218, 223, 226);
        fill = isChecked() ? QColor(218, 223, 226) : QColor(Qt::transparent);
        accent = QColor(161, 168, 173);
    } else if (isDown()) {
        fill = QColor(232, 240, 254);
        border = accent;
    } else if (testAttribute(Qt::WA_UnderMouse)) {
        fill = QColor(241, 243, 244);
        border = accent;
    }
    // Cubic ease-out, t = (p − 1)³ + 1: progress 0.5 gives t = 0.875, so most of the motion
    // happens early.
    const double p1 = m_progress - 1.0;
    const double t = p1 * p1 * p1 + 1.0;

    QPainterPath boxPath;
    boxPath.addRoundedRect(box, 3, 3);
    if (fill.alpha() != 0)
        p.fillPath(boxPath, fill);
    // A disabled box keeps its light grey fill, so that its grey tick stays visible.
    if (t > 0.01 && enabled) {
        QColor a = accent;
        a.setAlphaF(a.alphaF() * t);
        p.fillPath(boxPath, a);
    }

    QColor outline = border;
    if (t > 0.01 && enabled) {
        // Blends each channel linearly from the resting border to the accent; t = 0.5 lands
        // halfway.
        const auto mix = [t](int from, int to) { return int(from + (to - from) * t); };
        outline = QColor(mix(border.red(), accent.red()), mix(border.green(), accent.green()),
                         mix(border.blue(), accent.blue()), mix(border.alpha(), accent.alpha()));
    }
    // The pen thickens from 1.05 to 1.15 as the box becomes checked.
    p.setPen(QPen(outline, 1.05 + 0.1 * t));
    p.setBrush(Qt::NoBrush);
    p.drawPath(boxPath);

    if (t > 0.01) {
        // Tick corners relative to the box: a to b is the short downward stroke, b to c the long
        // upward one.
        const QPointF a(box.left() + 4, box.top() + 8);
        const QPointF b(box.left() + 7.2, box.top() + 12);
        const QPointF c(box.left() + 12.8, box.top() + 4.8);
        const double l1 = QLineF(a, b).length();
        const double l2 = QLineF(b, c).length();
        // The drawn length is the fraction t of the total, about 5.12 + 9.12. Below l1 only part
        // of the first stroke is drawn; beyond it, the whole first stroke plus (len − l1)/l2 of
        // the second. At t = 0.3, len is about 4.27, which is 83% of the first stroke.
        const double len = (l1 + l2) * t;
        QPainterPath tick(a);
        if (len <= l1) {
            tick.lineTo(a + (b - a) * (len / l1));
        } else {
            tick.lineTo(b);
            tick.lineTo(b + (c - b) * ((len - l1) / l2));
        }
        QColor tickColor = enabled ? QColor(Qt::white) : QColor(161, 168, 173);
        tickColor.setAlphaF(tickColor.alphaF() * t);
        p.setPen(QPen(tickColor, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    }

    p.setPen(enabled ? palette().color(QPalette::WindowText) : QColor(154, 160, 166));
    p.setFont(font());
    // The text starts at x = 26, clear of the box, which ends at x = 18.
    p.drawText(QRect(26, 0, width() - 26, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
