#pragma once

#include <QString>
#include <QStringView>

// What laying out and drawing text costs the GUI thread, so that a view builds a bounded part of
// a long text at once. The cost depends on the glyphs far more than on the length: Qt loads a
// colour emoji from its font's bitmap at every layout, makes each new glyph of a large CJK font
// once, and starts a run of its own at every change of direction.
namespace TextUtils {

// Units of about 5 microseconds of layout and drawing on an ordinary machine.
// A list row: its summary (a few lines).
constexpr qint64 kRowLayoutBudget = 4000;
// One part of the details pane's text; the pane shows more parts on demand.
constexpr qint64 kPaneLayoutBudget = 20000;

// The length of the longest head of text that costs at most budget, cut between graphemes (an
// emoji sequence, a letter with its marks stay whole); at least the first grapheme.
qsizetype layoutBoundedLength(QStringView text, qint64 budget);
// That head, with an ellipsis when text was cut.
QString layoutBoundedHead(const QString& text, qint64 budget);

} // namespace TextUtils
