#include "textutils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QtTest>

using namespace TextUtils;

class TstTextUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void urlsAsText_data();
    void urlsAsText();
    void initTestCase();

    void colorTexts_data();
    void colorTexts();
    void colorFromText_data();
    void colorFromText();

    void htmlConversion();
    void textHead_data();
    void textHead();
    void richTextLayoutBound_data();
    void richTextLayoutBound();
    void costlyHtmlText_data();
    void costlyHtmlText();
    void leftChars_data();
    void leftChars();

    void localFileUrls();
    void filePath_data();
    void filePath();
    void webAndEmail_data();
    void webAndEmail();
    void richText();

    void portableKeyText_data();
    void portableKeyText();
    void sequenceFromEvent_data();
    void sequenceFromEvent();
    void normalizedKeySequence_data();
    void normalizedKeySequence();

private:
    QTemporaryDir m_dir;
    QString m_png;
    QString m_text;
    QJSEngine m_js;
};

void TstTextUtils::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_png = m_dir.filePath(QStringLiteral("pixel.png"));
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QVERIFY(image.save(m_png));
    m_text = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile f(m_text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not an image\n");
}

void TstTextUtils::colorTexts_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("rgb");
    QTest::addColumn<QString>("hsv");
    QTest::addColumn<QString>("hsl");
    QTest::addColumn<QString>("cmyk");
    QTest::addColumn<QString>("name");

    QTest::newRow("red") << QColor(255, 0, 0) << "#ff0000"
                         << "rgb( 255, 0, 0)"
                         << "hsv( 0%, 100%, 100%)"
                         << "hsl( 0%, 100%, 50%)"
                         << "cmyk( 0%, 100%, 100%, 0%)"
                         << "red";
    // A grey has no hue (Qt says -1): it shows 0. "gray" and "grey" share the value.
    QTest::newRow("grey") << QColor(128, 128, 128) << "#808080"
                          << "rgb( 128, 128, 128)"
                          << "hsv( 0%, 0%, 50%)"
                          << "hsl( 0%, 0%, 50%)"
                          << "cmyk( 0%, 0%, 0%, 49%)"
                          << "grey";
    // The hue is a share of the full circle (210 degrees), truncated.
    QTest::newRow("azure-ish") << QColor(0, 128, 255) << "#0080ff"
                               << "rgb( 0, 128, 255)"
                               << "hsv( 58%, 100%, 100%)"
                               << "hsl( 58%, 100%, 50%)"
                               << "cmyk( 100%, 49%, 0%, 0%)"
                               << "";
    QTest::newRow("equal names take the last") << QColor(0, 255, 255) << "#00ffff"
                                               << "rgb( 0, 255, 255)"
                                               << "hsv( 50%, 100%, 100%)"
                                               << "hsl( 50%, 100%, 50%)"
                                               << "cmyk( 100%, 0%, 0%, 0%)"
                                               << "cyan";
    // Alpha is left out of every notation, and a translucent colour has no name.
    QTest::newRow("translucent") << QColor(255, 0, 0, 128) << "#ff0000"
                                 << "rgb( 255, 0, 0)"
                                 << "hsv( 0%, 100%, 100%)"
                                 << "hsl( 0%, 100%, 50%)"
                                 << "cmyk( 0%, 100%, 100%, 0%)"
                                 << "";
}

void TstTextUtils::colorTexts()
{
    QFETCH(QColor, color);
    QFETCH(QString, hex);
    QFETCH(QString, rgb);
    QFETCH(QString, hsv);
    QFETCH(QString, hsl);
    QFETCH(QString, cmyk);
    QFETCH(QString, name);
    QCOMPARE(getHex(color), hex);
    QCOMPARE(getRGB(color), rgb);
    QCOMPARE(getHSV(color), hsv);
    QCOMPARE(getHSL(color), hsl);
    QCOMPARE(getCMYK(color), cmyk);
    QCOMPARE(getName(color), name);
    QCOMPARE(getName(QColor()), QString());
}

