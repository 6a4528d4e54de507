// The installer's painted controls, rendered offscreen at device pixel ratios 1 and 2.
#include "advancedtoggle.h"
#include "custombutton.h"
#include "customcheckbox.h"
#include "custominput.h"
#include "customprogressbar.h"
#include "footerwidget.h"
#include "roundedbox.h"

#include <QLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVariantAnimation>
#include <QtTest>

namespace {

// The accent pink that the tests expect for the button's normal fill, the checked box, the line
// edit's selection highlight and the filled part of the progress bar.
const QColor kAccent("#d93b6a");
// The light grey expected for the unfilled part of the progress bar track.
const QColor kTrack(232, 234, 237);

// Renders a widget into an image that holds size × dpr device pixels, so a 180×40 button at dpr 2
// gives a 360×80 image. Setting the ratio on the image lets the widget paint in logical
// coordinates. The transparent fill plus DrawChildren alone (no DrawWindowBackground) means a
// pixel has alpha 0 unless the widget's own painting touched it.
QImage render(QWidget* w, qreal dpr)
{
    QImage img(w->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Colour at a logical point of an image rendered at its device pixel ratio.
QColor at(const QImage& img, qreal x, qreal y)
{
    const qreal dpr = img.devicePixelRatio();
    // Truncates rather than rounds. At dpr 1, x 69.5 reads column 69, and at dpr 2 it reads column
    // 139. Both are the last column of a 70-wide widget, so half-pixel coordinates address the
    // final row or column at either ratio.
    return img.pixelColor(int(x * dpr), int(y * dpr));
}

// Compares all four channels, alpha included, within a small tolerance so that rounding in
// blending and antialiasing does not fail exact colour checks.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance
        && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Formats a colour as text for the failure messages of QVERIFY2, which needs a byte array.
QByteArray describe(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha())
        .toLatin1();
}

// Wraps near() so a failing comparison reports both colours instead of only "false".
#define COMPARE_COLOR(actual, expected)                                                            \
    QVERIFY2(near(actual, expected), describe(actual) + " != " + describe(expected))

// The colour without its coverage (antialiased edges).
QColor opaque(QColor c)
{
    // Keeps the RGB channels and raises any partial coverage to full alpha, so an antialiased edge
    // pixel can be matched by colour alone. A fully clear pixel stays clear.
    c.setAlpha(c.alpha() ? 255 : 0);
    return c;
}

// Sum of alpha over a logical rectangle.
int ink(const QImage& img, const QRectF& r)
{
    const qreal dpr = img.devicePixelRatio();
    // Maps the logical rectangle to device pixels with the right and bottom edges exclusive. For
    // example, QRectF(10, 0, 2, 2) at dpr 2 covers columns 20–23 and rows 0–3, which is 16 pixels.
    // So the same logical area is summed at either ratio.
    const QRect dev(QPoint(int(r.left() * dpr), int(r.top() * dpr)),
                    QPoint(int(r.right() * dpr) - 1, int(r.bottom() * dpr) - 1));
    int sum = 0;
    for (int y = dev.top(); y <= dev.bottom(); ++y)
        for (int x = dev.left(); x <= dev.right(); ++x)
            sum += qAlpha(img.pixel(x, y));
    return sum;
}

// Shared data function for tests that vary only the device pixel ratio. It gives two rows, one at
// dpr 1 and one at dpr 2.
void addRatios()
{
    QTest::addColumn<qreal>("dpr");
    QTest::newRow("dpr 1") << qreal(1);
    QTest::newRow("dpr 2") << qreal(2);
}

} // namespace

// Each painting test runs once per row of its _data function. Most of them run at both ratios, so
// a geometry that holds only at integer device pixels would fail the dpr 2 rows.
class TestPaintedWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buttonFillFollowsState_data();
    void buttonFillFollowsState();
    void plainButtonPaintsOnlyText_data() { addRatios(); }
    void plainButtonPaintsOnlyText();
    void buttonBorderAndDisabledText_data() { addRatios(); }
    void buttonBorderAndDisabledText();
    void toggleArrowPointsDownThenUp_data() { addRatios(); }
    void toggleArrowPointsDownThenUp();
    void toggleAnimatesAndCleansUp();
    void checkBoxTickTakesTenTicks();
    void checkBoxReversesFromCurrentProgress();
    void checkBoxTimerRunsOnlyWhileAnimating();
    void checkBoxLook_data() { addRatios(); }
    void checkBoxLook();
    void disabledCheckBoxIsGreyAndStill_data() { addRatios(); }
    void disabledCheckBoxIsGreyAndStill();
    void inputFieldFrame_data() { addRatios(); }
    void inputFieldFrame();
    void progressFill_data();
    void progressFill();
    void progressTimerRunsOnlyWhileShown();
    void roundedBoxAndFooter_data() { addRatios(); }
    void roundedBoxAndFooter();
};

