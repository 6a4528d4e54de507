// What laying out text costs by its glyphs, beside the head the views lay out at once: for each
// kind of text, the time of one layout of the whole stored text (10,000 UTF-16 units at most),
// and the length and layout time of the head a list row and the details pane's first part take.
// Layout is one of several passes a view makes (sizes, elision, drawing), so a head should lay
// out in a few tens of ms here. Run under X or offscreen:
//   QT_QPA_PLATFORM=offscreen build/bin/bench_glyphs
#include "content/contentcost.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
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

QString ucs4(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

QString run(char32_t first, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += ucs4(first + char32_t(i));
    return s;
}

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
    };
    std::printf("%-20s %10s %8s %10s %8s %10s\n", "text", "all ms", "row len", "row ms", "pane len",
                "pane ms");
    for (const auto& c : cases) {
        const double all = layoutMs(c.text, font);
        const qsizetype row = Content::layoutBoundedLength(c.text, Content::kRowLayoutBudget);
        const qsizetype pane = Content::layoutBoundedLength(c.text, Content::kPaneLayoutBudget);
        std::printf("%-20s %10.1f %8lld %10.1f %8lld %10.1f\n", c.name, all, qint64(row),
                    layoutMs(c.text.left(row), font), qint64(pane),
                    layoutMs(c.text.left(pane), font));
    }
    return 0;
}
