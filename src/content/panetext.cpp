#include "panetext.h"

#include "contentcost.h"

#include <QTextLayout>
#include <QTextOption>

namespace Content {

namespace {

// A step costs at most this many of the pane's parts: enough to fill the pane with most texts.
constexpr qint64 kStepParts = 32;

} // namespace

PaneStep paneStep(const QString& text, qsizetype blockStart, qsizetype from, const QFont& font,
                  qreal width, qreal height)
{
    PaneStep step;
    from = qBound(qsizetype(0), from, text.size());
    blockStart = qBound(qsizetype(0), blockStart, from);
    const qsizetype limit
        = from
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
        QTextLayout layout(text.mid(start, end - start), font);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        layout.beginLayout();
        qsizetype lastLine = start;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            const qsizetype lineFrom = start + line.textStart();
            const qsizetype lineTo = lineFrom + line.textLength();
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
        if (end == limit) {
            step.lineStart = lastLine > start && lastLine >= from ? lastLine : -1;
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
