#include "textutils.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QKeySequence>
#include <QPalette>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <QMutex>
#include <QSet>

#include <algorithm>
#include <limits>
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
    QString head = leftChars(text, qsizetype(lines) * lineChars);
    if (!head.contains(QLatin1Char('\n')))
        return head;
    int taken = 0;
    return appendLines(text, [&](QStringView) { return ++taken == lines; });
}

// What Qt's rich text costs. Nested tables take about twice as long for each level (depth 8: a
// few ms, 15: half a second, 20: over ten seconds). A table is built as a full grid of its rows
// by its widest row (column spans and cells spanned from rows above included) before spanned
// cells are merged, so 50 rows under one colspan of 65535 take half a minute to convert and to
// lay out. Lists, quotes and length stay linear. Within these bounds the longest stored HTML
// converts and lays out in a few tens of ms (bench_richtext).
constexpr int kMaxTableDepth = 8;
// Grid cells of all tables, each weighted by 2^(table depth - 1).
constexpr qint64 kMaxTableGrid = qint64(1) << 13;
// Cells written in the HTML, each laid out on its own.
constexpr qint64 kMaxTableCells = 1000;
// Qt reads a numeric attribute as an int.
constexpr qint64 kMaxSpan = std::numeric_limits<int>::max();
// Open elements of any kind, and items of one list (depth 256 and 500 items parse in a few ms).
constexpr int kMaxDepth = 256;
constexpr int kMaxListItems = 500;

// Walks HTML as Qt's parser reads it: tags (names and attribute values with entities resolved,
// quoted values kept whole, comments and declarations skipped) and the text between them.
// One pass, no tree: cheap on any input.
class HtmlScanner
{
public:
    struct Tag
    {
        QString name; // lower case, with a leading '/' for an end tag
        QList<std::pair<QString, QString>> attributes; // keys lower case
        bool closed = false; // written as "<name ... />"
    };

    explicit HtmlScanner(QStringView html)
        : m_html(html)
    { }

    // The text up to the next tag (entities resolved), then that tag; false at the end, with
    // the last stretch of text.
    bool next(QString& text, Tag& tag)
    {
        text.clear();
        while (m_pos < m_html.size()) {
            const QChar c = m_html[m_pos++];
            if (c == u'<') {
                if (readTag(tag))
                    return true;
            } else if (c == u'&') {
                text += entity();
            } else {
                text += c;
            }
        }
        return false;
    }

private:
    bool atEnd() const { return m_pos >= m_html.size(); }
    bool at(QChar c) const { return !atEnd() && m_html[m_pos] == c; }
    void eatSpace()
    {
        while (!atEnd() && m_html[m_pos].isSpace())
            ++m_pos;
    }
    void skipPast(QChar c)
    {
        while (!atEnd() && m_html[m_pos++] != c) { }
    }

