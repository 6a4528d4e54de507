// What a view lays out of a content at once: ordinary text whole, text of costly glyphs (colour
// emoji, many distinct CJK characters, alternating directions) cut to a bounded head, never
// inside a character or an emoji sequence; HTML as Qt's rich text only where Qt lays it out
// quickly, else its text.
#include "content/contentcost.h"
#include "glyphshapes.h"
#include "qmlhelper.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBoundaryFinder>

using namespace Content;

namespace {

using GlyphShapes::run;
using GlyphShapes::ucs4;

// True when pos falls between two grapheme clusters by Qt's rules, so a cut there splits no
// surrogate pair, combining sequence or joined emoji.
bool atGraphemeBoundary(const QString& text, qsizetype pos)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(pos);
    return graphemes.isAtBoundary();
}

// One grapheme of eight UTF-16 units, three surrogate pairs joined by two zero-width joiners;
// hence the multiples of 8 in the family rows, and the 8 expected in firstGraphemeAlwaysShown.
const QString kFamily = QString::fromUtf8("👨‍👩‍👧");

// Resident size in kB from the Linux process status file: "VmRSS:   123456 kB" simplifies to
// single spaces, and its second field gives 123456. It returns 0 when the file or the line is
// missing, and the memory check then compares 0 with 0.
long residentKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.simplified().split(' ').value(1).toLong();
    }
    return 0;
}

// nested("<b>", "</b>", 2, "x") gives "<b><b>x</b></b>".
QString nested(const QString& open, const QString& close, int depth, const QString& inner)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

} // namespace