void TestPaintedWidgets::buttonFillFollowsState_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("fill");
    // The state column is a set of space-separated words that the test matches with contains().
    // The combined rows check priority: pressed wins over hover, and disabled wins over hover.
    for (qreal dpr : {1.0, 2.0}) {
        const QByteArray r = " @" + QByteArray::number(dpr);
        QTest::newRow("normal" + r) << dpr << "normal" << QColor("#d93b6a");
        QTest::newRow("hover" + r) << dpr << "hover" << QColor("#c22f5c");
        QTest::newRow("pressed" + r) << dpr << "pressed" << QColor("#a8244c");
        QTest::newRow("pressed beats hover" + r) << dpr << "pressed hover" << QColor("#a8244c");
        QTest::newRow("disabled" + r) << dpr << "disabled" << QColor(232, 234, 237);
        QTest::newRow("disabled beats hover" + r)
            << dpr << "disabled hover" << QColor(232, 234, 237);
    }
}

void TestPaintedWidgets::buttonFillFollowsState()
{
    QFETCH(qreal, dpr);
    QFETCH(QString, state);
    QFETCH(QColor, fill);

    CustomButton b(QStringLiteral("Install"));
    b.resize(180, 40);
    b.setColors(QColor("#d93b6a"), QColor("#c22f5c"), QColor("#a8244c"));
    b.setTextColor(Qt::white);
    b.setRadius(6);
    // Hover is simulated by setting WA_UnderMouse directly, because the offscreen render has no
    // real mouse.
    if (state.contains("hover"))
        b.setAttribute(Qt::WA_UnderMouse);
    if (state.contains("pressed"))
        b.setDown(true);
    if (state.contains("disabled"))
        b.setEnabled(false);

    const QImage img = render(&b, dpr);
    // Both sample points lie well inside the 6-pixel radius, at the left middle and near the
    // bottom right, so they read the flat fill and not an antialiased edge.
    COMPARE_COLOR(at(img, 10, 20), fill);
    COMPARE_COLOR(at(img, 170, 30), fill);
    // Rounded corners stay clear.
    QCOMPARE(at(img, 0, 0).alpha(), 0);
}

void TestPaintedWidgets::plainButtonPaintsOnlyText()
{
    QFETCH(qreal, dpr);
    // No setColors or border is given, so the button is expected to paint nothing but its text.
    CustomButton b(QStringLiteral("Browse"));
    b.resize(70, 30);
    const QImage img = render(&b, dpr);
    int inked = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            ++inked;
            // Only black text, antialiased.
            QVERIFY2(c.red() == 0 && c.green() == 0 && c.blue() == 0, describe(c));
        }
    }
    // Guards against the loop passing because nothing was drawn at all.
    QVERIFY(inked > 20);
    // (2, 2) and (35, 1) sit where a fill or top border would be, and both must stay clear.
    QCOMPARE(at(img, 2, 2).alpha(), 0);
    QCOMPARE(at(img, 35, 1).alpha(), 0);
}

void TestPaintedWidgets::buttonBorderAndDisabledText()
{
    QFETCH(qreal, dpr);
    CustomButton b(QStringLiteral("Browse"));
    b.resize(70, 30);
    b.setColors(Qt::white, QColor(241, 243, 244), QColor(232, 234, 237));
    b.setBorderColor(QColor(218, 220, 224));
    b.setTextColor(QColor(60, 64, 67));
    b.setRadius(4);
    QImage img = render(&b, dpr);
    // The 1-pixel border lies inside the widget, on its edge.
    COMPARE_COLOR(at(img, 0, 15), QColor(218, 220, 224));
    // 69.5 reaches the rightmost column at both ratios through at()'s truncation, so it checks the
    // right edge of the border.
    COMPARE_COLOR(at(img, 69.5, 15), QColor(218, 220, 224));
    COMPARE_COLOR(at(img, 35, 0), QColor(218, 220, 224));
    // Four pixels in from the left is past the 1-pixel border, so it reads the normal fill colour.
    COMPARE_COLOR(at(img, 4, 15), QColor(Qt::white));

    b.setEnabled(false);
    img = render(&b, dpr);
    COMPARE_COLOR(at(img, 4, 15), QColor(232, 234, 237));
    // The darkest pixel is the grey of disabled text.
    QColor darkest = Qt::white;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() == 255
                && img.pixelColor(x, y).lightness() < darkest.lightness())
                darkest = img.pixelColor(x, y);
    COMPARE_COLOR(darkest, QColor(154, 160, 166));
}