    // After the '&'. Qt resolves entities of up to 8 characters ending in ';', in text as in
    // tag names and attributes; anything else is a plain '&'.
    QString entity()
    {
        const qsizetype semicolon = m_html.mid(m_pos, 9).indexOf(u';');
        const QStringView name = semicolon > 0 ? m_html.mid(m_pos, semicolon) : QStringView();
        if (name.isEmpty()
            || std::any_of(name.begin(), name.end(), [](QChar c) { return c.isSpace(); }))
            return QStringLiteral("&");
        QString resolved;
        if (name.size() > 1 && name[0] == u'#') {
            bool ok = false;
            const bool hex = name.size() > 2 && name[1].toLower() == u'x';
            const char32_t code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && code > 0 && code <= 0x10ffff)
                resolved = QString::fromUcs4(&code, 1);
        } else {
            resolved = namedEntity(name);
        }
        if (resolved.isEmpty())
            return QStringLiteral("&");
        m_pos += name.size() + 1;
        return resolved;
    }

    // The characters Qt gives a named entity ("" for none), asked of Qt once per name on the
    // entity alone, which costs nothing.
    static QString namedEntity(QStringView name)
    {
        static QMutex mutex;
        static QHash<QString, QString> known;
        const QMutexLocker lock(&mutex);
        const QString key = name.toString();
        const auto found = known.constFind(key);
        if (found != known.cend())
            return *found;
        const QString alone = QLatin1Char('&') + key + QLatin1Char(';');
        QString text = QTextDocumentFragment::fromHtml(alone).toPlainText();
        if (text == alone)
            text.clear();
        known.insert(key, text);
        return text;
    }

    // A quoted value up to its quote, else a run up to a space, '=', '<', '>' or "/>".
    QString word()
    {
        QString result;
        if (at(u'"') || at(u'\'')) {
            const QChar quote = m_html[m_pos++];
            while (!atEnd()) {
                const QChar c = m_html[m_pos++];
                if (c == quote)
                    break;
                result += c == u'&' ? entity() : QString(c);
            }
            return result;
        }
        while (!atEnd()) {
            const QChar c = m_html[m_pos];
            if (c == u'>' || c == u'<' || c == u'=' || c.isSpace()
                || (c == u'/' && m_html.mid(m_pos + 1, 1) == u">"))
                break;
            ++m_pos;
            result += c == u'&' ? entity() : QString(c);
        }
        return result;
    }

    // After the '<'; false for a comment or declaration, which is skipped.
    bool readTag(Tag& tag)
    {
        tag.name.clear();
        tag.attributes.clear();
        tag.closed = false;
        eatSpace();
        if (at(u'!')) {
            if (m_html.mid(m_pos, 3) == u"!--") {
                const qsizetype end = m_html.indexOf(u"-->", m_pos + 3);
                m_pos = end < 0 ? m_html.size() : end + 3;
            } else {
                skipPast(u'>');
            }
            return false;
        }
        if (at(u'/')) {
            ++m_pos;
            tag.name = QLatin1Char('/') + word().toLower();
            skipPast(u'>');
            return true;
        }
        tag.name = word().toLower();
        for (;;) {
            eatSpace();
            if (atEnd() || at(u'>') || at(u'/'))
                break;
            const QString key = word().toLower();
            if (key.isEmpty())
                break;
            QString value = QStringLiteral("1");
            eatSpace();
            if (at(u'=')) {
                ++m_pos;
                eatSpace();
                value = word();
            }
            if (!value.isEmpty())
                tag.attributes.append({key, value});
        }
        // Qt closes the element for a '/' anywhere before the '>'.
        while (!atEnd()) {
            const QChar c = m_html[m_pos++];
            if (c == u'>')
                break;
            tag.closed = tag.closed || c == u'/';
        }
        return true;
    }

    QStringView m_html;
    qsizetype m_pos = 0;
};

// A cell's span as Qt reads it: an int of at least 1, else 1. The largest of repeats counts.
qint64 spanOf(const HtmlScanner::Tag& tag, QLatin1StringView attribute)
{
    qint64 span = 1;
    for (const auto& [key, value] : tag.attributes) {
        bool ok = false;
        const int parsed = value.toInt(&ok);
        if (key == attribute && ok)
            span = qMax(span, qint64(parsed));
    }
    return span;
}

// Elements as Qt nests them while it reads HTML: an end tag closes everything up to its open
// element (and is ignored when none is open), <p> and <li> do not nest in themselves, and
// elements that hold nothing never open. Qt's parse time grows with the square of the depth
// and of the items of one list.
class Nesting
{
public:
    // False once elements nest too deep or a list holds too many items.
    bool enter(const HtmlScanner::Tag& tag)
    {
        if (tag.name.startsWith(QLatin1Char('/'))) {
            const QStringView name = QStringView(tag.name).mid(1);
            const auto open = std::find_if(m_open.rbegin(), m_open.rend(),
                                           [name](const Element& e) { return e.name == name; });
            if (open != m_open.rend())
                m_open.erase(std::next(open).base(), m_open.end());
            return true;
        }
        static const QSet<QString> empty = {"br", "hr", "img", "meta"};
        if (tag.name.isEmpty() || empty.contains(tag.name))
            return true;
        const bool item = tag.name == u"li";
        if ((item || tag.name == u"p") && !m_open.empty() && m_open.back().name == tag.name)
            m_open.pop_back();
        if (item) {
            const auto list = std::find_if(m_open.rbegin(), m_open.rend(), [](const Element& e) {
                return e.name == u"ul" || e.name == u"ol";
            });
            if (++(list != m_open.rend() ? list->items : m_looseItems) > kMaxListItems)
                return false;
        }
        if (!tag.closed)
            m_open.push_back({tag.name, 0});
        return m_open.size() <= size_t(kMaxDepth);
    }

private:
    struct Element
    {
        QString name;
        int items;
    };
    std::vector<Element> m_open;
    int m_looseItems = 0;
};

