/*
 * Implements the TextUtils helpers: colour notations and colour parsing, path and URL tests, URL
 * lists from QML, and key-sequence texts. getName uses a keyword table that is built once, on
 * first use, and maps an RGBA value to its name. getColorFromText tries Qt's own parser first,
 * then two cached regular expressions for rgb() and rgba(). urlsAsText formats what urlList
 * unwraps from QML values. The key helpers build portable text, with modifiers always in one fixed
 * order.
 */
#include "textutils.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QKeySequence>
#include <QRegularExpression>
#include <QTextDocument>

#include <utility>

namespace TextUtils {

namespace {

// filePathOf rejects a text whose simplified form is longer than this.
constexpr int kMaxFilePathChars = 256;
// Long enough for "rgba(255,255,255,0.5)" and the longest SVG keyword, short enough that a
// pasted paragraph never reaches the expressions.
constexpr int kMaxColorTextChars = 32;

// Truncates rather than rounds: 0.999 gives "99%", and 0.005 gives "0%".
QString percentText(float fraction)
{
    return QString::number(static_cast<int>(fraction * 100)) + QLatin1Char('%');
}

const QHash<QRgb, QString>& colorNameTable()
{
    // The names are inserted in sorted order, so for equal RGBA values the later name replaces the
    // earlier one. Aqua and cyan share a value, so "cyan" is kept.
    static const QHash<QRgb, QString> table = [] {
        QHash<QRgb, QString> names;
        QStringList all = QColor::colorNames();
        all.sort();
        for (const QString& name : std::as_const(all)) {
            const QColor c = QColor::fromString(name);
            if (c.isValid())
                names.insert(c.rgba(), name);
        }
        return names;
    }();
    return table;
}

struct ColorExpressions
{
    QRegularExpression rgb;
    QRegularExpression rgba;
};

const ColorExpressions& colorExpressions()
{
    // Each channel captures its number and an optional "%".
    static const ColorExpressions expressions = [] {
        // The alternatives cover 0, 1-99, 100-199, 200-249 and 250-255, so "256" and "007" do not
        // match. The three numbers are groups 1, 3 and 5; their "%" signs are groups 2, 4 and 6;
        // rgba's alpha is group 7, and it only takes 0, 1 or one digit after "0.".
        const QString channel
            = QStringLiteral("\\s*(0|[1-9]\\d?|1\\d\\d?|2[0-4]\\d|25[0-5])(%?)\\s*");
        const QString three = channel + QLatin1Char(',') + channel + QLatin1Char(',') + channel;
        return ColorExpressions {
            QRegularExpression(QStringLiteral("^rgb\\(") + three + QStringLiteral("\\)$")),
            QRegularExpression(QStringLiteral("^rgba\\(") + three
                               + QStringLiteral(",\\s*(0\\.[1-9]|[01])\\s*\\)$"))};
    }();
    return expressions;
}

int channelValue(const QRegularExpressionMatch& match, int index)
{
    // Index 0 to 2 selects the channel's number group 2i+1 and its percent group 2i+2.
    const int value = match.captured(2 * index + 1).toInt();
    if (match.captured(2 * index + 2).isEmpty())
        return value;
    // A percentage is scaled to 0-255: 50% gives 127.5, which rounds to 128. Anything over 100% is
    // capped, so 200% gives 255.
    return qRound(qMin(value, 100) * 255 / 100.0);
}

} // namespace

QString getHex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

QString getRGB(const QColor& c)
{
    return QStringLiteral("rgb( %1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Qt gives the hue -1 for colours without one (greys); they show 0.
float hueOf(float hue)
{
    return qMax(0.0F, hue);
}

QString getHSV(const QColor& c)
{
    return QStringLiteral("hsv( %1, %2, %3)")
        .arg(percentText(hueOf(c.hsvHueF())), percentText(c.hsvSaturationF()),
             percentText(c.valueF()));
}

QString getHSL(const QColor& c)
{
    return QStringLiteral("hsl( %1, %2, %3)")
        .arg(percentText(hueOf(c.hslHueF())), percentText(c.hslSaturationF()),
             percentText(c.lightnessF()));
}

QString getCMYK(const QColor& c)
{
    return QStringLiteral("cmyk( %1, %2, %3, %4)")
        .arg(percentText(c.cyanF()), percentText(c.magentaF()), percentText(c.yellowF()),
             percentText(c.blackF()));
}

QString getName(const QColor& c)
{
    const QHash<QRgb, QString>& table = colorNameTable();
    if (!c.isValid())
        return QString();
    // The lookup compares alpha too, so a half-transparent red has no name. A miss returns an
    // empty string.
    return table.value(c.rgba());
}

QString leftChars(const QString& text, qsizetype n)
{
    if (n <= 0)
        return QString();
    if (n >= text.size())
        return text;
    // With "a" plus one emoji (three code units) and n = 2, text[1] is a high surrogate and
    // text[2] is a low one, so only "a" is returned.
    return text.left(text[n - 1].isHighSurrogate() && text[n].isLowSurrogate() ? n - 1 : n);
}

QString convertPlain2Html(const QString& plain)
{
    return QStringLiteral("<html><body>") + plain + kHtmlEnd;
}

QString decodeLocalFileUrl(const QUrl& p)
{
    return p.isLocalFile() ? p.toLocalFile() : p.toString();
}

QString elidePath(const QString& path, const QFont& font, qreal width)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // A folder's own trailing slash belongs to its name.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'), path.size() - 2);
    // Reached with no slash at all, or only a leading root slash: the whole path is cut in the
    // middle.
    if (cut <= 0)
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    const QString name = path.mid(cut);
    const qreal folderWidth = width - metrics.horizontalAdvance(name);
    // If fewer than two ellipsis widths are left for the folders, they are dropped and the name
    // alone, without its slash, is elided.
    if (folderWidth < metrics.horizontalAdvance(QString(QChar(0x2026))) * 2)
        return metrics.elidedText(name.mid(1), Qt::ElideMiddle, width);
    return metrics.elidedText(path.left(cut), Qt::ElideMiddle, folderWidth) + name;
}

QString filePathOf(const QString& text)
{
    const QString path = text.simplified();
    if (path.size() > kMaxFilePathChars)
        return QString();
    return path;
}

bool isWebUrl(const QString& text)
{
    static const QRegularExpression web(QStringLiteral("[a-zA-Z]+://[^\\s]*"));
    const QString s = text.trimmed();
    // Rejecting blanks first means only a single token reaches the unanchored pattern: a scheme of
    // letters, then "://".
    if (s.isEmpty() || s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'))
        || s.contains(QLatin1Char(' ')))
        return false;
    return web.match(s).hasMatch();
}

bool isEmailUrl(const QString& text)
{
    static const QRegularExpression email(
        QStringLiteral("(^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]+$)"));
    const QString s = text.trimmed();
    return !s.isEmpty() && email.match(s).hasMatch();
}

bool isRichText(const QString& text)
{
    return Qt::mightBeRichText(text);
}

bool isColor(const QString& text)
{
    return getColorFromText(text).isValid();
}

QColor getColorFromText(const QString& text)
{
    // Whitespace is collapsed and then removed, so "rgb( 1, 2, 3 )" becomes "rgb(1,2,3)". The
    // length limit applies to this compact form.
    const QString s = text.simplified().remove(QLatin1Char(' '));
    if (s.isEmpty() || s.size() > kMaxColorTextChars)
        return QColor();
    // This handles SVG keywords and the "#" forms, before the rgb expressions are tried.
    const QColor named = QColor::fromString(s);
    if (named.isValid())
        return named;
    const ColorExpressions& expressions = colorExpressions();
    const QRegularExpressionMatch rgb = expressions.rgb.match(s);
    if (rgb.hasMatch())
        return QColor(channelValue(rgb, 0), channelValue(rgb, 1), channelValue(rgb, 2));
    const QRegularExpressionMatch rgba = expressions.rgba.match(s);
    if (rgba.hasMatch()) {
        QColor c(channelValue(rgba, 0), channelValue(rgba, 1), channelValue(rgba, 2));
        c.setAlphaF(rgba.captured(7).toFloat());
        return c;
    }
    return QColor();
}

QList<QUrl> urlList(const QVariant& v)
{
    // A QML var (a property or a JS array) arrives as a QJSValue.
    if (v.metaType() == QMetaType::fromType<QJSValue>())
        return urlList(v.value<QJSValue>().toVariant());
    if (v.metaType() == QMetaType::fromType<QList<QUrl>>())
        return v.value<QList<QUrl>>();
    if (v.metaType() == QMetaType::fromType<QUrl>())
        return {v.toUrl()};
    QList<QUrl> urls;
    // A lone string yields no URLs, even one that reads as a URL. Strings are converted only when
    // they are entries of a list.
    if (v.metaType() == QMetaType::fromType<QString>() || !v.canConvert<QVariantList>())
        return urls;
    const QVariantList items = v.toList();
    for (const QVariant& item : items) {
        const QUrl url = item.toUrl();
        // Entries that convert to an invalid or empty URL are skipped.
        if (url.isValid() && !url.isEmpty())
            urls.append(url);
    }
    return urls;
}

QString urlsAsText(const QVariant& v)
{
    QStringList lines;
    const QList<QUrl> urls = urlList(v);
    for (const QUrl& url : urls)
        lines << (url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded));
    return lines.join(QLatin1Char('\n'));
}

QString getPortableTextFromKey(int key)
{
    // Modifier keys are named here directly; any other key goes through QKeySequence's portable
    // text.
    switch (key) {
    case Qt::Key_Shift:
        return QStringLiteral("Shift");
    case Qt::Key_Control:
        return QStringLiteral("Ctrl");
    case Qt::Key_Meta:
        return QStringLiteral("Meta");
    case Qt::Key_Alt:
        return QStringLiteral("Alt");
    default:
        return QKeySequence(key).toString(QKeySequence::PortableText);
    }
}

QString getSequenceFromEvent(const QJSValue& event)
{
    if (!event.isObject())
        return QString();
    const QJSValue key = event.property(QStringLiteral("key"));
    const QJSValue modifiers = event.property(QStringLiteral("modifiers"));
    if (key.isUndefined() || modifiers.isUndefined())
        return QString();

    // The modifier order is fixed and does not depend on press order: Shift and Control held with
    // A gives "Ctrl+Shift+A".
    static const std::pair<Qt::KeyboardModifier, Qt::Key> order[] = {
        {Qt::ControlModifier, Qt::Key_Control},
        {Qt::AltModifier, Qt::Key_Alt},
        {Qt::ShiftModifier, Qt::Key_Shift},
        {Qt::MetaModifier, Qt::Key_Meta},
    };
    // The QML modifiers value is a bit mask tested against each Qt::KeyboardModifier flag.
    const uint held = modifiers.toUInt();
    QString sequence;
    for (const auto& [modifier, modifierKey] : order) {
        if (held & modifier)
            sequence += getPortableTextFromKey(modifierKey) + QLatin1Char('+');
    }
    return sequence + getPortableTextFromKey(key.toInt());
}

QString normalizeKeySequence(const QString& text)
{
    // The parse is done only to check and rewrite the text. Any chord that names an unknown key
    // makes the whole text invalid.
    const QKeySequence seq = QKeySequence::fromString(text.trimmed(), QKeySequence::PortableText);
    if (seq.isEmpty())
        return QString();
    for (int i = 0; i < seq.count(); ++i) {
        if (seq[i].key() == Qt::Key_unknown)
            return QString();
    }
    // The sequence is written back out in Qt's own portable spelling of modifiers and key names.
    return seq.toString(QKeySequence::PortableText);
}

} // namespace TextUtils
