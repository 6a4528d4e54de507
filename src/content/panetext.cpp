#include "panetext.h"

#include "contentcost.h"
#include "disposablework.h"

#include <QTextLayout>
#include <QTextOption>

namespace Content {

namespace {

// A step costs at most this many of the pane's parts: the whole pane's height of most texts, and
// most of it in colour emoji (about 400; the pane of the window as it opens shows about 500).
// bench_glyphs measures what a click costs the GUI thread, by glyph kind.
constexpr qint64 kStepParts = 8;
// Text laid out at once while looking for where lines wrap, in UTF-16 units.
constexpr qsizetype kWindow = 1024;

} // namespace

PaneStep paneStep(const QString& text, qsizetype blockStart, qsizetype from, const QFont& font,
                  qreal width, qreal height)
{
    PaneStep step;
    from = qBound(qsizetype(0), from, text.size());
    blockStart = qBound(qsizetype(0), blockStart, from);
    const qsizetype limit = from
        + layoutBoundedLength(QStringView(text).mid(from), kStepParts * kPaneLayoutBudget,
                              kPaneColorGlyphWeight);
    step.end = limit;
    // Laid out as the pane's text view lays out a block.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    option.setUseDesignMetrics(true);
    const qreal lineWidth = qMax<qreal>(1, width);
    qreal added = 0;
    for (qsizetype start = blockStart; start < limit;) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = nl < 0 || nl >= limit ? limit : nl;
        // Laid out a window at a time from a line start (lines wrap the same from any line
        // start), so that no more is shaped than the step needs.
        qsizetype lastLine = start;
        for (qsizetype window = start, size = kWindow; window < end || window == start;) {
            // Nobody waits for the answer once the program quits.
            if (DisposableWork::abandoned())
                return step;
            const qsizetype windowEnd = qMin(end, window + size);
            QTextLayout layout(text.mid(window, windowEnd - window), font);
            layout.setTextOption(option);
            layout.beginLayout();
            qsizetype next = windowEnd;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(lineWidth);
                const qsizetype lineFrom = window + line.textStart();
                const qsizetype lineTo = lineFrom + line.textLength();
                // A line the window cuts is laid out again in the next one.
                if (lineTo >= windowEnd && windowEnd < end) {
                    next = lineFrom;
                    break;
                }
                lastLine = lineFrom;
                if (lineTo <= from && lineTo < end)
                    continue;
                // The line that holds from is on view already.
                if (lineFrom >= from)
                    added += line.height();
                // Filled: the step ends with this line, which starts a block of its own.
                if (added >= height && lineTo < end) {
                    layout.endLayout();
                    step.end = lineTo;
                    step.lineStart = lineFrom > start && lineFrom >= from ? lineFrom : -1;
                    return step;
                }
            }
            layout.endLayout();
            // A line longer than the window: a larger one.
            size = next == window ? size * 2 : kWindow;
            if (windowEnd == end && next == windowEnd)
                break;
            window = next;
        }
        if (end == limit) {
            step.lineStart = lastLine > start && lastLine >= from ? lastLine : -1;
            // No line starts in the step: it lies inside one grapheme longer than any real one,
            // which the budget cuts. It shows as one line whatever its length, costlier than its
            // price: a step of it is one of the pane's parts, in a block of its own (laid out
            // whole again at every step, it would cost more at each).
            if (lastLine < from && from > start && limit < text.size()) {
                step.end = from
                    + layoutBoundedLength(QStringView(text).mid(from), kPaneLayoutBudget,
                                          kPaneColorGlyphWeight);
                step.lineStart = from;
            }
            return step;
        }
        if (added >= height && end > from) {
            step.end = end;
            return step;
        }
        start = end + 1;
    }
    return step;
}

} // namespace Content
