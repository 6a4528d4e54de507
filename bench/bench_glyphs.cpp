// What laying out and drawing text costs by its glyphs, beside the head the views lay out at once:
// for each kind of text, the time of one layout of the whole stored text (10,000 UTF-16 units at
// most), and the length and the time to lay out and draw the head a list row and the details
// pane's first part take. A view makes several passes (sizes, elision, drawing), so a head
// should take a few tens of ms here; the last line gives the worst head.
// Then "Show more" in a pane of kPaneWidth x kPaneHeight, three clicks for each text: the time to
// find the step (on the finder's thread), the GUI thread's CPU time to add it to a text view and
// lay it out (CPU time, so that a loaded machine counts less) and to draw the next frame (the
// software renderer's, which draws every glyph shown), the lines it added and what the pane shows
// then. Adding a step should cost the GUI thread well under 100 ms. Run under X or offscreen, for
// every text or those whose name holds an argument (callgrind counts a click's instructions with
// --collect-atstart=no --toggle-collect='*addStep*'):
//   QT_QPA_PLATFORM=offscreen build/bin/bench_glyphs [party]
#include "content/contentcost.h"
#include "content/panetext.h"
#include "glyphshapes.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextLayout>

#include <cstdio>
#include <ctime>
#include <memory>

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

constexpr int kPaneWidth = 420;
constexpr int kPaneHeight = 480;

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A plain text view of the pane's width and font in a window of the pane's size, showing more
// of a text as the pane does.
class Pane
{
public:
    Pane(QQmlEngine& engine, const QFont& font)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick; TextEdit { textFormat: TextEdit.PlainText; "
                          "wrapMode: TextEdit.WrapAnywhere; readOnly: true }",
                          QUrl());
        m_edit.reset(qobject_cast<QQuickItem*>(component.create()));
        m_window.resize(kPaneWidth, kPaneHeight);
        // Clipped to the pane, as the pane's view is.
        m_clip.setParentItem(m_window.contentItem());
        m_clip.setSize(QSizeF(kPaneWidth, kPaneHeight));
        m_clip.setClip(true);
        m_edit->setParentItem(&m_clip);
        m_edit->setWidth(kPaneWidth);
        m_edit->setProperty("font", font);
        m_font = font;
        m_window.show();
    }
    QQuickItem* edit() const { return m_edit.get(); }

    void show(const QString& text, qsizetype shown)
    {
        m_text = text;
        m_shown = shown;
        m_blockStart = text.lastIndexOf(QLatin1Char('\n'), shown - 1) + 1;
        m_edit->setProperty("text", text.left(shown));
        m_window.grabWindow();
    }
    bool hasMore() const { return m_shown < m_text.size(); }
    qsizetype shown() const { return m_shown; }

    // The step after what is shown, as the finder's thread finds it.
    Q_NEVER_INLINE Content::PaneStep findStep() const
    {
        return Content::paneStep(m_text, m_blockStart, m_shown, m_font, kPaneWidth, kPaneHeight);
    }
    // The step added to the view as the pane adds it (a block of its own where a line wraps),
    // and laid out.
    Q_NEVER_INLINE void addStep(const Content::PaneStep& step)
    {
        QString part = m_text.mid(m_shown, step.end - m_shown);
        if (step.lineStart >= m_shown) {
            part.insert(step.lineStart - m_shown, QLatin1Char('\n'));
            m_blockStart = step.lineStart;
        } else {
            m_blockStart
                = qMax(m_blockStart, m_text.lastIndexOf(QLatin1Char('\n'), step.end - 1) + 1);
        }
        m_shown = step.end;
        QMetaObject::invokeMethod(m_edit.get(), "insert",
                                  Q_ARG(int, m_edit->property("length").toInt()),
                                  Q_ARG(QString, part));
        m_edit->ensurePolished();
    }
    // A frame of the pane.
    void draw() { m_window.grabWindow(); }

private:
    QQuickWindow m_window;
    QQuickItem m_clip;
    std::unique_ptr<QQuickItem> m_edit;
    QFont m_font;
    QString m_text;
    qsizetype m_shown = 0;
    qsizetype m_blockStart = 0;
};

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
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    std::printf("%-20s %10s %8s %10s %8s %10s %8s\n", "text", "all ms", "row len", "row ms",
                "pane len", "pane ms", "price ms");
    double worst = 0;
    const char* worstName = "";
    for (const auto& c : cases) {
        if (!QString::fromLatin1(c.name).contains(only))
            continue;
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

    QQmlEngine engine;
    std::printf("\nShow more in a pane of %dx%d: per click, ms finding the step, GUI thread CPU ms "
                "adding it and laying it out, CPU ms of the next frame (software), lines added\n",
                kPaneWidth, kPaneHeight);
    double worstClick = 0;
    const char* worstClickName = "";
    for (const auto& c : cases) {
        if (!QString::fromLatin1(c.name).contains(only))
            continue;
        Pane pane(engine, font);
        pane.show(c.text,
                  Content::layoutBoundedLength(c.text, Content::kPaneLayoutBudget,
                                               Content::kPaneColorGlyphWeight));
        std::printf("%-20s", c.name);
        for (int click = 0; click < 3 && pane.hasMore(); ++click) {
            QElapsedTimer finding;
            finding.start();
            const Content::PaneStep step = pane.findStep();
            const double findMs = finding.nsecsElapsed() / 1e6;
            const qreal before = pane.edit()->property("contentHeight").toReal();
            const double cpu = threadCpuMs();
            pane.addStep(step);
            const double guiMs = threadCpuMs() - cpu;
            const double drawn = threadCpuMs();
            pane.draw();
            const double frameMs = threadCpuMs() - drawn;
            const qreal added = pane.edit()->property("contentHeight").toReal() - before;
            const int lines = qRound(added / QFontMetricsF(font).lineSpacing());
            std::printf("  %6.1f %6.1f %6.1f %3d", findMs, guiMs, frameMs, lines);
            if (guiMs > worstClick) {
                worstClick = guiMs;
                worstClickName = c.name;
            }
        }
        std::printf("  (%lld shown)\n", qint64(pane.shown()));
    }
    std::printf("worst click on the GUI thread: %.1f ms CPU (%s)\n", worstClick, worstClickName);
    return 0;
}