void TstTextUtils::colorFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");

    QTest::newRow("short hex") << "#fff" << QColor(255, 255, 255);
    QTest::newRow("long hex") << "#00ff7f" << QColor(0, 255, 127);
    QTest::newRow("keyword") << "red" << QColor(255, 0, 0);
    QTest::newRow("keyword with blanks") << "  r e d " << QColor(255, 0, 0);
    QTest::newRow("long keyword") << "lightgoldenrodyellow" << QColor(250, 250, 210);
    QTest::newRow("rgb short") << "rgb(1,2,3)" << QColor(1, 2, 3);
    QTest::newRow("rgb two digits") << "rgb(12,34,5)" << QColor(12, 34, 5);
    QTest::newRow("rgb with blanks") << "rgb( 10, 20, 30)" << QColor(10, 20, 30);
    QTest::newRow("rgb full") << "rgb(255,128,0)" << QColor(255, 128, 0);
    QTest::newRow("rgb percent") << "rgb(100%,0,50%)" << QColor(255, 0, 128);
    QTest::newRow("rgba") << "rgba(255,0,0,0.5)" << QColor(255, 0, 0, 128);
    QTest::newRow("rgba opaque") << "rgba(1,2,3,1)" << QColor(1, 2, 3);
    QTest::newRow("rgba any char for the dot") << "rgba(1,2,3,0x5)" << QColor();
    QTest::newRow("channel over 255") << "rgb(256,0,0)" << QColor();
    QTest::newRow("upper-case function") << "RGB(1,2,3)" << QColor();
    QTest::newRow("word") << "hello" << QColor();
    QTest::newRow("empty") << "" << QColor();
    QTest::newRow("blanks only") << " \n\t " << QColor();
    QTest::newRow("long text") << QString(40, QLatin1Char('a')) + "red" << QColor();
}

void TstTextUtils::colorFromText()
{
    QFETCH(QString, text);
    QFETCH(QColor, color);
    const QColor got = getColorFromText(text);
    QCOMPARE(got.isValid(), color.isValid());
    QCOMPARE(isColor(text), color.isValid());
    if (color.isValid())
        QCOMPARE(got.rgba(), color.rgba());
}

void TstTextUtils::htmlConversion()
{
    QCOMPARE(convertHtml2Plain(QStringLiteral("<p>a<b>b</b></p><p>c &lt;d&gt;</p>")),
             QStringLiteral("ab\nc <d>"));
    QCOMPARE(convertHtml2Plain(QString()), QString());
    // Plain text goes in unescaped.
    QCOMPARE(convertPlain2Html(QStringLiteral("a<b & c")),
             QStringLiteral("<html><body>a<b & c</body></html>"));
}

void TstTextUtils::textHead_data()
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
    auto joinedWithBreaks = [](const QStringList& parts) { return parts.join('\n') + '\n'; };

    const QString longLine(2000, QLatin1Char('x'));
    QTest::newRow("one long line") << longLine << false << false << longLine.left(1024);
    QTest::newRow("one long line ex") << longLine << false << true << longLine;
    QTest::newRow("short text") << "abc" << false << false << "abc";
    QTest::newRow("two lines get a final break") << "a\nb" << false << false << "a\nb\n";
    QTest::newRow("empty lines kept") << "a\n\nb\n" << false << false << "a\n\nb\n\n";
    QTest::newRow("ten lines") << lines(10, "line").join('\n') << false << false
                               << joinedWithBreaks(lines(8, "line"));
    QTest::newRow("forty lines ex")
        << lines(40, "l").join('\n') << false << true << joinedWithBreaks(lines(32, "l"));
    const QString wide(5000, QLatin1Char('w'));
    QTest::newRow("lines are not cut")
        << "short\n" + wide << false << false << "short\n" + wide + "\n";
    // The break beyond the first 8 x 128 characters is never looked at.
    QTest::newRow("break beyond the head")
        << longLine + "\nrest" << false << false << longLine.left(1024);

    const QStringList pres = lines(10, "<pre style=\"margin:0\">p");
    const QString html = "<html><body>\n" + pres.join('\n') + "\n</body></html>";
    QTest::newRow("html stops at the 8th pre")
        << html << true << false
        << "<html><body>\n" + joinedWithBreaks(pres.mid(0, 8)) + "</body></html>";
    QTest::newRow("html with fewer pres") << html << true << true << html + "\n</body></html>";
    QTest::newRow("html without pre") << "<b>x</b>" << true << false << "<b>x</b>\n</body></html>";
}

void TstTextUtils::textHead()
{
    QFETCH(QString, text);
    QFETCH(bool, isHtml);
    QFETCH(bool, extended);
    QFETCH(QString, head);
    QCOMPARE(extended ? getTextHeadEx(text, isHtml) : getTextHead(text, isHtml), head);
}

namespace {

QString nested(const QString& open, const QString& close, int depth, const QString& inner)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

} // namespace

