#include "contentcost.h"

#include "containeddocument.h"
#include "htmlscanner.h"
#include "textutils.h"

#include <QCache>
#include <QGlyphRun>
#include <QGuiApplication>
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
        if (!result.endsWith(TextUtils::kHtmlEnd))
            result += TextUtils::kHtmlEnd;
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

// The code point at i of text and its length in UTF-16 units.
std::pair<char32_t, int> codePointAt(QStringView text, qsizetype i)
{
    if (i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(text[i], text[i + 1]), 2};
    return {text[i].unicode(), 1};
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// Calls mark(run, last) for each code point of text, last the index of its last UTF-16 unit:
// the number of combining marks in a row up to it (0 for any other character); stops when mark
// returns false.
template<typename Mark> bool eachMarkRun(const QString& text, Mark mark)
{
    int run = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        i += units;
        run = isMark(c) ? run + 1 : 0;
        if (!mark(run, i - 1))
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

// Measured with Qt 6.4 under X11, in a view: a glyph of a colour bitmap font (emoji, inside the
// Basic Multilingual Plane as outside it) about 1 ms a layout, as Qt loads its bitmap each time,
// and as much again the first time it is drawn; the first of each CJK glyph (or of any other
// character past the Basic Multilingual Plane) about 0.25 ms, then little; a new run about
// 0.5 ms (a change between right-to-left and left-to-right letters, or digits amid
// right-to-left letters); a combining mark tens of microseconds, more the longer its cluster
// (Qt shapes a cluster in time that grows with the square of its length); any other character
// a few microseconds.
constexpr qint64 kCostPlain = 1;
constexpr qint64 kCostColorGlyph = 200;
constexpr qint64 kCostNewColorGlyph = 200;
constexpr qint64 kCostNewLargeGlyph = 50;
constexpr qint64 kCostLargeGlyphRepeat = 2;
constexpr qint64 kCostNewRun = 100;
constexpr qint64 kCostMark = 20;
// Past this, each mark of a cluster costs alike (its head is cut long before).
constexpr qint64 kMaxMarkRunCost = 1 << 20;
// A grapheme longer than this (in code points) is no real one: a head may end inside it.
constexpr int kMaxGraphemeCodePoints = 32;
// Characters looked up in the fonts for one pricing; those past it count as colour glyphs.
constexpr int kMaxColorLookups = 256;
// Fonts whose colour glyphs are known, and characters known of each (a few hundred kB in all).
constexpr int kMaxKnownFonts = 32;
constexpr qsizetype kMaxKnownCharacters = 4096;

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

// Kinds of bidi runs: 1 right-to-left letters, -1 left-to-right letters, 2 numbers amid
// right-to-left letters (a run of their own), 0 for characters that start none.
int runKind(char32_t c, int lastStrong)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
        return 1;
    case QChar::DirL:
        return -1;
    case QChar::DirAN:
        return 2;
    case QChar::DirEN:
        return lastStrong == 1 ? 2 : 0;
    default:
        return 0;
    }
}

QMutex& colorLock()
{
    static QMutex lock;
    return lock;
}

// Whether the face is a colour bitmap font: colour strikes (CBLC with CBDT, or sbix). Known per
// face, as reading a table copies it. The caller holds colorLock().
bool isColorBitmapFace(const QRawFont& raw)
{
    static QHash<QString, bool> faces;
    const QString face = raw.familyName() + QLatin1Char('\n') + raw.styleName();
    auto it = faces.constFind(face);
    if (it == faces.cend())
        it = faces.insert(face,
                          !raw.fontTable("CBLC").isEmpty() || !raw.fontTable("sbix").isEmpty());
    return *it;
}

// The glyph runs of text laid out in font on one line.
QList<QGlyphRun> glyphRunsOf(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) { }
    layout.endLayout();
    return layout.glyphRuns();
}

// Whether laying text out in font takes a glyph from a colour bitmap face. The caller holds
// colorLock().
bool takesColorGlyph(const QString& text, const QFont& font)
{
    const QList<QGlyphRun> runs = glyphRunsOf(text, font);
    return std::any_of(runs.cbegin(), runs.cend(),
                       [](const QGlyphRun& run) { return isColorBitmapFace(run.rawFont()); });
}

QString fontKey(const QFont& font)
{
    return font.families().join(QLatin1Char(',')) + QLatin1Char('/') + font.family()
        + QLatin1Char('/') + QString::number(font.weight()) + QLatin1Char('/')
        + QString::number(int(font.style()));
}

