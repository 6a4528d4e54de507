#pragma once

#include <QColor>
#include <QFont>
#include <QJSValue>
#include <QString>
#include <QUrl>
#include <QVariant>

// Text, colour and key helpers of the preview pane and the settings window. Pure functions of
// their arguments (apart from the file-system tests); QmlHelper forwards its invokables here and
// the item codec builds its summary texts with them.
namespace TextUtils {

// Colour notations.
QString getHex(const QColor& c);
QString getRGB(const QColor& c);
QString getHSV(const QColor& c);
QString getHSL(const QColor& c);
QString getCMYK(const QColor& c);
// The SVG keyword of exactly this RGBA value (alphabetically last of equal ones), or "".
QString getName(const QColor& c);

// The first n UTF-16 code units of text, one fewer where the cut would split a character (a
// surrogate pair). Every cut of a text by length goes through this.
QString leftChars(const QString& text, qsizetype n);

// The text of HTML; reads no resource the HTML names (see containedRichText). HTML too costly
// for Qt (isLayoutBounded) is converted without it, by a scan of its tags.
QString convertHtml2Plain(const QString& html);
// Program resources and inline data: the only resources rich text may load.
bool isProgramResource(const QUrl& url);
// HTML for a rich-text view that names no resource but the program's own: images, backgrounds
// and style sheets naming local files or other places are left out. HTML that names none comes
// back unchanged. Every rich-text view shows its HTML through this.
QString containedRichText(const QString& html);
QString convertPlain2Html(const QString& plain);
// True when Qt converts and lays html out quickly: tables neither nested too deep nor with too
// many cells, counting the grid Qt builds for each (its rows by its widest row, column spans and
// cells spanning rows from above included), elements not nested too deep, lists not too long
// (a scan of the tags as Qt reads them); then, in what Qt parsed, sane margins, padding,
// borders, indents, line heights, spacings, widths, heights and font sizes, few distinct fonts
// and few combining marks on any one character.
bool isLayoutBounded(const QString& html);

// Head of a long text: 8 lines of 128 characters for list rows, 32 of 2048 for the preview.
QString getTextHead(const QString& text, bool is_html);
// HTML heads are contained (containedRichText); for HTML whose tables Qt would take too long to
// build and lay out (isLayoutBounded), the preview gets the head of its text instead, as rich
// text without markup (and without combining marks past a sane number on one character).
QString getTextHeadEx(const QString& text, bool is_html);

QString decodeLocalFileUrl(const QUrl& p);
// A path shortened to width in font with an ellipsis, the file name kept whole where it fits:
// the folders are cut in the middle, and only a name wider than width is cut itself.
QString elidePath(const QString& path, const QFont& font, qreal width);
// Whether text set in font takes any glyph from a colour bitmap font (an emoji font), itself or
// through fallback. Qt 6.4 draws such glyphs wrongly, past their buffer, whenever they go through
// its grey glyph path, as a Text with an outline, raised or sunken style makes them.
bool drawsColorBitmapGlyphs(const QString& text, const QFont& font);
bool isUrlExists(const QUrl& p);
bool isFilePath(const QString& text);
bool isWebUrl(const QString& text);
bool isEmailUrl(const QString& text);
bool isRichText(const QString& text);
bool isColor(const QString& text);
// An SVG keyword, a "#" form, "rgb(r,g,b)" or "rgba(r,g,b,a)"; invalid for anything else.
QColor getColorFromText(const QString& text);
// The URLs in v as QML or a model hands them over: a URL list, one URL, or a list or JS array
// of URLs or URL texts (entries that are no URL are left out).
QList<QUrl> urlList(const QVariant& v);
// The URLs in v as text, one a line: local files as paths, every other URL in its full
// (percent-encoded) form, so that it still works as a link where it is pasted.
QString urlsAsText(const QVariant& v);

// Portable key-sequence texts, with "Ctrl", "Shift", "Alt" and "Meta" for the modifier keys.
QString getPortableTextFromKey(int key);
// "Ctrl+Alt+Shift+Meta+" (those held) and the key, from a QML KeyEvent; "" for anything else.
QString getSequenceFromEvent(const QJSValue& event);
// A key sequence in portable text, normalized (modifier order, key names); "" when the text is
// empty or names a key that does not exist.
QString normalizeKeySequence(const QString& text);

} // namespace TextUtils
