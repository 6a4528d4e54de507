// What laying out and drawing text costs by its glyphs, beside the head the views lay out at once:
// for each kind of text, the time of one layout of the whole stored text (10,000 UTF-16 units at
// most), and the length and the time to lay out and draw the head a list row and the details
// pane's first part take. A view makes several passes (sizes, elision, drawing), so a head
// should take a few tens of ms here; the last line gives the worst head. Run under X or
// offscreen:
//   QT_QPA_PLATFORM=offscreen build/bin/bench_glyphs
#include "content/contentcost.h"
#include "glyphshapes.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cstdio>

namespace {

double layoutMs(const QString& text, const QFont& font)
{
    QElapsedTimer timer;
    timer.start();
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(400);
    layout.endLayout();
    return timer.nsecsElapsed() / 1e6;
}

// Laid out and drawn, as a view does at its first show.
double drawMs(const QString& text, const QFont& font)
{
    QElapsedTimer timer;
    timer.start();
    QTextLayout layout(text, font);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(400);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    QImage image(400, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    layout.draw(&painter, QPointF(0, 0));
    return timer.nsecsElapsed() / 1e6;
}

using GlyphShapes::run;
using GlyphShapes::ucs4;

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSizeF(10);
    // Every fallback font opened once, as in a running program.
    layoutMs(ucs4(U'\U0001F300') + ucs4(U'\u4E00') + ucs4(U'\u05D0') + "a", font);

    QString mixed;
    for (int i = 0; i < 5000; ++i)
        mixed += QChar(0x05D0 + i % 27) + QString(QChar('a' + i % 26));
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"Latin x10000",
         QString("The quick brown fox jumps over the lazy dog. ").repeated(223).left(10000)},
        {"cyclone x4000", ucs4(U'\U0001F300').repeated(4000)},
        {"grinning x4000", ucs4(U'\U0001F600').repeated(4000)},
        {"family x1000", QString::fromUtf8("👨‍👩‍👧").repeated(1000)},
        {"614 distinct emoji", run(U'\U0001F300', 614)},
        {"9990 distinct CJK", run(U'\u4E00', 9990)},
        {"Hebrew/Latin x5000", mixed},
        {"check mark x10000", ucs4(U'\u2705').repeated(10000)},
        {"BMP emoji x10000", QString::fromUtf8("⭐⚡⌚✅").repeated(2500)},
        {"party x5000", ucs4(U'\U0001F389').repeated(5000)},
        {"thumb+4990 tones", GlyphShapes::thumbWithTones(4990)},
        {"ZWJ chain of 3301", GlyphShapes::joinedEmoji(3301)},
        {"Zalgo", GlyphShapes::zalgo(1000, 12)},
        {"a+9999 marks", "a" + QString(9999, QChar(0x301))},
        {"Hebrew digits x5000", GlyphShapes::hebrewDigits(5000)},
    };
    std::printf("%-20s %10s %8s %10s %8s %10s %8s\n", "text", "all ms", "row len", "row ms",
                "pane len", "pane ms", "price ms");
    double worst = 0;
    const char* worstName = "";
    for (const auto& c : cases) {
        const double all = layoutMs(c.text, font);
        const qsizetype row = Content::layoutBoundedLength(c.text, Content::kRowLayoutBudget);
        QElapsedTimer pricing;
        pricing.start();
        const qsizetype pane = Content::layoutBoundedLength(c.text, Content::kPaneLayoutBudget,
                                                            Content::kPaneColorGlyphWeight);
        const double priceMs = pricing.nsecsElapsed() / 1e6;
        const double rowMs = drawMs(c.text.left(row), font);
        const double paneMs = drawMs(c.text.left(pane), font);
        std::printf("%-20s %10.1f %8lld %10.1f %8lld %10.1f %8.2f\n", c.name, all, qint64(row),
                    rowMs, qint64(pane), paneMs, priceMs);
        if (qMax(rowMs, paneMs) > worst) {
            worst = qMax(rowMs, paneMs);
            worstName = c.name;
        }
    }
    std::printf("worst head let through: %.1f ms (%s)\n", worst, worstName);
    return 0;
}