// The bounds Qt's parser needs: nesting, list items, tables.
bool tagsBounded(const QString& html)
{
    struct Table
    {
        qint64 rows = 0;
        qint64 columns = 0;
        qint64 rowColumns = 0;
        bool inRow = false;
        // Cells spanning rows below: their column span and the row after their last.
        std::vector<std::pair<qint64, qint64>> spansDown;

        void startRow()
        {
            columns = qMax(columns, rowColumns);
            rowColumns = 0;
            // Cells from rows above take columns of this one (all counted, wherever they stand).
            const qint64 row = rows;
            spansDown.erase(std::remove_if(spansDown.begin(), spansDown.end(),
                                           [row](const auto& span) { return span.second <= row; }),
                            spansDown.end());
            for (const auto& span : spansDown)
                rowColumns = qMin(rowColumns + span.first, kMaxSpan);
            ++rows;
            inRow = true;
        }
        // Rows are fewer than characters, columns at most kMaxSpan: no overflow.
        qint64 grid() const { return rows * qMax(columns, rowColumns); }
    };
    std::vector<Table> tables;
    qint64 closedGrid = 0;
    qint64 cells = 0;
    const auto openGrid = [&tables] {
        qint64 sum = 0;
        for (size_t i = 0; i < tables.size(); ++i)
            sum += tables[i].grid() << i;
        return sum;
    };
    Nesting nesting;
    HtmlScanner scanner(html);
    QString text;
    HtmlScanner::Tag tag;
    while (scanner.next(text, tag)) {
        if (!nesting.enter(tag))
            return false;
        if (tag.name == u"table") {
            if (tables.size() >= size_t(kMaxTableDepth))
                return false;
            tables.emplace_back();
        } else if (tag.name == u"/table") {
            if (!tables.empty()) {
                closedGrid += tables.back().grid() << (tables.size() - 1);
                tables.pop_back();
            }
        } else if (tables.empty()) {
            continue;
        } else if (tag.name == u"tr") {
            tables.back().startRow();
        } else if (tag.name == u"td" || tag.name == u"th") {
            Table& table = tables.back();
            if (!table.inRow)
                table.startRow();
            const qint64 columnSpan = spanOf(tag, QLatin1StringView("colspan"));
            const qint64 rowSpan = spanOf(tag, QLatin1StringView("rowspan"));
            table.rowColumns = qMin(table.rowColumns + columnSpan, kMaxSpan);
            if (rowSpan > 1)
                table.spansDown.emplace_back(columnSpan, table.rows - 1 + rowSpan);
            if (++cells > kMaxTableCells)
                return false;
        } else {
            continue;
        }
        if (closedGrid > kMaxTableGrid || openGrid() > kMaxTableGrid - closedGrid)
            return false;
    }
    return true;
}