class TestContentCost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // minShown/maxShown: the head's length, in UTF-16 units, within the pane's first part.
    void paneHead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minShown");
        QTest::addColumn<int>("maxShown");
        // A sentence is 45 characters, so 223 copies make 10,035, cut to exactly 10,000 plain
        // units that must all be shown.
        const QString latin
            = QString("The quick brown fox jumps over the lazy dog. ").repeated(223);
        QTest::newRow("10,000 Latin characters: whole") << latin.left(10000) << 10000 << 10000;
        QTest::newRow("Greek, 10,000: whole") << run(U'\u03B1', 25).repeated(400) << 10000 << 10000;
        // The pane weighs colour glyphs double: about 50 of them.
        QTest::newRow("cyclone x4000: about 50") << ucs4(U'\U0001F300').repeated(4000) << 50 << 150;
        // The bounds count UTF-16 units, and each emoji above U+FFFF takes two of them, so about
        // 50 cyclones come to about 100 units.
        QTest::newRow("614 distinct emoji: about 50") << run(U'\U0001F300', 614) << 60 << 200;
        // 8 × 5 to 8 × 40 units: between 5 and 40 whole families.
        QTest::newRow("family x1000: whole families") << kFamily.repeated(1000) << 8 * 5 << 8 * 40;
        QTest::newRow("9,990 distinct CJK: a few hundred") << run(U'\u4E00', 9990) << 200 << 800;
        // Only 50 distinct characters, repeated, must show 3,000 to 5,000 units, far more than the
        // distinct run above: the price follows distinct glyphs, not length.
        QTest::newRow("CJK of 50 characters repeated: longer")
            << run(U'\u4E00', 50).repeated(100) << 3000 << 5000;
        // Each of the 5,000 steps adds a Hebrew letter (27 code points from U+05D0, in turn) and a
        // Latin one, so the direction flips at every one of the 10,000 units.
        QString mixed;
        for (int i = 0; i < 5000; ++i)
            mixed += QChar(0x05D0 + i % 27) + QString(QChar('a' + i % 26));
        QTest::newRow("Hebrew and Latin alternating: a few hundred") << mixed << 100 << 400;
        // Five Hebrew letters, then " word ": 11 units a step and 11,000 in all. The direction
        // flips once per word rather than once per letter, and a longer head is expected than in
        // the alternating row.
        QString words;
        for (int i = 0; i < 1000; ++i)
            words += QString(QChar(0x05D0 + i % 27)).repeated(5) + " word ";
        QTest::newRow("Hebrew and Latin words: longer") << words << 800 << 3000;
        // Priced by the font that draws each character: a colour emoji font draws these.
        QTest::newRow("check mark x10,000: about 50")
            << ucs4(U'\u2705').repeated(10000) << 25 << 75;
        // U+1F389 takes two units, so 50 to 150 units are 25 to 75 poppers; the check marks above
        // are single units, and their 25 to 75 count characters.
        QTest::newRow("party popper x5,000: about 50")
            << ucs4(U'\U0001F389').repeated(5000) << 50 << 150;
        QTest::newRow("letters with 12 marks each: shorter")
            << GlyphShapes::zalgo(1000, 12) << 200 << 2000;
        QTest::newRow("digits between Hebrew letters: a few hundred")
            << GlyphShapes::hebrewDigits(5000) << 100 << 400;
    }
    // Checks the first part's head against the row's bounds and a grapheme boundary. It then
    // doubles the budget (2, 4, 8 parts, and so on) and requires every head to be strictly longer
    // and still on a boundary, until one covers the whole text. A round that shows no more fails
    // at once, so the loop cannot spin.
    void paneHead()
    {
        QFETCH(QString, text);
        QFETCH(int, minShown);
        QFETCH(int, maxShown);
        const qsizetype shown = layoutBoundedLength(text, kPaneLayoutBudget, kPaneColorGlyphWeight);
        QVERIFY2(shown >= minShown && shown <= maxShown, qPrintable(QString::number(shown)));
        QVERIFY(atGraphemeBoundary(text, shown));
        // Each further part shows more, until all of it.
        qsizetype before = shown;
        for (int parts = 2; before < text.size(); parts *= 2) {
            const qsizetype more
                = layoutBoundedLength(text, parts * kPaneLayoutBudget, kPaneColorGlyphWeight);
            QVERIFY(more > before);
            QVERIFY(atGraphemeBoundary(text, more));
            before = more;
        }
    }

    // A row shows a short summary with a mark where it was cut; a short text stays as it is.
    void rowSummary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short text") << QString("a short line of text") << false;
        // 1,000 plain characters stay uncut, so a row is not cut for length alone.
        QTest::newRow("1,000 Latin characters") << QString(1000, QChar('x')) << false;
        QTest::newRow("cyclone x4000") << ucs4(U'\U0001F300').repeated(4000) << true;
        QTest::newRow("family x1000") << kFamily.repeated(1000) << true;
        QTest::newRow("9,990 distinct CJK") << run(U'\u4E00', 9990) << true;
        QTest::newRow("check mark x10,000") << ucs4(U'\u2705').repeated(10000) << true;
    }
    // An uncut row must equal its text. A cut row ends in U+2026; what precedes it must be a
    // non-empty prefix ending on a grapheme boundary, and at most 200 units long.
    void rowSummary()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        const QString shown = QmlHelper::Instance()->getTextHead(text, false);
        if (!cut) {
            QCOMPARE(shown, text);
            return;
        }
        QVERIFY(shown.endsWith(QChar(0x2026)));
        const QString head = shown.chopped(1);
        QVERIFY(!head.isEmpty());
        QVERIFY(text.startsWith(head));
        QVERIFY(atGraphemeBoundary(text, head.size()));
        QVERIFY2(head.size() <= 200, qPrintable(QString::number(head.size())));
    }

    // A grapheme longer than any real one (an emoji with thousands of skin tones, a chain of
    // thousands of joined emoji, a letter with thousands of marks) is cut inside, and what is
    // shown of it draws.
    void longGraphemesAreCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inks");
        QTest::newRow("thumb with 4,990 skin tones") << GlyphShapes::thumbWithTones(4990) << true;
        QTest::newRow("3,301 joined emoji") << GlyphShapes::joinedEmoji(3301) << true;
        // Marks stacked on one letter: only the bounds are checked, not ink.
        QTest::newRow("a letter with 9,999 marks") << "a" + QString(9999, QChar(0x301)) << false;
    }
    void longGraphemesAreCut()
    {
        QFETCH(QString, text);
        QFETCH(bool, inks);
        // The pane's head of one giant grapheme must be 1 to 400 units, so it is cut inside the
        // grapheme instead of being shown whole.
        const qsizetype pane = layoutBoundedLength(text, kPaneLayoutBudget, kPaneColorGlyphWeight);
        QVERIFY2(pane > 0 && pane <= 400, qPrintable(QString::number(pane)));
        // No code point is split at the cut. For "a" plus one surrogate pair, a pane of 2 would
        // leave the high half, text[1], last and fail; a pane of 3 passes.
        QVERIFY(!text[pane - 1].isHighSurrogate());
        const QString row = QmlHelper::Instance()->getTextHead(text, false);
        QVERIFY2(row.size() > 1 && row.size() <= 200, qPrintable(QString::number(row.size())));
        QVERIFY(row.endsWith(QChar(0x2026)));
        if (!inks)
            return;
        // Not an empty row: the head without its ellipsis leaves ink.
        QImage image(800, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setPen(Qt::black);
            painter.drawText(image.rect(), Qt::TextWrapAnywhere, row.chopped(1));
        }
        int ink = 0;
        // Every pixel that is not pure white counts, antialiased edges included; more than 100
        // rules out an empty drawing.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixel(x, y) != qRgb(255, 255, 255);
        QVERIFY2(ink > 100, qPrintable(QString::number(ink)));
    }

    // HTML has the same glyph budget as plain text, priced in the fonts its formats give: what
    // is over it shows as its text, a bounded part at a time.
    void htmlGlyphBudget_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("rich");
        // As plain text: what the pane shows, all of its text (a part at a time).
        QTest::addColumn<QString>("text");
        const QString party = GlyphShapes::party();
        const QString check = GlyphShapes::check();
        // Rows with an empty text column stay rich, so their text is never compared.
        QTest::newRow("a few emoji")
            << "<p>Done " + check + " and " + party + "</p>" << true << QString();
        QTest::newRow("a paragraph of CJK")
            << "<p style=\"font-family:serif\">" + run(U'\u4E00', 200) + "</p>" << true
            << QString();
        // The expected fallback is all 4,900 poppers, not a head: paneHead must return the whole
        // text when it is not rich.
        QTest::newRow("4,900 party poppers in one paragraph")
            << "<p>" + party.repeated(4900) + "</p>" << false << party.repeated(4900);
        QTest::newRow("9,900 check marks")
            << "<div>" + check.repeated(9900) + "</div>" << false << check.repeated(9900);
        QTest::newRow("a table of 150 rows of emoji")
            << GlyphShapes::emojiTable(150) << false
            << QStringList(150, party + party + "\n" + check + check).join('\n');
        // The text webChat(110) should yield: names user0 to user6, times 12:0 to 12:59, and four
        // emoji per line. chop drops the last break.
        QString chat;
        for (int i = 0; i < 110; ++i)
            chat += QString("user%1 12:%2 good morning ").arg(i % 7).arg(i % 60) + party + check
                + ucs4(U'\U0001F44D') + ucs4(U'\U0001F525') + "\n";
        chat.chop(1);
        QTest::newRow("a web chat of 110 lines with four emoji each")
            << GlyphShapes::webChat(110) << false << chat;
        // 31 spans of 300 give 9,300 distinct ideographs, expected as a single run.
        QTest::newRow("31 spans of distinct CJK in 15 font families")
            << GlyphShapes::cjkSpans(31, 300, 15) << false << run(U'\u4E00', 31 * 300);
    }
    void htmlGlyphBudget()
    {
        QFETCH(QString, html);
        QFETCH(bool, rich);
        QFETCH(QString, text);
        // The fallback is HTML with a "white-space:pre-wrap" style, so its absence marks formatted
        // output; paneHead must make the same choice.
        const QString shown = getTextHeadEx(html, true);
        QCOMPARE(!shown.contains("white-space:pre-wrap"), rich);
        const PaneHead head = Content::paneHead(html, true);
        QCOMPARE(head.rich, rich);
        if (!rich)
            QCOMPARE(head.text, text);
    }

    // A budget smaller than the first grapheme still shows it whole.
    void firstGraphemeAlwaysShown()
    {
        // A budget of 1 is below any price, yet the head is the first family whole, 8 units. The
        // two-argument call takes the default for the third argument.
        const QString text = kFamily.repeated(3);
        QCOMPARE(layoutBoundedLength(text, 1), kFamily.size());
        QCOMPARE(layoutBoundedLength(QString(), 1), 0);
    }

    // The answers kept of what each font draws in colour stay bounded however many font
    // families copied HTML names: each family of 2,000 characters adds about 25 kB otherwise.
    void colorGlyphAnswersStayBounded()
    {
        // Every family name is distinct, so every call can add answers for one more family.
        const auto priceFamilies = [](int from, int to) {
            for (int i = from; i < to; ++i) {
                // Private-use characters: asked of the emoji font, cheaply, each kept.
                (void)Content::paneHead(QString("<p style=\"font-family:'Family %1'\">").arg(i)
                                            + run(U'\uE000', 2000) + "</p>",
                                        true);
            }
        };
        // The first 100 families run before the baseline, so growth that happens only once falls
        // outside the measurement.
        priceFamilies(0, 100);
        const long before = residentKb();
        priceFamilies(100, 600);
        const long grown = residentKb() - before;
        // 500 more families at about 25 kB each would add some 12,500 kB if unbounded; the 4,096
        // kB limit sits far below that.
        QVERIFY2(grown < 4 * 1024, qPrintable(QString::number(grown) + " kB"));
    }

    void htmlConversion();
    void textHead_data();
    void textHead();
    void richTextLayoutBound_data();
    void richTextLayoutBound();
    void costlyHtmlText_data();
    void costlyHtmlText();
};

