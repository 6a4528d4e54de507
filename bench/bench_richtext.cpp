// Rich text on the GUI thread: how long Qt takes to lay out HTML of growing depth (tables,
// lists, quotes), column and row spans, rows and length, styles (margins, line heights,
// spacings, widths, fonts) and combining marks, as copied and as the window gets it (the
// pane's head, laid out and drawn in a text view, and the text the capture and the details
// controls convert; HTML too costly becomes text, of which the pane shows a part within its
// glyph budget). Where the bounds sit comes from here; the last line names the worst shape let
// through; "again" is what our code spends on the same row selected again. Run with
// QT_QPA_PLATFORM=offscreen (or under scripts/x11-run.sh for X11's fonts):
//   build/bench/bench_richtext [max ms per case, default 3000]
#include "content/contentcost.h"
#include "glyphshapes.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

double layoutMs(const QString& html)
{
    QElapsedTimer timer;
    timer.start();
    QTextDocument doc;
    doc.setHtml(html);
    doc.setTextWidth(420);
    (void)doc.size();
    return double(timer.nsecsElapsed()) / 1e6;
}

QString nested(const QString& open, const QString& close, int depth, const QString& inner)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

// Repeats part until the stored limit of an item (10,000 characters) is reached.
QString filled(const QString& part)
{
    QString html;
    while (html.size() + part.size() <= 10000)
        html += part;
    return html;
}

// A text view as wide as the pane's, drawing rich text the way the pane does.
QQuickView* view = nullptr;

double drawMs(const QString& html)
{
    QElapsedTimer timer;
    timer.start();
    view->rootObject()->setProperty("text", html);
    (void)view->grabWindow();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    view->rootObject()->setProperty("text", QString());
    (void)view->grabWindow();
    return ms;
}

struct Worst
{
    QByteArray name;
    double ms = 0;
};
Worst worst;

// Prints the layout time of html as copied and what the window spends on it: the pane's head
// made, laid out and drawn, and the text converted. Returns the first. rawToo is false for
// shapes Qt takes minutes over or never finishes.
double report(const char* name, const QString& html, bool rawToo = true)
{
    QElapsedTimer timer;
    timer.start();
    // HTML over a bound shows as text, its first part within the pane's budget.
    const Content::PaneHead paneHead = Content::paneHead(html, true);
    const QString shown = paneHead.rich ? paneHead.text
                                        : "<html><body style=\"white-space:pre-wrap\">"
            + paneHead.text
                  .left(Content::layoutBoundedLength(paneHead.text, Content::kPaneLayoutBudget,
                                                     Content::kPaneColorGlyphWeight))
                  .toHtmlEscaped()
            + "</body></html>";
    const double head = double(timer.nsecsElapsed()) / 1e6;
    const double pane = layoutMs(shown);
    const double draw = drawMs(shown);
    timer.restart();
    (void)Content::convertHtml2Plain(html);
    const double plain = double(timer.nsecsElapsed()) / 1e6;
    // A selection of the same row again: our part of it (the pane's head, what of it is
    // shown, the text the details controls convert), with every cache of glyphs warm.
    timer.restart();
    const Content::PaneHead again = Content::paneHead(html, true);
    if (!again.rich)
        (void)Content::layoutBoundedLength(again.text, Content::kPaneLayoutBudget,
                                           Content::kPaneColorGlyphWeight);
    (void)Content::convertHtml2Plain(html);
    const double reselect = double(timer.nsecsElapsed()) / 1e6;
    const double raw = rawToo ? layoutMs(html) : -1;
    const bool asText = !paneHead.rich;
    std::printf("%-44s %6lld chars  as copied %9.1f ms  head %6.1f + pane %6.1f + drawn %6.1f "
                "+ text %6.1f ms  again %6.1f ms%s\n",
                name, static_cast<long long>(html.size()), raw, head, pane, draw, plain, reselect,
                asText ? "  (as text)" : "");
    std::fflush(stdout);
    const double window = head + pane + draw + plain;
    if (window > worst.ms)
        worst = {name, window};
    return raw;
}

