#include "textutils.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QKeySequence>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <utility>
#include <vector>

namespace TextUtils {

namespace {

constexpr int kHeadLines = 8;
constexpr int kHeadLineChars = 128;
constexpr int kHeadExLines = 32;
constexpr int kHeadExLineChars = 2048;
constexpr int kMaxFilePathChars = 256;
// Long enough for "rgba(255,255,255,0.5)" and the longest SVG keyword, short enough that a
// pasted paragraph never reaches the expressions.
constexpr int kMaxColorTextChars = 32;

const QString kHtmlEnd = QStringLiteral("</body></html>");

// Qt's text layout takes about twice as long for each level of tables nested in each other
// (depth 8: a few ms, 15: half a second, 20: over ten seconds) and grows with the column
// spans of the cells; lists, quotes and length stay linear. Within these bounds the longest
// stored HTML lays out in a fraction of a second (bench_richtext).
constexpr int kMaxTableDepth = 8;
constexpr int kMaxColumnSpan = 100;
// Cells weighted by 2^(table depth - 1) times their column span.
constexpr qint64 kMaxTableWeight = qint64(1) << 15;

// Appends the parts of text between line breaks, each followed by "\n", until stop(part)
// says so after appending it, or the text ends. Walks the text instead of splitting it whole.
template<typename Stop> QString appendLines(const QString& text, Stop stop)
{
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), from);
        const QStringView part
            = nl < 0 ? QStringView(text).mid(from) : QStringView(text).mid(from, nl - from);
        result += part;
        result += QLatin1Char('\n');
        if (stop(part) || nl < 0)
            break;
        from = nl + 1;
    }
    return result;
}

QString textHead(const QString& text, bool is_html, int lines, int lineChars)
{
    if (is_html) {
        // Rich text from the clipboard holds one "<pre style=" line per paragraph.
        int pres = 0;
        QString result = appendLines(text, [&](QStringView part) {
            return part.startsWith(u"<pre style=") && ++pres == lines;
        });
        if (!result.endsWith(kHtmlEnd))
            result += kHtmlEnd;
        return result;
    }
    QString head = text.left(qsizetype(lines) * lineChars);
    if (!head.contains(QLatin1Char('\n')))
        return head;
    int taken = 0;
    return appendLines(text, [&](QStringView) { return ++taken == lines; });
}

// The name of the tag that starts at html[at] ('<'), lower-cased, with a leading '/' for an
// end tag; tag holds the whole tag up to its '>'.
QString tagName(QStringView tag)
{
    qsizetype end = 1;
    if (end < tag.size() && tag[end] == u'/')
        ++end;
    while (end < tag.size() && tag[end].isLetterOrNumber())
        ++end;
    return tag.mid(1, end - 1).toString().toLower();
}

int columnSpan(QStringView tag)
{
    static const QRegularExpression span(QStringLiteral("colspan\\s*=\\s*[\"']?\\s*(\\d{1,9})"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = span.match(tag);
    return match.hasMatch() ? qMax(1, match.captured(1).toInt()) : 1;
}

// True when Qt lays html out quickly: tables neither nested too deep nor spanning too many
// columns. A scan of the tags, no parse.
bool isLayoutBounded(const QString& html)
{
    int depth = 0;
    qint64 weight = 0;
    qsizetype at = 0;
    for (;;) {
        at = html.indexOf(QLatin1Char('<'), at);
        if (at < 0)
            return true;
        if (QStringView(html).mid(at, 4) == u"<!--") {
            const qsizetype end = html.indexOf(QStringLiteral("-->"), at + 4);
            if (end < 0)
                return true;
            at = end + 3;
            continue;
        }
        const qsizetype close = html.indexOf(QLatin1Char('>'), at);
        const QStringView tag = QStringView(html).mid(at, close < 0 ? -1 : close - at + 1);
        const QString name = tagName(tag);
        if (name == u"table") {
            if (++depth > kMaxTableDepth)
                return false;
        } else if (name == u"/table") {
            depth = qMax(0, depth - 1);
        } else if (name == u"td" || name == u"th") {
            const int span = columnSpan(tag);
            if (span > kMaxColumnSpan)
                return false;
            weight += (qint64(1) << qMax(0, depth - 1)) * span;
            if (weight > kMaxTableWeight)
                return false;
        }
        if (close < 0)
            return true;
        at = close + 1;
    }
}

// A document that loads no resource its HTML names but the program's own and inline data:
// a copied <img>, background or style sheet naming a local file must not read it (nor wait on
// it when it is a pipe), and nothing is fetched from elsewhere.
class ContainedDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (isProgramResource(name))
            return QTextDocument::loadResource(type, name);
        return QByteArray(); // loaded, empty: the document does not try on its own
    }
};