void TestContentCost::htmlConversion()
{
    // Inline tags vanish, each paragraph ends in one break with none after the last, and entities
    // decode. Empty input gives empty output.
    QCOMPARE(convertHtml2Plain(QStringLiteral("<p>a<b>b</b></p><p>c &lt;d&gt;</p>")),
             QStringLiteral("ab\nc <d>"));
    QCOMPARE(convertHtml2Plain(QString()), QString());
}

void TestContentCost::textHead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isHtml");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QString>("head");

    auto lines = [](int count, const QString& prefix) {
        QStringList parts;
        for (int i = 0; i < count; ++i)
            parts << prefix + QString::number(i);
        return parts;
    };
    // Every line is followed by a break: {"a", "b"} gives "a\nb\n".
    auto joinedWithBreaks = [](const QStringList& parts) { return parts.join('\n') + '\n'; };

    const QString longLine(2000, QLatin1Char('x'));
    // With no break in reach, the plain head is the first 1,024 characters; the extended head
    // keeps all 2,000.
    QTest::newRow("one long line") << longLine << false << false << longLine.left(1024);
    QTest::newRow("one long line ex") << longLine << false << true << longLine;
    QTest::newRow("short text") << "abc" << false << false << "abc";
    // A text with a break gains one final break; texts without one ("abc", the long line) do not.
    QTest::newRow("two lines get a final break") << "a\nb" << false << false << "a\nb\n";
    QTest::newRow("empty lines kept") << "a\n\nb\n" << false << false << "a\n\nb\n\n";
    // Ten lines give only the first eight, each with its break: the plain head keeps at most 8
    // lines.
    QTest::newRow("ten lines") << lines(10, "line").join('\n') << false << false
                               << joinedWithBreaks(lines(8, "line"));
    // The pane lays out a part of a text at a time, and shows more of it on demand.
    QTest::newRow("forty lines ex: whole")
        << lines(40, "l").join('\n') << false << true << lines(40, "l").join('\n');
    const QString longText = QString("word ").repeated(14000);
    QTest::newRow("70,000 characters ex: whole") << longText << false << true << longText;
    const QString wide(5000, QLatin1Char('w'));
    // The first break is at 5, inside the first 1,024 characters, so the 5,000-character line
    // after it stays whole and gets a final break.
    QTest::newRow("lines are not cut")
        << "short\n" + wide << false << false << "short\n" + wide + "\n";
    // The break beyond the first 8 x 128 characters is never looked at.
    QTest::newRow("break beyond the head")
        << longLine + "\nrest" << false << false << longLine.left(1024);

    // Ten unclosed pres, p0 to p9, each on its own line after the body tag.
    const QStringList pres = lines(10, "<pre style=\"margin:0\">p");
    const QString html = "<html><body>\n" + pres.join('\n') + "\n</body></html>";
    // The head keeps the first eight pre lines with their breaks, then closes body and html
    // itself.
    QTest::newRow("html stops at the 8th pre")
        << html << true << false
        << "<html><body>\n" + joinedWithBreaks(pres.mid(0, 8)) + "</body></html>";
    // The extended head keeps every line, then appends a break and the closing tags even though
    // the text already ends with them.
    QTest::newRow("html with fewer pres") << html << true << true << html + "\n</body></html>";
    QTest::newRow("html without pre") << "<b>x</b>" << true << false << "<b>x</b>\n</body></html>";
}

