#pragma once

#include <QFont>
#include <QString>

// How the details pane shows more of a long plain text: a step at a time, each laid out as
// blocks of its own so that what is shown already is not laid out again. A step that ends
// inside a paragraph is cut where a line wraps, so that the block that starts there shows no
// break that the text does not hold.
namespace Content {

struct PaneStep
{
    // Where the text shown ends after the step.
    qsizetype end = 0;
    // Where a new block starts inside a paragraph (the start of the last line the step lays
    // out, wrapped), or -1.
    qsizetype lineStart = -1;
};

// The next step of text after from (the end of what is shown): lines of the text's width (wrapped
// anywhere, in font) until they fill height, within the pane's layout budget. blockStart is where
// the pane's last block starts (at or before from): the lines of the last paragraph are found
// from there. Once the program quits it ends at its next window of text, with no use.
PaneStep paneStep(const QString& text, qsizetype blockStart, qsizetype from, const QFont& font,
                  qreal width, qreal height);

} // namespace Content