// Removes every resource reference but the program's own from the document: images, and
// background images of blocks, characters, frames and table cells.
void dropForeignResources(QTextDocument& doc)
{
    const auto foreignBackground = [](const QTextFormat& format) {
        return format.hasProperty(QTextFormat::BackgroundImageUrl)
            && !isProgramResource(QUrl(format.stringProperty(QTextFormat::BackgroundImageUrl)));
    };
    std::vector<std::pair<int, int>> images;
    std::vector<std::pair<int, int>> backgrounds;
    std::vector<std::pair<int, int>> links;
    std::vector<QTextBlock> blocks;
    const QColor linkColor = QGuiApplication::palette().link().color();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (foreignBackground(block.blockFormat()))
            blocks.push_back(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && !isProgramResource(QUrl(format.toImageFormat().name())))
                images.emplace_back(fragment.position(), fragment.length());
            else if (foreignBackground(format))
                backgrounds.emplace_back(fragment.position(), fragment.length());
            // The parser gave links the palette's colour; written out, it would beat the view's
            // own link colour.
            if (format.isAnchor() && format.foreground().color() == linkColor)
                links.emplace_back(fragment.position(), fragment.length());
        }
    }
    QTextCursor cursor(&doc);
    for (const QTextBlock& block : blocks) {
        QTextBlockFormat format = block.blockFormat();
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        QTextCursor(block).setBlockFormat(format);
    }
    const auto clearProperty
        = [&cursor](const std::vector<std::pair<int, int>>& ranges, int property) {
              for (const auto& [position, length] : ranges) {
                  cursor.setPosition(position);
                  cursor.setPosition(position + length, QTextCursor::KeepAnchor);
                  QTextCharFormat format = cursor.charFormat();
                  format.clearProperty(property);
                  cursor.setCharFormat(format);
              }
          };
    clearProperty(backgrounds, QTextFormat::BackgroundImageUrl);
    clearProperty(links, QTextFormat::ForegroundBrush);
    // From the end, so that the positions still hold.
    std::reverse(images.begin(), images.end());
    for (const auto& [position, length] : images) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    std::vector<QTextFrame*> frames {doc.rootFrame()};
    while (!frames.empty()) {
        QTextFrame* frame = frames.back();
        frames.pop_back();
        for (QTextFrame* child : frame->childFrames())
            frames.push_back(child);
        QTextFrameFormat format = frame->frameFormat();
        if (foreignBackground(format)) {
            format.clearProperty(QTextFormat::BackgroundImageUrl);
            frame->setFrameFormat(format);
        }
        auto* table = qobject_cast<QTextTable*>(frame);
        for (int row = 0; table && row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cellFormat = cell.format();
                if (cell.row() == row && cell.column() == column && foreignBackground(cellFormat)) {
                    cellFormat.clearProperty(QTextFormat::BackgroundImageUrl);
                    cell.setFormat(cellFormat);
                }
            }
        }
    }
}

bool hasForeignImage(const QTextDocument& doc)
{
    for (const QTextFormat& format : doc.allFormats()) {
        if ((format.isImageFormat() && !isProgramResource(QUrl(format.toImageFormat().name())))
            || (format.hasProperty(QTextFormat::BackgroundImageUrl)
                && !isProgramResource(
                    QUrl(format.stringProperty(QTextFormat::BackgroundImageUrl)))))
            return true;
    }
    return false;
}

QString percentText(float fraction)
{
    return QString::number(static_cast<int>(fraction * 100)) + QLatin1Char('%');
}

const QHash<QRgb, QString>& colorNameTable()
{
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
    const int value = match.captured(2 * index + 1).toInt();
    if (match.captured(2 * index + 2).isEmpty())
        return value;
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
    return table.value(c.rgba());
}

QString convertHtml2Plain(const QString& html)
{
    const ContainedDocument resources;
    return QTextDocumentFragment::fromHtml(html, &resources).toPlainText();
}

bool isProgramResource(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"qrc" || scheme == u"data";
}