void TestPaintedWidgets::toggleArrowPointsDownThenUp()
{
    QFETCH(qreal, dpr);
    AdvancedToggle t(QStringLiteral("Advanced"));
    t.resize(140, 24);
    const QFontMetrics fm(t.font());
    const int w = fm.horizontalAdvance(t.text());
    // The text plus a 14-pixel arrow area is centred as one group, and the arrow's centre is 10
    // pixels past the text's end. With w = 60: (140 − 60 − 14) / 2 = 33, so cx = 33 + 60 + 10 =
    // 103. The division is between ints and truncates, so w = 61 gives 32.
    const qreal cx = (t.width() - w - 14) / 2 + w + 10;
    const qreal cy = t.height() / 2;
    // The chevron's left arm: high at its outer end when it points down, low when up.
    const QRectF upperLeft(cx - 3.5, cy - 2.5, 2, 2);
    const QRectF lowerLeft(cx - 3.5, cy + 0.5, 2, 2);

    QImage img = render(&t, dpr);
    // A factor of 3, not a plain greater-than, keeps antialiasing spill into the other probe from
    // passing a wrongly oriented arrow.
    QVERIFY2(ink(img, upperLeft) > 3 * ink(img, lowerLeft),
             QByteArray::number(ink(img, upperLeft)) + " vs "
                 + QByteArray::number(ink(img, lowerLeft)));

    // With false as the second argument, the angle jumps straight to 180 without animating.
    t.setExpanded(true, false);
    QCOMPARE(t.arrowAngle(), 180.0);
    QVERIFY(t.isExpanded());
    img = render(&t, dpr);
    QVERIFY2(ink(img, lowerLeft) > 3 * ink(img, upperLeft),
             QByteArray::number(ink(img, upperLeft)) + " vs "
                 + QByteArray::number(ink(img, lowerLeft)));
    // The text sits left of the arrow, in the toggle's colour.
    QVERIFY(ink(img, QRectF((t.width() - w - 14) / 2, 0, w, t.height())) > 0);
}

void TestPaintedWidgets::toggleAnimatesAndCleansUp()
{
    AdvancedToggle t(QStringLiteral("Advanced"));
    t.setExpanded(true, true);
    QVERIFY(t.isExpanded());
    // An animated change creates one QVariantAnimation child. The angle is still 0 until the event
    // loop runs it.
    QCOMPARE(t.findChildren<QVariantAnimation*>().size(), 1);
    QCOMPARE(t.arrowAngle(), 0.0); // starts from where the arrow stood
    QTRY_COMPARE(t.arrowAngle(), 180.0);
    // The animation child must be gone once it finishes, so repeated toggling does not pile up
    // animations.
    QTRY_VERIFY(t.findChildren<QVariantAnimation*>().isEmpty());
    // The meta property is the same value.
    QCOMPARE(t.property("arrowAngle").toDouble(), 180.0);
    // Writing the property goes through to arrowAngle(), so the value read back is 90.
    t.setProperty("arrowAngle", 90.0);
    QCOMPARE(t.arrowAngle(), 90.0);

    t.setExpanded(false, true);
    // The reverse animation starts from the current 90, not from the expanded 180.
    QCOMPARE(t.arrowAngle(), 90.0);
    QTRY_COMPARE(t.arrowAngle(), 0.0);
    QTRY_VERIFY(t.findChildren<QVariantAnimation*>().isEmpty());
}