// The preview gets HTML only when Qt lays it out quickly; otherwise the text of it.
void TstTextUtils::richTextLayoutBound_data()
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
    QTest::newRow("tables 8 deep") << nested(table, tableEnd, 8, "x") << true << QString();
    QTest::newRow("tables 20 deep") << nested(table, tableEnd, 20, "x") << false << "x";
    QTest::newRow("tables 9 deep, upper case")
        << nested("<TABLE><TR><TD>", "</TD></TR></TABLE>", 9, "deep") << false << "deep";
    QTest::newRow("tables in a comment")
        << "<!--" + nested(table, tableEnd, 20, "") + "-->ok" << true << QString();
    QTest::newRow("lists 60 deep")
        << nested("<ul><li>", "</li></ul>", 60, "x") << true << QString();
    QTest::newRow("quotes 60 deep")
        << nested("<blockquote>", "</blockquote>", 60, "x") << true << QString();
    QTest::newRow("colspan 100") << "<table><tr><td colspan=100>x</td></tr></table>" << true
                                 << QString();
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
    QTest::newRow("colspan written with entities")
        << rows(50, "<tr><td c&#111;lspan = \"&#54;5535\" >x</td></tr>") << false << "x";
    QTest::newRow("colspan in a quoted value is no span")
        << rows(50, "<tr><td title=\"colspan=65535\">x</td></tr>") << true << QString();
    QTest::newRow("a wide row under many empty rows") << "<table><tr>"
            + QString("<td>c").repeated(400) + QString("<tr>").repeated(400)
            + "</table>" << false << "c";
    QTest::newRow("cells spanning rows push later rows right")
        << rows(100, "<tr><td rowspan=1000000>r</td></tr>") << false << "r";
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
    QTest::newRow("many large margins") << paragraphs(17, "margin-top:980000px") << false << "p";
    QTest::newRow("margins in em") << paragraphs(2, "margin-top:1000000em") << false << "p";
    QTest::newRow("wide left margins") << paragraphs(2, "margin-left:10000000px") << false << "p";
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
    QString sizes;
    for (int size = 1; size <= 300; ++size)
        sizes += QString("<span style=\"font-size:%1px\">s</span>").arg(size);
    QTest::newRow("300 font sizes") << sizes << false << "sss";
    sizes.clear();
    for (int size = 10; size < 110; ++size)
        sizes += QString("<span style=\"font-size:%1px\">s</span>").arg(size);
    QTest::newRow("100 font sizes") << sizes << false << "sss";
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
    QTest::newRow("lists 2400 deep") << nested("<ul><li>", "</li></ul>", 2400, "x") << false << "x";
    QTest::newRow("quotes 780 deep")
        << nested("<blockquote>", "</blockquote>", 780, "x") << false << "x";
    QTest::newRow("divs 300 deep") << nested("<div>", "</div>", 300, "x") << false << "x";
    QTest::newRow("a list of 600 items")
        << "<ul>" + QString("<li>i").repeated(600) + "</ul>" << false << "i";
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
    QTest::newRow("paragraphs not closed") << QString("<p>para").repeated(600) << true << QString();
}

void TstTextUtils::richTextLayoutBound()
{
    QFETCH(QString, html);
    QFETCH(bool, formatted);
    QFETCH(QString, text);
    const QString shown = getTextHeadEx(html, true);
    if (formatted) {
        QCOMPARE(shown, html + "\n</body></html>");
        return;
    }
    QVERIFY2(!shown.contains("<table", Qt::CaseInsensitive), qPrintable(shown.left(200)));
    QVERIFY(shown.contains("white-space:pre-wrap"));
    QVERIFY2(convertHtml2Plain(shown).trimmed().startsWith(text), qPrintable(shown.left(200)));
    // Marks past the first 32 on a character are left out.
    QVERIFY(!shown.contains(QString(33, QChar(0x301))));
    // Plain text keeps its head limit.
    QVERIFY(shown.size() < 32 * 2048);
}

// HTML too costly for Qt still gives its text, and at once: what the capture stores as the
// summary and the details controls read.
void TstTextUtils::costlyHtmlText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("50 rows colspan 65535")
        << "<table>" + QString("<tr><td colspan=65535>cell</td></tr>").repeated(50) + "</table>"
        << QStringList(50, "cell").join('\n');
    QTest::newRow("text, entities, hidden parts, pre")
        << "<html><head><title>T</title><style>p{}</style></head><body><p>a &lt;b&gt;  "
           "&amp;&eacute;&#x1F600;&bogus; c</p><pre>x  y</pre><script>s()</script>"
           "<table><tr><td colspan=99999>d</td><td>e<br>f</td></tr></table></body></html>"
        << QString("a <b> &\u00e9\U0001F600&bogus; c\nx  y\nd\ne\nf");
    QTest::newRow("huge margins") << QString("<p style=\"margin-top:8400000px\">p</p>").repeated(2)
                                  << QString("p\np");
}