QString containedRichText(const QString& html)
{
    // Style sheets (linked or imported) and CSS backgrounds are read while the HTML is parsed.
    static const QRegularExpression parseTimeLoads(QStringLiteral("<link|@import|url\\s*\\("),
                                                   QRegularExpression::CaseInsensitiveOption);
    ContainedDocument doc;
    doc.setHtml(html);
    if (!hasForeignImage(doc) && !parseTimeLoads.match(html).hasMatch())
        return html;
    dropForeignResources(doc);
    // Qt writes its own default font on the body; the view's font must hold instead.
    static const QRegularExpression body(QStringLiteral("<body style=\"[^\"]*\">"));
    return doc.toHtml().replace(body, QStringLiteral("<body>"));
}

QString convertPlain2Html(const QString& plain)
{
    return QStringLiteral("<html><body>") + plain + kHtmlEnd;
}

QString getTextHead(const QString& text, bool is_html)
{
    return textHead(text, is_html, kHeadLines, kHeadLineChars);
}

QString getTextHeadEx(const QString& text, bool is_html)
{
    const QString head = textHead(text, is_html, kHeadExLines, kHeadExLineChars);
    if (!is_html)
        return head;
    if (isLayoutBounded(head))
        return containedRichText(head);
    // Too costly to lay out: its text, as rich text that keeps every space and line.
    // Tables leave runs of empty lines behind: one is enough.
    static const QRegularExpression emptyLines(QStringLiteral("\\n\\s*\\n"));
    const QString flat
        = convertHtml2Plain(head).trimmed().replace(emptyLines, QStringLiteral("\n\n"));
    const QString plain = textHead(flat, false, kHeadExLines, kHeadExLineChars);
    return QStringLiteral("<html><body style=\"white-space:pre-wrap\">") + plain.toHtmlEscaped()
        + kHtmlEnd;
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
    if (cut <= 0)
        return metrics.elidedText(path, Qt::ElideMiddle, width);
    const QString name = path.mid(cut);
    const qreal folderWidth = width - metrics.horizontalAdvance(name);
    if (folderWidth < metrics.horizontalAdvance(QString(QChar(0x2026))) * 2)
        return metrics.elidedText(name.mid(1), Qt::ElideMiddle, width);
    return metrics.elidedText(path.left(cut), Qt::ElideMiddle, folderWidth) + name;
}

bool isUrlExists(const QUrl& p)
{
    return !p.isLocalFile() || QFileInfo::exists(p.toLocalFile());
}

bool isFilePath(const QString& text)
{
    const QString path = text.simplified();
    if (path.isEmpty() || path.size() > kMaxFilePathChars)
        return false;
    return QFileInfo::exists(path);
}

bool isWebUrl(const QString& text)
{
    static const QRegularExpression web(QStringLiteral("[a-zA-Z]+://[^\\s]*"));
    const QString s = text.trimmed();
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
    const QString s = text.simplified().remove(QLatin1Char(' '));
    if (s.isEmpty() || s.size() > kMaxColorTextChars)
        return QColor();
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
    if (v.metaType() == QMetaType::fromType<QString>() || !v.canConvert<QVariantList>())
        return urls;
    const QVariantList items = v.toList();
    for (const QVariant& item : items) {
        const QUrl url = item.toUrl();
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

bool isSinglePixUrl(const QVariant& v)
{
    const QList<QUrl> urls = urlList(v);
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return false;
    QImageReader reader(urls.first().toLocalFile());
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return false;
    // Decoding to a single pixel is enough to know the file holds an image.
    reader.setScaledSize(QSize(1, 1));
    return !reader.read().isNull();
}

QString getPortableTextFromKey(int key)
{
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

    static const std::pair<Qt::KeyboardModifier, Qt::Key> order[] = {
        {Qt::ControlModifier, Qt::Key_Control},
        {Qt::AltModifier, Qt::Key_Alt},
        {Qt::ShiftModifier, Qt::Key_Shift},
        {Qt::MetaModifier, Qt::Key_Meta},
    };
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
    const QKeySequence seq = QKeySequence::fromString(text.trimmed(), QKeySequence::PortableText);
    if (seq.isEmpty())
        return QString();
    for (int i = 0; i < seq.count(); ++i) {
        if (seq[i].key() == Qt::Key_unknown)
            return QString();
    }
    return seq.toString(QKeySequence::PortableText);
}

} // namespace TextUtils