// The characters a font draws from a colour bitmap face, itself or through fallback, as far as
// they were asked for; kept for the fonts asked about most recently (copied HTML may name any
// number of families).
class ColorGlyphs
{
public:
    explicit ColorGlyphs(const QFont& font)
        : m_font(font)
        , m_key(fontKey(font))
    { }

    // Whether c is drawn from a colour face. Only characters that an emoji font holds are laid
    // out to find out; those past lookups' bound count as colour glyphs.
    bool drawnInColor(char32_t c, int& lookups) const
    {
        // Letters, marks and the large scripts are never colour glyphs.
        if ((c < 0x2000 && c != 0xA9 && c != 0xAE) || (c >= 0x3400 && c < 0xE000))
            return false;
        const QMutexLocker locker(&colorLock());
        QHash<char32_t, bool>& known = knownOf(m_key);
        const auto it = known.constFind(c);
        if (it != known.cend())
            return *it;
        const QRawFont& emoji = emojiFace();
        if (!emoji.isValid() || !emoji.supportsCharacter(c)) {
            known.insert(c, false);
            return false;
        }
        if (++lookups > kMaxColorLookups)
            return true;
        const bool color = takesColorGlyph(QString::fromUcs4(&c, 1), m_font);
        known.insert(c, color);
        return color;
    }

private:
    // The answers known for a font, made room for. The caller holds colorLock(); the table
    // stays valid until the next call.
    static QHash<char32_t, bool>& knownOf(const QString& key)
    {
        static QCache<QString, QHash<char32_t, bool>> fonts(kMaxKnownFonts);
        QHash<char32_t, bool>* known = fonts.object(key);
        if (!known) {
            known = new QHash<char32_t, bool>;
            fonts.insert(key, known);
        } else if (known->size() >= kMaxKnownCharacters) {
            known->clear();
        }
        return *known;
    }
    // The colour face that fallback gives emoji, if there is one (a font may draw some of them
    // itself, in black). The caller holds colorLock().
    static const QRawFont& emojiFace()
    {
        static const QRawFont face = [] {
            for (const char32_t probe : {0x1F300, 0x2705, 0x1F389, 0x1F44D, 0x1F600}) {
                const QList<QGlyphRun> runs
                    = glyphRunsOf(QString::fromUcs4(&probe, 1), QGuiApplication::font());
                for (const QGlyphRun& run : runs) {
                    if (isColorBitmapFace(run.rawFont()))
                        return run.rawFont();
                }
            }
            return QRawFont();
        }();
        return face;
    }

    QFont m_font;
    QString m_key;
};

// Prices characters in the order a view lays them out, each by what drawing it costs in the
// font that draws it.
class GlyphPricer
{
public:
    // Colour glyphs cost colorWeight times their price (see kPaneColorGlyphWeight).
    explicit GlyphPricer(const QFont& font, qint64 colorWeight = 1)
        : m_colorWeight(colorWeight)
    {
        setFont(font);
    }

    void setFont(const QFont& font)
    {
        const QString key = fontKey(font);
        m_font = int(m_fonts.indexOf(key));
        if (m_font < 0) {
            m_font = int(m_fonts.size());
            m_fonts.append(key);
            m_colors.emplace_back(font);
        }
    }

    // Adds c; the cost so far.
    qint64 add(char32_t c)
    {
        if (isMark(c)) {
            // Each mark of a cluster costs more than the one before it.
            m_cost += kCostMark + qMin<qint64>(++m_marks, kMaxMarkRunCost);
            return m_cost;
        }
        m_marks = 0;
        const bool color = m_colors[size_t(m_font)].drawnInColor(c, m_lookups);
        if (color || c > 0xFFFF || isLargeScript(c)) {
            const qsizetype known = m_seen.size();
            m_seen.insert((quint64(m_font) << 32) | c);
            const bool fresh = m_seen.size() > known;
            if (color)
                m_cost += (kCostColorGlyph + (fresh ? kCostNewColorGlyph : 0)) * m_colorWeight;
            else
                m_cost += fresh ? kCostNewLargeGlyph : kCostLargeGlyphRepeat;
        } else {
            m_cost += kCostPlain;
        }
        const int kind = runKind(c, m_strong);
        if (kind != 0) {
            if (m_run != 0 && kind != m_run)
                m_cost += kCostNewRun;
            m_run = kind;
            if (kind != 2)
                m_strong = kind;
        }
        return m_cost;
    }

private:
    QStringList m_fonts;
    std::vector<ColorGlyphs> m_colors;
    int m_font = 0;
    QSet<quint64> m_seen;
    qint64 m_cost = 0;
    qint64 m_marks = 0;
    int m_run = 0;
    int m_strong = 0;
    int m_lookups = 0;
    qint64 m_colorWeight = 1;
};

