#pragma once

#include <QColor>
#include <QFont>
#include <QJSValue>
#include <QString>
#include <QUrl>
#include <QVariant>

// Small text, colour, URL and key helpers of the preview pane and the settings window. Pure
// functions of their arguments (apart from the file-system tests); QmlHelper forwards its
// invokables here. What showing content costs lives in content/contentcost.h.
namespace TextUtils {

// Colour notations.
QString getHex(const QColor& c);
QString getRGB(const QColor& c);
QString getHSV(const QColor& c);
QString getHSL(const QColor& c);
QString getCMYK(const QColor& c);
// The SVG keyword of exactly this RGBA value (alphabetically last of equal ones), or "".
QString getName(const QColor& c);

// How every HTML document the views are given ends.
inline const QString kHtmlEnd = QStringLiteral("</body></html>");

// The first n UTF-16 code units of text, one fewer where the cut would split a character (a
// surrogate pair). Every cut of a text by length goes through this.
QString leftChars(const QString& text, qsizetype n);

QString convertPlain2Html(const QString& plain);
QString decodeLocalFileUrl(const QUrl& p);
// A path shortened to width in font with an ellipsis, the file name kept whole where it fits:
// the folders are cut in the middle, and only a name wider than width is cut itself.
QString elidePath(const QString& path, const QFont& font, qreal width);
// The path a text may name: blanks collapsed and trimmed, at most 256 characters; else empty.
// Whether it is there is for the file probe to say.
QString filePathOf(const QString& text);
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