QString rows(int count, const QString& row)
{
    return "<table>" + row.repeated(count) + "</table>";
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const double limitMs = argc > 1 ? std::atof(argv[1]) : 3000;
    QQuickView textView;
    textView.setResizeMode(QQuickView::SizeViewToRootObject);
    textView.setSource(QUrl("data:text/plain,import QtQuick; TextEdit { width: 420; "
                            "wrapMode: TextEdit.WrapAnywhere; textFormat: TextEdit.RichText }"));
    if (!textView.rootObject())
        return 1;
    textView.resize(420, 600);
    textView.show();
    view = &textView;
    layoutMs("<p>warm up</p>");
    drawMs("<p>warm up</p>");

    struct Kind
    {
        const char* name;
        QString open;
        QString close;
    };
    const Kind kinds[] = {
        {"tables", "<table><tr><td>", "</td></tr></table>"},
        {"tables with a second cell", "<table><tr><td>a</td><td>", "</td></tr></table>"},
        {"lists", "<ul><li>", "</li></ul>"},
        {"quotes", "<blockquote>", "</blockquote>"},
        {"divs", "<div>", "</div>"},
    };
    for (const Kind& kind : kinds) {
        for (int depth = 2; depth <= 60; depth += depth < 18 ? 1 : 6) {
            const QString html = nested(kind.open, kind.close, depth, "x");
            const QByteArray name
                = QByteArray(kind.name) + " " + QByteArray::number(depth) + " deep";
            // Each level doubles the time at most: stop before the next one takes too long.
            if (report(name.constData(), html) > limitMs / 2)
                break;
        }
    }
    for (int span : {10, 100, 1000, 10000, 100000}) {
        const QString html
            = QString("<table><tr><td colspan=%1>x</td></tr><tr><td>y</td></tr></table>").arg(span);
        report(QByteArray("colspan " + QByteArray::number(span)).constData(), html);
    }
    // The worst within the stored limit: many of what the bounds still let through.
    report("sibling tables 8 deep, to the limit",
           filled(nested("<table><tr><td>", "</td></tr></table>", 8, "x")));
    for (int span : {20, 50, 100}) {
        report(QByteArray("rows with colspan " + QByteArray::number(span) + ", to the limit")
                   .constData(),
               "<table>" + filled(QString("<tr><td colspan=%1>x</td></tr>").arg(span))
                   + "</table>");
    }
    report("colspan 100 in tables 8 deep",
           nested("<table><tr><td colspan=100>", "</td></tr></table>", 8, "x"));
    report("paragraphs, to the limit", filled("<p>para <b>bold</b></p>"));
    report("table rows, to the limit",
           "<table>" + filled("<tr><td>a</td><td>b</td></tr>") + "</table>");

    // Spans and rows. Qt builds each table as a grid of its rows by its widest row before it
    // merges spanned cells; the costly ones are not laid out as copied (minutes).
    for (const auto& [count, span] : {std::pair {1, 65535}, {50, 65535}, {150, 99999}}) {
        report(
            QByteArray(QByteArray::number(count) + " rows with colspan " + QByteArray::number(span))
                .constData(),
            rows(count, QString("<tr><td colspan=%1>x</td></tr>").arg(span)), false);
    }
    report("20 cells rowspan 1000000 in a row",
           rows(1, QString("<td rowspan=1000000>x</td>").repeated(20)));
    report("20 rows of a cell rowspan 1000000", rows(20, "<tr><td rowspan=1000000>x</td></tr>"));
    report("20 rows rowspan 1000000 colspan 1000",
           rows(20, "<tr><td rowspan=1000000 colspan=1000>x</td></tr>"), false);
    report("a row of 1200 cells under 1200 rows",
           "<table><tr>" + QString("<td>").repeated(1200) + QString("<tr>").repeated(1200)
               + "</table>",
           false);
    for (int count : {100, 300, 1000}) {
        report(QByteArray(QByteArray::number(count) + " rows of 8 cells").constData(),
               rows(count, "<tr>" + QString("<td>c</td>").repeated(8) + "</tr>"));
    }
    for (int span : {8, 16, 40, 80}) {
        report(QByteArray("rows of 2 cells, one colspan " + QByteArray::number(span)
                          + ", to the limit")
                   .constData(),
               "<table>" + filled(QString("<tr><td colspan=%1>x</td><td>y</td></tr>").arg(span))
                   + "</table>");
    }
    report("cells to the limit, one row", rows(1, filled("<td>x</td>")));
    report("cells to the limit, one a row", "<table>" + filled("<tr><td>x</td></tr>") + "</table>");
    report("colspan 8 in tables 5 deep, to the limit",
           filled(nested("<table><tr><td colspan=8>", "</td></tr></table>", 5, "x")));
    report("entity-written colspan 65535, 50 rows",
           rows(50, "<tr><td c&#111;lspan=\"&#54;5535\">x</td></tr>"), false);

    // Styles Qt cannot lay out (its fixed-point numbers overflow: it never finishes) or takes
    // long to draw, as copied.
    const auto paragraphs = [](int count, const QString& style, const QString& text = "p") {
        return QString("<p style=\"%1\">%2</p>").arg(style, text).repeated(count);
    };
    report("2 paragraphs margin-top 8400000px", paragraphs(2, "margin-top:8400000px"), false);
    report("2 paragraphs margin-bottom 9e6px", paragraphs(2, "margin-bottom:9e6px"), false);
    report("17 paragraphs margin-top 980000px", paragraphs(17, "margin-top:980000px"), false);
    report("200 paragraphs line-height 1000000px", paragraphs(200, "line-height:1000000px"), false);
    report("table width 1e9, 100 rows of 8 cells",
           "<table width=1000000000>"
               + QString("<tr>" + QString("<td>c</td>").repeated(8) + "</tr>").repeated(100)
               + "</table>");
    report("word-spacing 100000px",
           paragraphs(1, "word-spacing:100000px", QString("w ").repeated(500)));
    report("letter-spacing 100000px",
           paragraphs(1, "letter-spacing:100000px", QString("abcd").repeated(50)));
    // Spans numbered from 1 in their style.
    const auto spans = [](int count, const QString& style, const QString& text) {
        QString html;
        for (int i = 1; i <= count; ++i)
            html += QString("<span style=\"%1\">%2</span>").arg(style.arg(i), text);
        return html;
    };
    report("300 font sizes", spans(300, "font-size:%1px", "s"));
    report("font-size 10000px", paragraphs(1, "font-size:10000px", QString("ab ").repeated(50)));
    report("lists 2400 deep", nested("<ul><li>", "</li></ul>", 2400, "x"));
    report("quotes 780 deep", nested("<blockquote>", "</blockquote>", 780, "x"));
    report("a followed by 9999 combining marks", "<p>a" + QString(9999, QChar(0x301)) + "</p>");

    // The most of each that the bounds let through, to the stored limit.
    report("margins 1000px, to the limit", filled("<p style=\"margin:1000px\">p</p>"));
    report("line-height 1000px, to the limit",
           filled("l<br>").prepend("<p style=\"line-height:1000px\">"));
    report("letter-spacing 100px, to the limit",
           paragraphs(1, "letter-spacing:100px", filled("abcd ")));
    report("word-spacing 100px, to the limit", paragraphs(1, "word-spacing:100px", filled("w ")));
    report(
        "font-size 128px, to the limit",
        paragraphs(1, "font-size:128px", filled("The quick brown fox jumps over the lazy dog. ")));
    // Distinct characters, from a range no shape before drew (the glyph cache lasts).
    int nextHan = 0x4e00;
    const auto han = [&nextHan](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar(nextHan++);
        return text;
    };
    report("9000 CJK at 16px", paragraphs(1, "font-size:16px", han(9000)));
    report("9000 CJK at 128px", paragraphs(1, "font-size:128px", han(9000)));
    report("CJK at 17px, as many as let through", paragraphs(1, "font-size:17px", han(1411)));
    report("CJK at 24px, as many as let through", paragraphs(1, "font-size:24px", han(1000)));
    report("CJK at 128px, as many as let through", paragraphs(1, "font-size:128px", han(187)));
    // The default font and 31 more; 16 families with the default.
    report("31 font sizes, with text", spans(31, "font-size:%1px", QString("s ").repeated(100)));
    report("15 unknown font families, with text",
           spans(15, "font-family:Family%1", QString("f ").repeated(100)));
    report("tables width 4000 with 1000 cells",
           "<table width=4000>"
               + QString("<tr>" + QString("<td width=4000>c</td>").repeated(10) + "</tr>")
                     .repeated(100)
               + "</table>");
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::red);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    pixel.save(&png, "PNG");
    report("inline image 4000 px",
           QString("<img src=\"data:image/png;base64,%1\" width=4000 height=4000>")
               .arg(QString::fromLatin1(png.data().toBase64())));
    report("divs 256 deep", nested("<div>", "</div>", 256, "x"));
    report("lists 128 deep", nested("<ul><li>", "</li></ul>", 128, "x"));
    report("quotes 256 deep", nested("<blockquote>", "</blockquote>", 256, "x"));
    report("a list of 500 items", "<ul>" + QString("<li>item</li>").repeated(500) + "</ul>");
    report("32 combining marks a character, to the limit",
           "<p>" + filled("a" + QString(32, QChar(0x301))) + "</p>");

    // Colour emoji and distinct CJK: what the glyph budget prices, in the fonts the HTML gives.
    const QString party = GlyphShapes::party();
    report("40 party poppers in a paragraph", "<p>" + party.repeated(40) + "</p>");
    report("4900 party poppers in a paragraph", "<p>" + party.repeated(4900) + "</p>");
    report("9900 check marks", "<div>" + GlyphShapes::check().repeated(9900) + "</div>");
    report("a table of 150 rows of emoji", GlyphShapes::emojiTable(150));
    report("a web chat of 110 lines with 4 emoji each", GlyphShapes::webChat(110));
    // From where the CJK shapes above stopped: not yet in the glyph cache.
    report("31 spans of distinct CJK in 15 families",
           GlyphShapes::cjkSpans(31, 300, 15, char32_t(nextHan)));
    std::printf("worst let through: %s, %.1f ms\n", worst.name.constData(), worst.ms);
    return 0;
}