void TstTextUtils::costlyHtmlText()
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

void TstTextUtils::leftChars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("left");
    const QString emoji = QStringLiteral("\U0001F600");
    QTest::newRow("through an emoji") << "ab" + emoji << 3 << "ab";
    QTest::newRow("after an emoji") << "ab" + emoji << 4 << "ab" + emoji;
    QTest::newRow("before an emoji") << "ab" + emoji << 2 << "ab";
    QTest::newRow("longer than the text") << "ab" + emoji << 10 << "ab" + emoji;
    QTest::newRow("none") << "ab" << 0 << "";
    QTest::newRow("a lone high surrogate is cut as it is")
        << QString("a") + QChar(0xd83d) + "b" << 2 << QString("a") + QChar(0xd83d);
}

void TstTextUtils::leftChars()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, left);
    QCOMPARE(TextUtils::leftChars(text, n), left);
}

void TstTextUtils::localFileUrls()
{
    QCOMPARE(decodeLocalFileUrl(QUrl(QStringLiteral("file:///tmp/a%20b/c.txt"))),
             QStringLiteral("/tmp/a b/c.txt"));
    QCOMPARE(decodeLocalFileUrl(QUrl(QStringLiteral("https://example.com/a%20b?q=%C3%A9"))),
             QStringLiteral("https://example.com/a b?q=é"));

    QVERIFY(isUrlExists(QUrl::fromLocalFile(m_png)));
    QVERIFY(!isUrlExists(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing")))));
    QVERIFY(isUrlExists(QUrl(QStringLiteral("https://example.com/missing"))));
}

void TstTextUtils::urlsAsText_data()
{
    QTest::addColumn<QVariant>("urls");
    QTest::addColumn<QString>("text");
    const QList<QUrl> urls {QUrl(QStringLiteral("file:///tmp/a%20b/%C3%BC%2541.txt")),
                            QUrl(QStringLiteral("https://example.com/x%20y?q=%25&r=%C3%A9")),
                            QUrl(QStringLiteral("mailto:someone@example.org"))};
    const QString text
        = QStringLiteral("/tmp/a b/\u00fc%41.txt\nhttps://example.com/x%20y?q=%25&r=%C3%A9\n"
                         "mailto:someone@example.org");
    QTest::newRow("url list") << QVariant::fromValue(urls) << text;
    static QJSEngine js;
    QTest::newRow("qml var") << QVariant::fromValue(js.toScriptValue(urls)) << text;
    QTest::newRow("one file") << QVariant(QUrl::fromLocalFile(QStringLiteral("/tmp/x y")))
                              << QStringLiteral("/tmp/x y");
    QTest::newRow("nothing") << QVariant() << QString();
}

void TstTextUtils::urlsAsText()
{
    QFETCH(QVariant, urls);
    QFETCH(QString, text);
    QCOMPARE(TextUtils::urlsAsText(urls), text);
}

void TstTextUtils::filePath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isPath");

    QTest::newRow("file") << m_png << true;
    QTest::newRow("folder") << m_dir.path() << true;
    QTest::newRow("padded") << "  " + m_png + " \n" << true;
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing")) << false;
    QTest::newRow("empty") << "" << false;
    // An existing path longer than the limit.
    QString deep = m_dir.path();
    while (deep.size() <= 257)
        deep += QStringLiteral("/.");
    QVERIFY(QFileInfo::exists(deep));
    QTest::newRow("over 256 characters") << deep << false;
}

void TstTextUtils::filePath()
{
    QFETCH(QString, text);
    QFETCH(bool, isPath);
    QCOMPARE(isFilePath(text), isPath);
}

void TstTextUtils::webAndEmail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("web");
    QTest::addColumn<bool>("email");

    QTest::newRow("https") << "https://example.com/a?b=c" << true << false;
    QTest::newRow("padded") << "  ftp://host/file \n" << true << false;
    QTest::newRow("scheme inside a word") << "see:xyz://anything" << true << false;
    QTest::newRow("address and a word") << "https://example.com more" << false << false;
    QTest::newRow("line break") << "https://a.b\nhttps://c.d" << false << false;
    QTest::newRow("no scheme") << "www.example.com" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("mail") << "first.last+tag@ex-ample.co.uk" << false << true;
    QTest::newRow("padded mail") << " a_b@c.d \n" << false << true;
    QTest::newRow("mail without dot") << "a@localhost" << false << false;
    QTest::newRow("mail with blank") << "a b@c.d" << false << false;
    QTest::newRow("two ats") << "a@b@c.d" << false << false;
}