// The text of HTML too costly to hand to Qt: the text between the tags, blocks, rows and cells
// on lines of their own, white space folded as HTML does (kept in <pre>), the content of head,
// title, style and script left out.
QString plainTextOf(const QString& html)
{
    static const QSet<QString> blocks
        = {"address", "blockquote", "br",    "caption", "center", "dd", "div", "dl", "dt",
           "h1",      "h2",         "h3",    "h4",      "h5",     "h6", "hr",  "li", "ol",
           "p",       "pre",        "table", "td",      "th",     "tr", "ul"};
    static const QSet<QString> hidden = {"head", "title", "style", "script"};
    QString result;
    QString hiddenBy;
    int pre = 0;
    const auto append = [&](const QString& text) {
        if (pre > 0) {
            result += text;
            return;
        }
        for (const QChar c : text) {
            if (!c.isSpace())
                result += c;
            else if (!result.isEmpty() && !result.back().isSpace())
                result += QLatin1Char(' ');
        }
    };
    HtmlScanner scanner(html);
    QString text;
    HtmlScanner::Tag tag;
    for (;;) {
        const bool more = scanner.next(text, tag);
        if (hiddenBy.isEmpty())
            append(text);
        if (!more)
            break;
        const bool end = tag.name.startsWith(QLatin1Char('/'));
        const QString name = end ? tag.name.mid(1) : tag.name;
        if (!hiddenBy.isEmpty()) {
            if (end && name == hiddenBy)
                hiddenBy.clear();
            continue;
        }
        if (!end && hidden.contains(name)) {
            hiddenBy = name;
            continue;
        }
        if (name == u"pre")
            pre = qMax(0, pre + (end ? -1 : 1));
        if (blocks.contains(name)) {
            if (result.endsWith(QLatin1Char(' ')))
                result.chop(1);
            if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')))
                result += QLatin1Char('\n');
        }
    }
    return result.trimmed();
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

// containedRichText of html, parsed into doc (which it changes).
QString containedHtml(QTextDocument& doc, const QString& html)
{
    // Style sheets (linked or imported) and CSS backgrounds are read while the HTML is parsed.
    static const QRegularExpression parseTimeLoads(QStringLiteral("<link|@import|url\\s*\\("),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (!hasForeignImage(doc) && !parseTimeLoads.match(html).hasMatch())
        return html;
    dropForeignResources(doc);
    // Qt writes its own default font on the body; the view's font must hold instead.
    static const QRegularExpression body(QStringLiteral("<body style=\"[^\"]*\">"));
    return doc.toHtml().replace(body, QStringLiteral("<body>"));
}

// Layout costs beyond tables, read from the formats Qt made of the HTML (its own reading of
// units, attributes and style sheets). Qt lays text out in fixed-point numbers that overflow
// past about 33 million px over a document: a few huge margins or line heights hang it for
// good. Huge fonts, spacings and images take seconds to draw, and each distinct font is looked
// up and set up on its own. Within these bounds the stored limit of any one of them lays out
// and draws in a few tens of ms (bench_richtext).
constexpr double kMaxLength = 1000; // px: margins, padding, borders, line heights
// px: left and right margins of blocks and first-line indents; nested quotes and lists add 40
// px a level.
constexpr double kMaxIndent = 16384;
constexpr double kMaxExtent = 4000; // px: widths and heights of tables, cells, images, rules
constexpr double kMaxPercent = 1000; // relative widths, line heights and letter spacing
constexpr double kMaxSpacing = 100; // px between letters or words
constexpr double kMaxFontPoints = 96;
constexpr double kMaxFontPixels = 128;
constexpr int kMaxFonts = 32;
constexpr int kMaxFamilies = 16;
// Distinct characters drawn larger than usual, each weighted by its size in px: each is laid
// out and rendered on its own at each size, in time that grows with the size (9,000 distinct
// CJK characters: a quarter of a second at 16 px, two seconds at 128 px). Text at the usual
// sizes costs as much as it does shown without formatting.
constexpr double kUsualFontPixels = 16;
constexpr double kMaxLargeGlyphPixels = 24000;
// Combining marks on one character: Qt shapes and breaks a cluster in time that grows with the
// square of its length (10,000 marks: half a second).
constexpr int kMaxMarks = 32;

// False for NaN too.
bool within(double value, double bound)
{
    return qAbs(value) <= bound;
}

bool lengthWithin(const QTextLength& length, double bound)
{
    if (length.type() == QTextLength::FixedLength)
        return within(length.rawValue(), bound);
    return length.type() != QTextLength::PercentageLength || within(length.rawValue(), kMaxPercent);
}

bool formatBounded(const QTextFormat& format)
{
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const int id = it.key();
        bool bounded = true;
        switch (id) {
        case QTextFormat::BlockLeftMargin:
        case QTextFormat::BlockRightMargin:
        case QTextFormat::TextIndent:
            bounded = within(format.doubleProperty(id), kMaxIndent);
            break;
        case QTextFormat::BlockTopMargin:
        case QTextFormat::BlockBottomMargin:
        case QTextFormat::FrameBorder:
        case QTextFormat::FrameMargin:
        case QTextFormat::FramePadding:
        case QTextFormat::FrameTopMargin:
        case QTextFormat::FrameBottomMargin:
        case QTextFormat::FrameLeftMargin:
        case QTextFormat::FrameRightMargin:
        case QTextFormat::TableCellSpacing:
        case QTextFormat::TableCellPadding:
        case QTextFormat::TableCellTopPadding:
        case QTextFormat::TableCellBottomPadding:
        case QTextFormat::TableCellLeftPadding:
        case QTextFormat::TableCellRightPadding:
        case QTextFormat::TableCellTopBorder:
        case QTextFormat::TableCellBottomBorder:
        case QTextFormat::TableCellLeftBorder:
        case QTextFormat::TableCellRightBorder:
            bounded = within(format.doubleProperty(id), kMaxLength);
            break;
        case QTextFormat::ImageWidth:
        case QTextFormat::ImageHeight:
            bounded = within(format.doubleProperty(id), kMaxExtent);
            break;
        case QTextFormat::FrameWidth:
        case QTextFormat::FrameHeight:
        case QTextFormat::BlockTrailingHorizontalRulerWidth:
            bounded = lengthWithin(format.lengthProperty(id), kMaxExtent);
            break;
        case QTextFormat::TableColumnWidthConstraints: {
            const QList<QTextLength> widths = format.lengthVectorProperty(id);
            bounded = std::all_of(widths.cbegin(), widths.cend(), [](const QTextLength& width) {
                return lengthWithin(width, kMaxExtent);
            });
            break;
        }
        case QTextFormat::BlockIndent:
        case QTextFormat::ListIndent:
            bounded = within(format.intProperty(id), kMaxDepth);
            break;
        case QTextFormat::FontPointSize:
            bounded = within(format.doubleProperty(id), kMaxFontPoints);
            break;
        case QTextFormat::FontPixelSize:
            bounded = within(format.intProperty(id), kMaxFontPixels);
            break;
        case QTextFormat::FontWordSpacing:
            bounded = within(format.doubleProperty(id), kMaxSpacing);
            break;
        case QTextFormat::FontLetterSpacing:
            bounded = within(format.doubleProperty(id),
                             format.intProperty(QTextFormat::FontLetterSpacingType)
                                     == QFont::AbsoluteSpacing
                                 ? kMaxSpacing
                                 : kMaxPercent);
            break;
        case QTextFormat::FontStretch:
            bounded = within(format.intProperty(id), QFont::UltraExpanded);
            break;
        case QTextFormat::LineHeight:
            bounded = within(format.doubleProperty(id),
                             format.intProperty(QTextFormat::LineHeightType)
                                     == QTextBlockFormat::ProportionalHeight
                                 ? kMaxPercent
                                 : kMaxLength);
            break;
        default:
            break;
        }
        if (!bounded)
            return false;
    }
    return true;
}

// Calls mark(run) for each code point of text: the number of combining marks in a row up to
// it (0 for any other character); stops when mark returns false.
template<typename Mark> bool eachMarkRun(const QString& text, Mark mark)
{
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            c = QChar::surrogateToUcs4(text[i - 1], text[i]);
        }
        const QChar::Category category = QChar::category(c);
        const bool isMark = category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
        run = isMark ? run + 1 : 0;
        if (!mark(run, i))
            return false;
    }
    return true;
}