void TestPaintedWidgets::checkBoxTickTakesTenTicks()
{
    CustomCheckBox c(QStringLiteral("Remove settings"));
    QCOMPARE(c.progress(), 0.0);
    c.setChecked(true);
    // onTimerTimeout() is called directly, so progress is stepped by hand without any real timer
    // or event loop.
    for (int i = 0; i < 9; ++i)
        c.onTimerTimeout();
    QVERIFY(c.progress() > 0.9 && c.progress() < 1.0);
    c.onTimerTimeout();
    // The tenth tick must land exactly on 1.0, and one tick more must not go past it.
    QCOMPARE(c.progress(), 1.0);
    c.onTimerTimeout();
    QCOMPARE(c.progress(), 1.0);
}

void TestPaintedWidgets::checkBoxReversesFromCurrentProgress()
{
    CustomCheckBox c(QStringLiteral("Remove settings"));
    c.setChecked(true);
    for (int i = 0; i < 4; ++i)
        c.onTimerTimeout();
    const double mid = c.progress();
    // Four ticks give a value strictly between 0.4 and 0.5.
    QVERIFY(mid > 0.4 && mid < 0.5);
    c.setChecked(false);
    QCOMPARE(c.progress(), mid); // no jump
    c.onTimerTimeout();
    // One reverse tick lowers progress by less than 0.11. Six reverse ticks in total, from below
    // 0.5, must clamp at exactly 0.
    QVERIFY(c.progress() < mid && c.progress() > mid - 0.11);
    for (int i = 0; i < 5; ++i)
        c.onTimerTimeout();
    QCOMPARE(c.progress(), 0.0);
}

void TestPaintedWidgets::checkBoxTimerRunsOnlyWhileAnimating()
{
    CustomCheckBox c(QStringLiteral("Remove settings"));
    c.resize(c.sizeHint());
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // Nothing to animate: no timer yet.
    QVERIFY(c.findChildren<QTimer*>().isEmpty());
    c.setChecked(true);
    QTRY_COMPARE(c.progress(), 1.0);
    auto* timer = c.findChild<QTimer*>();
    QVERIFY(timer);
    // Ticks come every 16 ms, so ten ticks take about 160 ms of real time.
    QCOMPARE(timer->interval(), 16);
    QTRY_VERIFY(!timer->isActive());
    c.setChecked(false);
    QTRY_COMPARE(c.progress(), 0.0);
    QTRY_VERIFY(!timer->isActive());
    // Unchecking reuses the same timer instead of creating a second one.
    QCOMPARE(c.findChildren<QTimer*>().size(), 1);
}

void TestPaintedWidgets::checkBoxLook()
{
    QFETCH(qreal, dpr);
    CustomCheckBox c(QStringLiteral("Remove settings"));
    const QSize hint = c.sizeHint();
    // The width is the text advance plus 38 pixels for the box and the gaps around it.
    QCOMPARE(hint.width(), QFontMetrics(c.font()).horizontalAdvance(c.text()) + 38);
    QVERIFY(hint.height() >= 24);
    c.resize(hint);
    // The box is 16 logical pixels tall and centred vertically. The probes use x offsets from a
    // box edge at 2: 1.6 lies on the outline, and 10 lies inside the box.
    const qreal top = (c.height() - 16) / 2.0;

    QImage img = render(&c, dpr);
    // An unchecked, unhovered box leaves its interior unpainted.
    COMPARE_COLOR(at(img, 10, top + 8), QColor(Qt::transparent));
    COMPARE_COLOR(opaque(at(img, 1.6, top + 8)), QColor(189, 193, 198));

    c.setChecked(true);
    // Ten ticks reach full progress, as checkBoxTickTakesTenTicks shows.
    for (int i = 0; i < 10; ++i)
        c.onTimerTimeout();
    img = render(&c, dpr);
    // Accent fill, white tick through its middle point, accent outline.
    COMPARE_COLOR(at(img, 5, top + 3), kAccent);
    // (7.2, 11.6) relative to the box's corner is a point on the tick's stroke.
    COMPARE_COLOR(at(img, 2 + 7.2, top + 11.6), QColor(Qt::white));
    COMPARE_COLOR(opaque(at(img, 1.6, top + 8)), kAccent);
    // Text in the window text colour from x 26 on.
    QVERIFY(ink(img, QRectF(26, 0, c.width() - 26, c.height())) > 0);
    // Columns 19 to 25 must stay empty, which separates the box from the text that starts at 26.
    QCOMPARE(ink(img, QRectF(19, 0, 6, c.height())), 0);

    c.setChecked(false);
    c.setAttribute(Qt::WA_UnderMouse);
    // Eleven ticks are more than enough to bring progress from 1 to 0.
    for (int i = 0; i < 11; ++i)
        c.onTimerTimeout();
    img = render(&c, dpr);
    // A hovered, unchecked box gets a light grey interior and the accent outline.
    COMPARE_COLOR(at(img, 10, top + 8), QColor(241, 243, 244));
    COMPARE_COLOR(opaque(at(img, 1.6, top + 8)), kAccent);
}