void TstTextUtils::webAndEmail()
{
    QFETCH(QString, text);
    QFETCH(bool, web);
    QFETCH(bool, email);
    QCOMPARE(isWebUrl(text), web);
    QCOMPARE(isEmailUrl(text), email);
}

void TstTextUtils::richText()
{
    QVERIFY(isRichText(QStringLiteral("<b>bold</b>")));
    QVERIFY(isRichText(QStringLiteral("<html><body>x</body></html>")));
    QVERIFY(!isRichText(QStringLiteral("plain text, 1 < 2")));
    QVERIFY(!isRichText(QString()));
}

void TstTextUtils::portableKeyText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("shift") << int(Qt::Key_Shift) << "Shift";
    QTest::newRow("control") << int(Qt::Key_Control) << "Ctrl";
    QTest::newRow("meta") << int(Qt::Key_Meta) << "Meta";
    QTest::newRow("alt") << int(Qt::Key_Alt) << "Alt";
    QTest::newRow("letter") << int(Qt::Key_A) << "A";
    QTest::newRow("function key") << int(Qt::Key_F5) << "F5";
    QTest::newRow("delete") << int(Qt::Key_Delete) << "Del";
    QTest::newRow("return") << int(Qt::Key_Return) << "Return";
}

void TstTextUtils::portableKeyText()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QCOMPARE(getPortableTextFromKey(key), text);
}

void TstTextUtils::sequenceFromEvent_data()
{
    // Events are written as JavaScript and evaluated in the test, like QML's KeyEvent objects.
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("sequence");

    const auto event = [](int key, int modifiers) {
        return QStringLiteral("({key: %1, modifiers: %2, text: \"\"})").arg(key).arg(modifiers);
    };
    QTest::newRow("ctrl shift a") << event(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier)
                                  << "Ctrl+Shift+A";
    QTest::newRow("all modifiers in order") << event(
        Qt::Key_F2, Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)
                                            << "Ctrl+Alt+Shift+Meta+F2";
    QTest::newRow("control alone") << event(Qt::Key_Control, Qt::ControlModifier) << "Ctrl+Ctrl";
    QTest::newRow("plain key") << event(Qt::Key_Escape, 0) << "Esc";
    QTest::newRow("keypad bit ignored") << event(Qt::Key_1, Qt::KeypadModifier) << "1";
    QTest::newRow("undefined") << "undefined"
                               << "";
    QTest::newRow("null") << "null"
                          << "";
    QTest::newRow("number") << "65"
                            << "";
    QTest::newRow("no modifiers") << "({key: 65})"
                                  << "";
    QTest::newRow("no key") << "({modifiers: 0})"
                            << "";
}

void TstTextUtils::sequenceFromEvent()
{
    QFETCH(QString, event);
    QFETCH(QString, sequence);
    const QJSValue value = m_js.evaluate(event);
    QVERIFY(!value.isError());
    QCOMPARE(getSequenceFromEvent(value), sequence);
}

void TstTextUtils::normalizedKeySequence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("letter") << "P"
                            << "P";
    QTest::newRow("spaces") << "  Ctrl+F "
                            << "Ctrl+F";
    QTest::newRow("modifier order") << "Shift+Ctrl+D"
                                    << "Ctrl+Shift+D";
    QTest::newRow("grave") << "Ctrl+`"
                           << "Ctrl+`";
    QTest::newRow("comma key") << "Ctrl+,"
                               << "Ctrl+,";
    QTest::newRow("delete") << "Del"
                            << "Del";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "   "
                           << "";
    QTest::newRow("unknown key") << "Ctrl+Nothing"
                                 << "";
    QTest::newRow("garbage") << "%%%garbage%%%"
                             << "";
}

void TstTextUtils::normalizedKeySequence()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(normalizeKeySequence(text), normalized);
}

QTEST_MAIN(TstTextUtils)
#include "tst_textutils.moc"
