#include "contentcost.h"

#include "containeddocument.h"
#include "htmlscanner.h"
#include "textutils.h"

#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace Content {

namespace {

constexpr int kHeadLines = 8;
constexpr int kHeadLineChars = 128;
constexpr int kHeadExLines = 32;
constexpr int kHeadExLineChars = 2048;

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
    QString head = TextUtils::leftChars(text, qsizetype(lines) * lineChars);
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

// Measured with Qt 6.4 under X11: a character past the Basic Multilingual Plane (colour emoji,
// mostly) about 1 ms a layout in a view, and as much again the first time it is drawn; the
// first of each CJK glyph about 0.25 ms, then little; a change between right-to-left and
// left-to-right letters about 0.5 ms; any other character a few microseconds.
constexpr qint64 kCostPlain = 1;
constexpr qint64 kCostSupplementary = 200;
constexpr qint64 kCostNewSupplementaryGlyph = 200;
constexpr qint64 kCostNewLargeScriptGlyph = 50;
constexpr qint64 kCostLargeScriptRepeat = 2;
constexpr qint64 kCostDirectionChange = 100;

bool isLargeScript(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hangul:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Yi:
        return true;
    default:
        return false;
    }
}

// 1 right-to-left, -1 left-to-right, 0 neutral.
int strongDirection(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
        return 1;
    case QChar::DirL:
        return -1;
    default:
        return 0;
    }
}

} // namespace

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

qsizetype layoutBoundedLength(QStringView text, qint64 budget)
{
    qint64 cost = 0;
    int direction = 0;
    QSet<char32_t> seen;
    qsizetype cut = text.size();
    for (qsizetype i = 0; i < text.size();) {
        const bool pair
            = i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const bool large = c > 0xFFFF || isLargeScript(c);
        const bool fresh = large && !seen.contains(c);
        if (fresh)
            seen.insert(c);
        if (c > 0xFFFF) {
            cost += kCostSupplementary + (fresh ? kCostNewSupplementaryGlyph : 0);
        } else if (large) {
            cost += fresh ? kCostNewLargeScriptGlyph : kCostLargeScriptRepeat;
        } else {
            cost += kCostPlain;
        }
        const int dir = strongDirection(c);
        if (dir != 0) {
            if (direction != 0 && dir != direction)
                cost += kCostDirectionChange;
            direction = dir;
        }
        if (cost > budget) {
            cut = i;
            break;
        }
        i += pair ? 2 : 1;
    }
    if (cut >= text.size())
        return text.size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    graphemes.setPosition(cut);
    if (!graphemes.isAtBoundary())
        cut = graphemes.toPreviousBoundary();
    if (cut <= 0) {
        graphemes.setPosition(0);
        cut = graphemes.toNextBoundary();
    }
    return cut < 0 ? text.size() : cut;
}

QString layoutBoundedHead(const QString& text, qint64 budget)
{
    const qsizetype length = layoutBoundedLength(text, budget);
    if (length >= text.size())
        return text;
    return text.left(length) + QChar(0x2026);
}

} // namespace Content