void TestPaintedWidgets::disabledCheckBoxIsGreyAndStill()
{
    QFETCH(qreal, dpr);
    CustomCheckBox c(QStringLiteral("Remove settings"));
    c.resize(c.sizeHint());
    c.setChecked(true);
    for (int i = 0; i < 10; ++i)
        c.onTimerTimeout();
    c.setEnabled(false);
    const qreal top = (c.height() - 16) / 2.0;

    const QImage img = render(&c, dpr);
    // A grey box with a darker grey tick that stays visible on it.
    COMPARE_COLOR(at(img, 5, top + 3), QColor(218, 223, 226));
    COMPARE_COLOR(at(img, 2 + 7.2, top + 11.6), QColor(161, 168, 173));
    QColor darkest = Qt::white;
    for (int y = 0; y < img.height(); ++y)
        for (int x = int(26 * dpr); x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() == 255
                && img.pixelColor(x, y).lightness() < darkest.lightness())
                darkest = img.pixelColor(x, y);
    COMPARE_COLOR(darkest, QColor(154, 160, 166));

    // Neither hover nor press changes a disabled box.
    c.setAttribute(Qt::WA_UnderMouse);
    c.setDown(true);
    // QImage equality requires identical pixels, so hover and press must change nothing at all.
    QCOMPARE(render(&c, dpr), img);
}

void TestPaintedWidgets::inputFieldFrame()
{
    QFETCH(qreal, dpr);
    CustomInput input;
    input.setFixedSize(200, 30);
    QLineEdit* edit = input.lineEdit();
    QVERIFY(edit);
    QCOMPARE(edit->parentWidget(), &input);
    QVERIFY(!edit->hasFrame());
    // The line edit is frameless with a transparent base, so the white field and border come from
    // the CustomInput painting behind it.
    QCOMPARE(edit->palette().color(QPalette::Base), QColor(Qt::transparent));
    QCOMPARE(edit->palette().color(QPalette::Highlight), kAccent);
    QCOMPARE(edit->palette().color(QPalette::HighlightedText), QColor(Qt::white));
    const QMargins m = input.layout()->contentsMargins();
    QCOMPARE(m, QMargins(8, 5, 8, 5));

    const QImage img = render(&input, dpr);
    COMPARE_COLOR(at(img, 0, 15), QColor(218, 220, 224));
    // y = height − 0.5 reads the last row at both ratios, which is the bottom border.
    COMPARE_COLOR(at(img, 100, input.height() - 0.5), QColor(218, 220, 224));
    COMPARE_COLOR(at(img, 3, 15), QColor(Qt::white));
    QCOMPARE(at(img, 0, 0).alpha() < 255, true); // rounded corner
}

void TestPaintedWidgets::progressFill_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    // The fill spans (value − minimum) / (maximum − minimum) of the 300-pixel width. For the
    // offset range, (180 − 100) / (200 − 100) × 300 = 240. A value above maximum fills all 300,
    // and a value at or below minimum, or an empty range, fills nothing.
    QTest::addColumn<int>("filledTo"); // logical x where the fill ends; 0 for none
    for (qreal dpr : {1.0, 2.0}) {
        const QByteArray r = " @" + QByteArray::number(dpr);
        QTest::newRow("empty" + r) << dpr << 0 << 100 << 0 << 0;
        QTest::newRow("value at minimum" + r) << dpr << 20 << 100 << 20 << 0;
        QTest::newRow("value below minimum" + r) << dpr << 20 << 100 << 5 << 0;
        QTest::newRow("maximum not above minimum" + r) << dpr << 50 << 50 << 80 << 0;
        QTest::newRow("half" + r) << dpr << 0 << 100 << 50 << 150;
        QTest::newRow("offset range" + r) << dpr << 100 << 200 << 180 << 240;
        QTest::newRow("above maximum" + r) << dpr << 0 << 100 << 250 << 300;
    }
}