void TestContentCost::textHead()
{
    QFETCH(QString, text);
    QFETCH(bool, isHtml);
    QFETCH(bool, extended);
    QFETCH(QString, head);
    QCOMPARE(extended ? getTextHeadEx(text, isHtml) : getTextHead(text, isHtml), head);
}

// The preview gets HTML only when Qt lays it out quickly; otherwise the text of it.
void TestContentCost::richTextLayoutBound_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("formatted");
    QTest::addColumn<QString>("text"); // of the fallback
    const QString table = "<table><tr><td>";
    const QString tableEnd = "</td></tr></table>";
    QTest::newRow("ordinary") << "<h1>Title</h1><p><b>bold</b></p><ul><li>one</li><li>two</li>"
                                 "</ul><table border=1><tr><th>a</th><td colspan=2>b</td></tr>"
                                 "</table>"
                              << true << QString();
    // 8 nested tables stay formatted; 20 do not, and neither do 9 in upper case. The bound lies
    // between 8 and 9, and tag names match in any case.
    QTest::newRow("tables 8 deep") << nested(table, tableEnd, 8, "x") << true << QString();
    QTest::newRow("tables 20 deep") << nested(table, tableEnd, 20, "x") << false << "x";
    QTest::newRow("tables 9 deep, upper case")
        << nested("<TABLE><TR><TD>", "</TD></TR></TABLE>", 9, "deep") << false << "deep";
    // Tables inside a comment count for nothing.
    QTest::newRow("tables in a comment")
        << "<!--" + nested(table, tableEnd, 20, "") + "-->ok" << true << QString();
    QTest::newRow("lists 60 deep")
        << nested("<ul><li>", "</li></ul>", 60, "x") << true << QString();
    QTest::newRow("quotes 60 deep")
        << nested("<blockquote>", "</blockquote>", 60, "x") << true << QString();
    QTest::newRow("colspan 100") << "<table><tr><td colspan=100>x</td></tr></table>" << true
                                 << QString();
    // The fallback decodes &lt; to "<".
    QTest::newRow("colspan 100000")
        << "<table><tr><td colspan=\"100000\">a &lt; b</td></tr></table>" << false << "a < b";
    // Each within the bounds, together too costly: wide cells deep down.
    const QString wideDeep
        = nested(table, tableEnd, 5, "<table><tr><td colspan=100>x</td></tr></table>");
    QTest::newRow("two wide cells 6 deep") << wideDeep.repeated(2) << true << QString();
    QTest::newRow("three wide cells 6 deep") << wideDeep.repeated(3) << false << "x";
    // Qt builds each table as a grid of its rows by its widest row.
    const auto rows = [](int count, const QString& row) {
        return "<table>" + row.repeated(count) + "</table>";
    };
    QTest::newRow("50 rows colspan 65535")
        << rows(50, "<tr><td colspan=65535>x</td></tr>") << false << "x";
    QTest::newRow("150 rows colspan 99999")
        << rows(150, "<tr><td colspan=99999>x</td></tr>") << false << "x";
    // &#111; is "o" and &#54; is "6", so this spells colspan="65535", with spaces round the equals
    // sign; it must be priced like the plain row.
    QTest::newRow("colspan written with entities")
        << rows(50, "<tr><td c&#111;lspan = \"&#54;5535\" >x</td></tr>") << false << "x";
    // The same characters inside a quoted title value are no attribute and cost nothing.
    QTest::newRow("colspan in a quoted value is no span")
        << rows(50, "<tr><td title=\"colspan=65535\">x</td></tr>") << true << QString();
    // One row of 400 cells and 400 more rows make a grid of 401 × 400 = 160,400 cells, though only
    // 400 are written.
    QTest::newRow("a wide row under many empty rows") << "<table><tr>"
            + QString("<td>c").repeated(400) + QString("<tr>").repeated(400)
            + "</table>" << false << "c";
    QTest::newRow("cells spanning rows push later rows right")
        << rows(100, "<tr><td rowspan=1000000>r</td></tr>") << false << "r";
    // Twenty row spans in a single row stay formatted, unlike a hundred rows, each spanning down
    // over the rows after it.
    QTest::newRow("20 cells rowspan 1000000")
        << rows(1, QString("<td rowspan=1000000>r</td>").repeated(20)) << true << QString();
    QTest::newRow("rows of 8 cells")
        << rows(100, "<tr>" + QString("<td>c</td>").repeated(8) + "</tr>") << true << QString();

    // Styles past what Qt lays out and draws at once (its fixed-point numbers overflow past
    // about 33 million px), as CSS in any unit, in a style sheet or as attributes.
    const auto paragraphs = [](int count, const QString& style) {
        return QString("<p style=\"%1\">p</p>").arg(style).repeated(count);
    };
    QTest::newRow("huge top margins") << paragraphs(2, "margin-top:8400000px") << false << "p";
    QTest::newRow("huge bottom margins") << paragraphs(2, "margin-bottom:9e6px") << false << "p";
    // No margin here is as large as in the rows above, yet 17 × 980,000 = 16,660,000 px in sum
    // falls back too.
    QTest::newRow("many large margins") << paragraphs(17, "margin-top:980000px") << false << "p";
    QTest::newRow("margins in em") << paragraphs(2, "margin-top:1000000em") << false << "p";
    QTest::newRow("wide left margins") << paragraphs(2, "margin-left:10000000px") << false << "p";
    // 8.4e6 px is the 8,400,000 px of the first row, given in a style sheet.
    QTest::newRow("margins in a style sheet")
        << "<style>p { margin-top: 8.4e6px }</style>" + paragraphs(2, "") << false << "p";
    QTest::newRow("huge line heights") << paragraphs(200, "line-height:1000000px") << false << "p";
    QTest::newRow("huge proportional line heights")
        << paragraphs(20, "line-height:1000000%") << false << "p";
    QTest::newRow("huge text indent") << paragraphs(2, "text-indent:10000000px") << false << "p";
    QTest::newRow("huge block indent") << paragraphs(2, "-qt-block-indent:100000") << false << "p";
    QTest::newRow("huge word spacing")
        << "<p style=\"word-spacing:100000px\">" + QString("w ").repeated(100) + "</p>" << false
        << "w w";
    QTest::newRow("huge letter spacing")
        << "<p style=\"letter-spacing:100000px\">" + QString("abcd").repeated(50) + "</p>" << false
        << "abcd";
    QTest::newRow("huge font in px")
        << "<p style=\"font-size:10000px\">" + QString("ab ").repeated(50) + "</p>" << false
        << "ab";
    QTest::newRow("huge font in pt")
        << "<span style=\"font-size:5000pt\">ab</span>" << false << "ab";
    // One span for each size from 1 to 300 px; the 100 sizes from 10 to 109 px below fall back as
    // well.
    QString sizes;
    for (int size = 1; size <= 300; ++size)
        sizes += QString("<span style=\"font-size:%1px\">s</span>").arg(size);
    QTest::newRow("300 font sizes") << sizes << false << "sss";
    sizes.clear();
    for (int size = 10; size < 110; ++size)
        sizes += QString("<span style=\"font-size:%1px\">s</span>").arg(size);
    QTest::newRow("100 font sizes") << sizes << false << "sss";
    // 500 distinct ideographs at 96 px fall back, while 200 at a normal size stay formatted in
    // htmlGlyphBudget.
    QString cjk;
    for (int i = 0; i < 500; ++i)
        cjk += QChar(0x4e00 + i);
    QTest::newRow("many distinct characters in a large font")
        << "<p style=\"font-size:96px\">" + cjk + "</p>" << false << cjk.left(3);
    QString families;
    for (int family = 1; family <= 40; ++family)
        families += QString("<span style=\"font-family:Family%1\">f</span>").arg(family);
    QTest::newRow("40 font families") << families << false << "fff";
    QTest::newRow("huge table width") << "<table width=1000000000>"
            + QString("<tr>" + QString("<td>c</td>").repeated(8) + "</tr>").repeated(100)
            + "</table>" << false << "c";
    QTest::newRow("huge cell width")
        << "<table><tr><td width=100000000>c</td></tr></table>" << false << "c";
    QTest::newRow("huge cellpadding")
        << "<table cellpadding=1000000><tr><td>c</td></tr></table>" << false << "c";
    QTest::newRow("huge cell padding")
        << "<table><tr><td style=\"padding:1000000px\">c</td></tr></table>" << false << "c";
    QTest::newRow("huge rule") << "<p>r</p><hr width=100000000>" << false << "r";
    QTest::newRow("huge image") << "<p>i</p><img src=\"/nonexistent.png\" width=1000000 "
                                   "height=1000000>"
                                << false << "i";
    // The depth bounds differ by element: lists stay formatted at 100 deep but not at 2,400,
    // quotes at 120 but not at 780, and divs fall back at 300.
    QTest::newRow("lists 2400 deep") << nested("<ul><li>", "</li></ul>", 2400, "x") << false << "x";
    QTest::newRow("quotes 780 deep")
        << nested("<blockquote>", "</blockquote>", 780, "x") << false << "x";
    QTest::newRow("divs 300 deep") << nested("<div>", "</div>", 300, "x") << false << "x";
    // 600 unclosed items fall back; 500 closed ones in an ordered list stay formatted.
    QTest::newRow("a list of 600 items")
        << "<ul>" + QString("<li>i").repeated(600) + "</ul>" << false << "i";
    // Only "a" and its first 32 marks are expected at the start of the fallback.
    QTest::newRow("9999 combining marks on a character") << "<p>a" + QString(9999, QChar(0x301))
            + "</p>" << false << "a" + QString(32, QChar(0x301));

    // What browsers and office programs copy stays formatted.
    QTest::newRow("office program")
        << "<html><head><style>p.MsoNormal { margin: 0cm 0cm 8pt; line-height: 107%; "
           "font-size: 11pt; font-family: Calibri, sans-serif } h1 { margin-top: 24pt; "
           "font-size: 16pt }</style></head><body><h1>Title</h1><p class=MsoNormal "
           "style='text-indent:36pt'>Body <span style='font-size:72pt'>big</span></p>"
           "<p align=center><font size=7 face=Arial>seven</font></p><table width=600 border=1 "
           "cellpadding=5 cellspacing=0><tr><td width=300 style='padding:0cm 5.4pt'>a</td>"
           "<td width=300>b</td></tr></table><hr width=\"80%\"></body></html>"
        << true << QString();
    // This is the only row here with a data: URL, which sends it to the branch of
    // richTextLayoutBound that checks a rewritten document rather than an exact copy.
    QTest::newRow("browser")
        << "<meta charset='utf-8'><h2 style=\"margin: 0px 0px 16px; font-size: 2em; "
           "letter-spacing: -0.5px; line-height: 1.25\">Heading</h2><p style=\"color: "
           "rgb(31, 35, 40); font-family: -apple-system, 'Segoe UI', sans-serif; font-size: "
           "16px; letter-spacing: normal; word-spacing: 0px; text-indent: 0px; margin: 0px 0px "
           "16px; padding: 0px; line-height: 24px\">Text with <code>code</code>.</p>"
           "<img src=\"data:image/png;base64,iVBORw0KGgo=\" width=1200 height=600>"
        << true << QString();
    // Qt reads neither negative margins nor inches.
    QTest::newRow("negative margins")
        << paragraphs(2, "margin-top:-8400000px") << true << QString();
    QTest::newRow("margins in inches") << paragraphs(2, "margin-top:100000in") << true << QString();
    QTest::newRow("quotes 120 deep")
        << nested("<blockquote>", "</blockquote>", 120, "x") << true << QString();
    QTest::newRow("lists 100 deep")
        << nested("<ul><li>", "</li></ul>", 100, "x") << true << QString();
    QTest::newRow("a list of 500 items")
        << "<ol>" + QString("<li>i</li>").repeated(500) + "</ol>" << true << QString();
    // 600 unclosed paragraphs stay formatted, unlike 600 unclosed list items.
    QTest::newRow("paragraphs not closed") << QString("<p>para").repeated(600) << true << QString();
}