qsizetype codePointsBetween(QStringView text, qsizetype from, qsizetype to, qsizetype most)
{
    qsizetype count = 0;
    for (qsizetype i = from; i < to && count <= most; ++count)
        i += codePointAt(text, i).second;
    return count;
}

// Where a head of text that must end at or before cut (a code point boundary) ends: at the
// grapheme boundary before it, inside a grapheme only when that one is longer than any real
// one (and then not right after a joiner); never empty.
qsizetype headEnd(QStringView text, qsizetype cut)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    graphemes.setPosition(cut);
    if (cut > 0 && graphemes.isAtBoundary())
        return cut;
    const qsizetype start = cut > 0 ? graphemes.toPreviousBoundary() : 0;
    graphemes.setPosition(cut);
    qsizetype end = graphemes.toNextBoundary();
    if (end < 0)
        end = text.size();
    if (codePointsBetween(text, start, end, kMaxGraphemeCodePoints) > kMaxGraphemeCodePoints) {
        qsizetype inside = qMax(cut, start + codePointAt(text, start).second);
        if (inside > start + 1 && text[inside - 1] == QChar(0x200D))
            --inside;
        return inside;
    }
    return start > 0 ? start : end;
}

// Whether laying out and drawing the text of doc costs at most budget, each character priced in
// the font its format gives it.
bool documentWithinBudget(const QTextDocument& doc, qint64 budget, qint64 colorWeight)
{
    const QFont base = doc.defaultFont();
    GlyphPricer pricer(base, colorWeight);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            pricer.setFont(fragment.charFormat().font().resolve(base));
            const QString text = fragment.text();
            for (qsizetype i = 0; i < text.size();) {
                const auto [c, units] = codePointAt(text, i);
                if (pricer.add(c) > budget)
                    return false;
                i += units;
            }
        }
        if (pricer.add(U'\n') > budget)
            return false;
    }
    return true;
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

PaneHead paneHead(const QString& text, bool is_html, InlineImages* images)
{
    // Plain text whole: the pane lays out a bounded part of it at a time, and every line of it
    // can be reached.
    if (!is_html)
        return {text, false};
    const QString head = textHead(text, is_html, kHeadExLines, kHeadExLineChars);
    if (tagsBounded(head)) {
        ContainedDocument doc;
        doc.setHtml(head);
        if (documentBounded(doc)
            && documentWithinBudget(doc, kPaneLayoutBudget, kPaneColorGlyphWeight)) {
            bool pending = false;
            const QString shown = containedHtml(doc, head, images, &pending);
            return {shown, true, pending};
        }
    }
    // Too costly to lay out as it is: its text, shown as plain text is.
    // Tables leave runs of empty lines behind: one is enough.
    static const QRegularExpression emptyLines(QStringLiteral("\\n\\s*\\n"));
    const QString flat = withBoundedMarks(convertHtml2Plain(head))
                             .trimmed()
                             .replace(emptyLines, QStringLiteral("\n\n"));
    return {flat, false};
}

QString getTextHeadEx(const QString& text, bool is_html)
{
    const PaneHead head = paneHead(text, is_html);
    if (head.rich || !is_html)
        return head.text;
    // As rich text that keeps every space and line.
    return QStringLiteral("<html><body style=\"white-space:pre-wrap\">") + head.text.toHtmlEscaped()
        + TextUtils::kHtmlEnd;
}

bool drawsColorBitmapGlyphs(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return false;
    const QMutexLocker locker(&colorLock());
    return takesColorGlyph(text, font);
}

qsizetype layoutBoundedLength(QStringView text, qint64 budget, qint64 colorWeight)
{
    GlyphPricer pricer(QGuiApplication::font(), colorWeight);
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        if (pricer.add(c) > budget)
            return headEnd(text, i);
        i += units;
    }
    return text.size();
}

QString layoutBoundedHead(const QString& text, qint64 budget)
{
    const qsizetype length = layoutBoundedLength(text, budget);
    if (length >= text.size())
        return text;
    return text.left(length) + QChar(0x2026);
}

} // namespace Content
