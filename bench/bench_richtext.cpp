// Rich-text layout in the details pane: how long Qt takes to lay out HTML of growing depth
// (tables, lists, quotes), column span and length, as copied and as the pane gets it (tables
// nested too deep or spanning too many columns become text). Where the pane's bounds sit comes
// from here. Run with QT_QPA_PLATFORM=offscreen:
//   build/bench/bench_richtext [max ms per case, default 3000]
#include "textutils.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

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

// Prints the layout time of html as copied and as the pane gets it; returns the first.
double report(const char* name, const QString& html)
{
    const QString shown = TextUtils::getTextHeadEx(html, true);
    const double pane = layoutMs(shown);
    const double raw = layoutMs(html);
    std::printf("%-44s %6lld chars  as copied %9.1f ms  in the pane %6.1f ms%s\n", name,
                static_cast<long long>(html.size()), raw, pane,
                shown.contains("white-space:pre-wrap") ? "  (as text)" : "");
    std::fflush(stdout);
    return raw;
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
    return 0;
}