// Three outcomes are checked: formatted with an inline image, formatted as an exact copy, or the
// fallback, known by its pre-wrap marker.
void TestContentCost::richTextLayoutBound()
{
    QFETCH(QString, html);
    QFETCH(bool, formatted);
    QFETCH(QString, text);
    const QString shown = getTextHeadEx(html, true);
    // The base64 payload must be gone and the heading kept.
    if (formatted && html.contains("data:")) {
        // Written out again with its inline image as a placeholder.
        QVERIFY2(!shown.contains("white-space:pre-wrap"), qPrintable(shown.left(200)));
        QVERIFY(shown.contains("Heading"));
        QVERIFY(!shown.contains("iVBORw0KGgo="));
        return;
    }
    if (formatted) {
        // The same shape as the extended head of HTML in textHead: the input, a break, then the
        // closing tags.
        QCOMPARE(shown, html + "\n</body></html>");
        return;
    }
    // The check ignores case, so upper-case table tags must not leak into the fallback either.
    QVERIFY2(!shown.contains("<table", Qt::CaseInsensitive), qPrintable(shown.left(200)));
    QVERIFY(shown.contains("white-space:pre-wrap"));
    // Converted back to plain text and trimmed, the fallback must start with the row's text, such
    // as "a < b" or "deep".
    QVERIFY2(convertHtml2Plain(shown).trimmed().startsWith(text), qPrintable(shown.left(200)));
    // Marks past the first 32 on a character are left out.
    QVERIFY(!shown.contains(QString(33, QChar(0x301))));
    // Plain text keeps its head limit.
    QVERIFY(shown.size() < 32 * 2048);
}