void TestPaintedWidgets::progressFill()
{
    QFETCH(qreal, dpr);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, filledTo);

    CustomProgressBar bar;
    // The bar comes with a fixed 300×8 size and a 0–100 range before any setter is called.
    QCOMPARE(bar.size(), QSize(300, 8));
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    bar.setRange(minimum, maximum);
    bar.setValue(value);
    // Out-of-range values such as 5 or 250 are kept as given, and only the painting clamps them.
    QCOMPARE(bar.value(), value);
    const QImage img = render(&bar, dpr);
    // The sample columns straddle the fill ends at 150 (147 and 152) and 240 (237 and 243).
    // Columns 6 and 294 lie near the bar's ends. All are read on the middle row, y = 4.
    for (int x : {6, 60, 147, 152, 200, 237, 243, 294}) {
        const QColor expected = x < filledTo ? kAccent : kTrack;
        QVERIFY2(near(at(img, x, 4), expected),
                 QByteArray::number(x) + ": " + describe(at(img, x, 4)));
    }
}

void TestPaintedWidgets::progressTimerRunsOnlyWhileShown()
{
    QWidget host;
    host.resize(320, 40);
    auto* bar = new CustomProgressBar(&host);
    bar->setValue(100);
    QVERIFY(!bar->isAnimating());
    // Before the bar is shown, nothing animates and the shimmer waits at −100.
    QCOMPARE(bar->shimmerX(), -100.0);

    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(bar->isAnimating());
    // The shimmer must move at least 20 pixels, which shows it advances once shown.
    QTRY_VERIFY(bar->shimmerX() > -80);

    bar->hide();
    QVERIFY(!bar->isAnimating());
    const double stoodAt = bar->shimmerX();
    // Events are processed for 100 ms while the bar is hidden, and the shimmer must not move
    // during that time.
    QTest::qWait(100);
    QCOMPARE(bar->shimmerX(), stoodAt);

    // Shown again, the sweep goes on from where it stood.
    bar->show();
    QVERIFY(bar->isAnimating());
    // Showing the bar again restarts the animation from the paused position, not from −100.
    QCOMPARE(bar->shimmerX(), stoodAt);
    QTRY_VERIFY(bar->shimmerX() != stoodAt);

    host.hide();
    // Hiding the parent also stops the animation, even though the bar itself was never hidden.
    QVERIFY(!bar->isAnimating());
}

void TestPaintedWidgets::roundedBoxAndFooter()
{
    QFETCH(qreal, dpr);
    RoundedBox box;
    box.resize(200, 60);
    QImage img = render(&box, dpr);
    // Default look: light fill, a grey 1-pixel border at the edge, and rounded corners that leave
    // the corner pixel partly clear.
    COMPARE_COLOR(at(img, 100, 30), QColor("#F8F9FA"));
    COMPARE_COLOR(at(img, 0, 30), QColor("#E8EAED"));
    QVERIFY(at(img, 0, 0).alpha() < 255);

    // A transparent border with 0 as the third argument must fill the corner pixel and the edge
    // with the fill colour.
    box.setColors(QColor(10, 20, 30), Qt::transparent, 0);
    img = render(&box, dpr);
    COMPARE_COLOR(at(img, 0, 0), QColor(10, 20, 30));
    COMPARE_COLOR(at(img, 0, 30), QColor(10, 20, 30));

    FooterWidget footer;
    footer.resize(400, 50);
    img = render(&footer, dpr);
    // Square top corners, round bottom corners, lighter at the top.
    QCOMPARE(at(img, 0, 0).alpha(), 255);
    QCOMPARE(at(img, 399.5, 0).alpha(), 255);
    QCOMPARE(at(img, 0, 49.5).alpha(), 0);
    QCOMPARE(at(img, 399.5, 49.5).alpha(), 0);
    // The footer is a vertical gradient from #FAFBFB at the top to #F3F4F6 at the bottom. Its top
    // corners are square, and only the bottom corners are rounded, so only the last row's corner
    // pixels stay clear.
    QVERIFY(at(img, 200, 1).lightness() > at(img, 200, 48).lightness());
    COMPARE_COLOR(at(img, 200, 0), QColor("#FAFBFB"));
    COMPARE_COLOR(at(img, 200, 49.5), QColor("#F3F4F6"));
}

QTEST_MAIN(TestPaintedWidgets)
#include "tst_paintedwidgets.moc"
