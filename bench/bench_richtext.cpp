// Rich text on the GUI thread: how long Qt takes to lay out HTML of growing depth (tables,
// lists, quotes), column and row spans, rows and length, as copied and as the window gets it
// (the pane's head, laid out, and the text the capture and the details controls convert; HTML
// too costly becomes text without Qt). Where the bounds sit comes from here; the last line
// names the worst shape let through. Run with QT_QPA_PLATFORM=offscreen:
//   build/bench/bench_richtext [max ms per case, default 3000]
#include "textutils.h"

#include <QElapsedTimer>
#include <QGuiApplication>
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

struct Worst
{
    QByteArray name;
    double ms = 0;
};
Worst worst;

// Prints the layout time of html as copied and what the window spends on it: the pane's head
// made and laid out, and the text converted. Returns the first.
double report(const char* name, const QString& html, bool rawToo = true)
{
    QElapsedTimer timer;
    timer.start();
    const QString shown = TextUtils::getTextHeadEx(html, true);
    const double head = double(timer.nsecsElapsed()) / 1e6;
    const double pane = layoutMs(shown);
    timer.restart();
    (void)TextUtils::convertHtml2Plain(html);
    const double plain = double(timer.nsecsElapsed()) / 1e6;
    const double raw = rawToo ? layoutMs(html) : -1;
    const bool asText = shown.contains("white-space:pre-wrap");
    std::printf(
        "%-44s %6lld chars  as copied %9.1f ms  head %6.1f + pane %6.1f + text %6.1f ms%s\n", name,
        static_cast<long long>(html.size()), raw, head, pane, plain, asText ? "  (as text)" : "");
    std::fflush(stdout);
    const double window = head + pane + plain;
    if (!asText && window > worst.ms)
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
    layoutMs("<p>warm up</p>");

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
    std::printf("worst let through: %s, %.1f ms\n", worst.name.constData(), worst.ms);
    return 0;
}