// text with at most kMaxMarks combining marks on each character.
QString withBoundedMarks(const QString& text)
{
    QString result;
    qsizetype from = 0;
    eachMarkRun(text, [&](int run, qsizetype last) {
        if (run <= kMaxMarks)
            result += QStringView(text).mid(from, last + 1 - from);
        from = last + 1;
        return true;
    });
    return result;
}

bool largeGlyphsBounded(const QTextDocument& doc)
{
    // Qt's HTML gives sizes in points at 96 dpi.
    constexpr double pixelsPerPoint = 96.0 / 72.0;
    const QFont base = doc.defaultFont();
    const double basePixels
        = base.pixelSize() > 0 ? base.pixelSize() : base.pointSizeF() * pixelsPerPoint;
    QSet<std::pair<char32_t, int>> glyphs;
    double pixels = 0;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const double size = format.hasProperty(QTextFormat::FontPixelSize)
                ? format.intProperty(QTextFormat::FontPixelSize)
                : format.hasProperty(QTextFormat::FontPointSize)
                ? format.fontPointSize() * pixelsPerPoint
                : basePixels;
            if (size <= kUsualFontPixels)
                continue;
            const QList<uint> characters = fragment.text().toUcs4();
            for (const uint c : characters) {
                const qsizetype known = glyphs.size();
                glyphs.insert({c, qRound(size)});
                if (glyphs.size() > known && (pixels += size) > kMaxLargeGlyphPixels)
                    return false;
            }
        }
    }
    return true;
}