// HTML too costly for Qt still gives its text, and at once: what the capture stores as the
// summary and the details controls read.
void TestContentCost::costlyHtmlText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("50 rows colspan 65535")
        << "<table>" + QString("<tr><td colspan=65535>cell</td></tr>").repeated(50) + "</table>"
        << QStringList(50, "cell").join('\n');
    // Title, style and script contents are dropped and &bogus; stays literal, while &#x1F600;
    // decodes to one emoji. The two spaces after &gt; fold to one, but the pre keeps "x  y", and
    // each cell and the br start a new line.
    QTest::newRow("text, entities, hidden parts, pre")
        << "<html><head><title>T</title><style>p{}</style></head><body><p>a &lt;b&gt;  "
           "&amp;&eacute;&#x1F600;&bogus; c</p><pre>x  y</pre><script>s()</script>"
           "<table><tr><td colspan=99999>d</td><td>e<br>f</td></tr></table></body></html>"
        << QString("a <b> &\u00e9\U0001F600&bogus; c\nx  y\nd\ne\nf");
    QTest::newRow("huge margins") << QString("<p style=\"margin-top:8400000px\">p</p>").repeated(2)
                                  << QString("p\np");
}

// The timer spans both the conversion and the head, so a freeze in either fails the row.
void TestContentCost::costlyHtmlText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(convertHtml2Plain(html), text);
    QVERIFY(getTextHeadEx(html, true).contains("white-space:pre-wrap"));
    // What the user would feel; frozen, it takes many seconds.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
}

QTEST_MAIN(TestContentCost)
#include "tst_contentcost.moc"
