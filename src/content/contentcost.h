#pragma once

#include <QFont>
#include <QString>
#include <QStringView>

// What showing content costs the GUI thread, and how much of it a list row or the details pane
// may lay out at once: every rule of that lives here. Qt's rich text is bounded by the shape of
// its HTML (tables, nesting, lengths, fonts), and any text by what its glyphs cost to lay out
// and draw, which depends on the glyphs far more than on the length: Qt loads a colour emoji
// from its font's bitmap at every layout, makes each new glyph of a large CJK font once, shapes
// a cluster of combining marks in time that grows with its square, and starts a run of its own
// at every change of direction.
namespace Content {

class InlineImages;

// Units of about 5 microseconds of layout and drawing on an ordinary machine.
// A list row: its summary (a few lines).
constexpr qint64 kRowLayoutBudget = 4000;
// One part of the details pane's text; the pane shows more parts on demand.
constexpr qint64 kPaneLayoutBudget = 20000;
// The pane weighs a colour glyph this many times its price: as wide as the window makes it, the
// pane draws about a hundred of them in view, and Qt decodes and scales each one's bitmap then.
constexpr qint64 kPaneColorGlyphWeight = 2;

// The length of the longest head of text that costs at most budget, each character priced by
// what drawing it costs in the application font (a colour emoji by the font that draws it,
// combining marks by the length of their cluster, new bidi runs). Cut between graphemes (an
// emoji sequence, a letter with its marks stay whole), inside one only when it is longer than
// any real one; at least the first grapheme, or the start of such a long one. A colour glyph
// costs colorWeight times its price.
qsizetype layoutBoundedLength(QStringView text, qint64 budget, qint64 colorWeight = 1);
// That head, with an ellipsis when text was cut.
QString layoutBoundedHead(const QString& text, qint64 budget);

// True when Qt converts and lays html out quickly: tables neither nested too deep nor with too
// many cells, counting the grid Qt builds for each (its rows by its widest row, column spans and
// cells spanning rows from above included), elements not nested too deep, lists not too long
// (a scan of the tags as Qt reads them); then, in what Qt parsed, sane margins, padding,
// borders, indents, line heights, spacings, widths, heights and font sizes, few distinct fonts
// and few combining marks on any one character.
bool isLayoutBounded(const QString& html);
// The text of HTML; reads no resource the HTML names (see containedRichText). HTML too costly
// for Qt (isLayoutBounded) is converted without it, by a scan of its tags.
QString convertHtml2Plain(const QString& html);

// Head of a long text: 8 lines of 128 characters for list rows, 32 of 2048 for the preview.
QString getTextHead(const QString& text, bool is_html);
// What the details pane shows of a text: plain text whole, which the pane lays out a bounded
// part at a time; of HTML its head (32 paragraphs), as rich text when Qt lays it out quickly
// (isLayoutBounded) and its glyphs cost at most kPaneLayoutBudget (colour glyphs weighed by
// kPaneColorGlyphWeight), contained (containedHtml, its inline images as images decodes them).
// Any other HTML gives the text of that head (without combining marks past a sane number on one
// character), shown as plain text is.
struct PaneHead
{
    QString text;
    bool rich = false;
    // An inline image of it is still being decoded: images signals when.
    bool pending = false;
};
PaneHead paneHead(const QString& text, bool is_html, InlineImages* images = nullptr);
// The pane's head as rich text: HTML that paneHead gives as plain text comes as rich text without
// markup.
QString getTextHeadEx(const QString& text, bool is_html);

// Whether text set in font takes any glyph from a colour bitmap font (an emoji font), itself or
// through fallback. Qt 6.4 draws such glyphs wrongly, past their buffer, whenever they go through
// its grey glyph path, as a Text with an outline, raised or sunken style makes them.
bool drawsColorBitmapGlyphs(const QString& text, const QFont& font);

} // namespace Content