// True when Qt lays the parsed document out and draws it quickly (the bounds above).
bool documentBounded(const QTextDocument& doc)
{
    QSet<QString> fonts;
    QSet<QStringList> families;
    const QList<QTextFormat> formats = doc.allFormats();
    for (const QTextFormat& format : formats) {
        if (!formatBounded(format))
            return false;
        if (!format.isCharFormat())
            continue;
        const QTextCharFormat charFormat = format.toCharFormat();
        const QStringList family = charFormat.fontFamilies().toStringList();
        families.insert(family);
        fonts.insert(family.join(QLatin1Char(',')) + QLatin1Char('/')
                     + QString::number(charFormat.fontPointSize()) + QLatin1Char('/')
                     + QString::number(charFormat.intProperty(QTextFormat::FontPixelSize))
                     + QLatin1Char('/')
                     + QString::number(charFormat.intProperty(QTextFormat::FontSizeAdjustment))
                     + QLatin1Char('/') + QString::number(charFormat.fontWeight())
                     + (charFormat.fontItalic() ? QLatin1Char('i') : QLatin1Char('n')));
        if (fonts.size() > kMaxFonts || families.size() > kMaxFamilies)
            return false;
    }
    return largeGlyphsBounded(doc)
        && eachMarkRun(doc.toRawText(), [](int run, qsizetype) { return run <= kMaxMarks; });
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

QString leftChars(const QString& text, qsizetype n)
{
    if (n <= 0)
        return QString();
    if (n >= text.size())
        return text;
    return text.left(text[n - 1].isHighSurrogate() && text[n].isLowSurrogate() ? n - 1 : n);
}

bool isLayoutBounded(const QString& html)
{
    if (!tagsBounded(html))
        return false;
    ContainedDocument doc;
    doc.setHtml(html);
    return documentBounded(doc);
}

QString convertHtml2Plain(const QString& html)
{
    // Parsed only, never laid out: only the parse needs bounds.
    if (!tagsBounded(html))
        return plainTextOf(html);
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
    ContainedDocument doc;
    doc.setHtml(html);
    return containedHtml(doc, html);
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
    if (tagsBounded(head)) {
        ContainedDocument doc;
        doc.setHtml(head);
        if (documentBounded(doc))
            return containedHtml(doc, head);
    }
    // Too costly to lay out: its text, as rich text that keeps every space and line.
    // Tables leave runs of empty lines behind: one is enough.
    static const QRegularExpression emptyLines(QStringLiteral("\\n\\s*\\n"));
    const QString flat = withBoundedMarks(convertHtml2Plain(head))
                             .trimmed()
                             .replace(emptyLines, QStringLiteral("\n\n"));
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

bool drawsColorBitmapGlyphs(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return false;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) { }
    layout.endLayout();
    // Colour strikes (CBLC with CBDT, or sbix) mark the font; the answer is kept per face, as
    // reading a table copies it.
    static QMutex lock;
    static QHash<QString, bool> colorFaces;
    const QMutexLocker locker(&lock);
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun& run : runs) {
        const QRawFont raw = run.rawFont();
        const QString face = raw.familyName() + QLatin1Char('\n') + raw.styleName();
        auto it = colorFaces.constFind(face);
        if (it == colorFaces.cend()) {
            const bool color = !raw.fontTable("CBLC").isEmpty() || !raw.fontTable("sbix").isEmpty();
            it = colorFaces.insert(face, color);
        }
        if (*it)
            return true;
    }
    return false;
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
