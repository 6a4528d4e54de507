/*
 * Checks the TextUtils helpers: colour notations and parsing, cutting text by characters, URL
 * lists turned into text, path, web address and mail detection, rich-text detection, and key and
 * shortcut names. Most checks come in pairs, where a _data slot adds named rows and the slot of
 * the same name reads them with QFETCH and compares one call per row. initTestCase writes a real
 * PNG into a temporary directory so that path rows can point to an existing file, and m_js
 * evaluates the JavaScript event rows.
 */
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
    // QtTest calls initTestCase before any test function, whatever the declaration order, so the
    // files exist before filePath_data reads m_png.
    void initTestCase();

    void colorTexts_data();
    void colorTexts();
    void colorFromText_data();
    void colorFromText();

    void plainToHtml();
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
    // The temporary directory lives as long as the test object, so the files written into it stay
    // for every test function.
    QTemporaryDir m_dir;
    QString m_png;
    QString m_text;
    // Evaluates each event row into a QJSValue. The engine outlives the values it returns within
    // sequenceFromEvent.
    QJSEngine m_js;
};

void TstTextUtils::initTestCase()
{
    // Without a valid directory the later file paths would point nowhere, so the run stops here.
    QVERIFY(m_dir.isValid());
    m_png = m_dir.filePath(QStringLiteral("pixel.png"));
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The format comes from the .png suffix. A failed save would leave the file rows without an
    // existing file.
    QVERIFY(image.save(m_png));
    m_text = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile f(m_text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file closes and flushes when f goes out of scope at the end of the function.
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

    // Percentages are truncated, not rounded. For example, grey's key of 1 - 128/255 = 0.498 shows
    // as 49%.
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
    // A hue of 180 of 360 degrees shows 50%. The value 00ffff carries two keywords, and the row
    // expects "cyan".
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
    // A default-constructed, invalid colour gets an empty name.
    QCOMPARE(getName(QColor()), QString());
}

void TstTextUtils::colorFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");

    QTest::newRow("short hex") << "#fff" << QColor(255, 255, 255);
    QTest::newRow("long hex") << "#00ff7f" << QColor(0, 255, 127);
    QTest::newRow("keyword") << "red" << QColor(255, 0, 0);
    // Blanks inside the text are dropped before the keyword is looked up, so "  r e d " reads as
    // red.
    QTest::newRow("keyword with blanks") << "  r e d " << QColor(255, 0, 0);
    QTest::newRow("long keyword") << "lightgoldenrodyellow" << QColor(250, 250, 210);
    QTest::newRow("rgb short") << "rgb(1,2,3)" << QColor(1, 2, 3);
    QTest::newRow("rgb two digits") << "rgb(12,34,5)" << QColor(12, 34, 5);
    QTest::newRow("rgb with blanks") << "rgb( 10, 20, 30)" << QColor(10, 20, 30);
    QTest::newRow("rgb full") << "rgb(255,128,0)" << QColor(255, 128, 0);
    // 50% of 255 is 127.5, which comes out as 128.
    QTest::newRow("rgb percent") << "rgb(100%,0,50%)" << QColor(255, 0, 128);
    // An alpha of 0.5 scales the same way: 0.5 * 255 = 127.5, giving 128.
    QTest::newRow("rgba") << "rgba(255,0,0,0.5)" << QColor(255, 0, 0, 128);
    QTest::newRow("rgba opaque") << "rgba(1,2,3,1)" << QColor(1, 2, 3);
    QTest::newRow("rgba any char for the dot") << "rgba(1,2,3,0x5)" << QColor();
    QTest::newRow("channel over 255") << "rgb(256,0,0)" << QColor();
    // Function names are matched case-sensitively, so "RGB" is refused.
    QTest::newRow("upper-case function") << "RGB(1,2,3)" << QColor();
    QTest::newRow("word") << "hello" << QColor();
    QTest::newRow("empty") << "" << QColor();
    QTest::newRow("blanks only") << " \n\t " << QColor();
    // Forty letters followed by a keyword are refused, even though the text ends in a colour name.
    QTest::newRow("long text") << QString(40, QLatin1Char('a')) + "red" << QColor();
}

void TstTextUtils::colorFromText()
{
    QFETCH(QString, text);
    QFETCH(QColor, color);
    const QColor got = getColorFromText(text);
    // Validity is compared first, so rows expecting an invalid colour never compare the rgba of
    // invalid colours. isColor must agree with the parser on every row.
    QCOMPARE(got.isValid(), color.isValid());
    QCOMPARE(isColor(text), color.isValid());
    // rgba() includes alpha, so the translucent rows are checked in full.
    if (color.isValid())
        QCOMPARE(got.rgba(), color.rgba());
}

// The expected output keeps '<' and '&' verbatim, inside a fixed html and body wrapper.
void TstTextUtils::plainToHtml()
{
    // Plain text goes in unescaped.
    QCOMPARE(convertPlain2Html(QStringLiteral("a<b & c")),
             QStringLiteral("<html><body>a<b & c</body></html>"));
}

void TstTextUtils::leftChars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("left");
    // U+1F600 takes two UTF-16 units, so "ab" plus the emoji is 4 units long.
    const QString emoji = QStringLiteral("\U0001F600");
    // Cutting at 3 would split the surrogate pair, so the result falls back to 2 units.
    QTest::newRow("through an emoji") << "ab" + emoji << 3 << "ab";
    QTest::newRow("after an emoji") << "ab" + emoji << 4 << "ab" + emoji;
    QTest::newRow("before an emoji") << "ab" + emoji << 2 << "ab";
    QTest::newRow("longer than the text") << "ab" + emoji << 10 << "ab" + emoji;
    QTest::newRow("none") << "ab" << 0 << "";
    // A high surrogate with no low surrogate after it counts as one unit and is cut like any
    // other.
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
    // A file URL becomes a local path with %20 decoded to a blank.
    QCOMPARE(decodeLocalFileUrl(QUrl(QStringLiteral("file:///tmp/a%20b/c.txt"))),
             QStringLiteral("/tmp/a b/c.txt"));
    // Other schemes are decoded in full as well, including UTF-8 escapes such as %C3%A9.
    QCOMPARE(decodeLocalFileUrl(QUrl(QStringLiteral("https://example.com/a%20b?q=%C3%A9"))),
             QStringLiteral("https://example.com/a b?q=é"));
}

void TstTextUtils::urlsAsText_data()
{
    QTest::addColumn<QVariant>("urls");
    QTest::addColumn<QString>("text");
    // In the file URL, %2541 is an escaped percent sign followed by 41, so the path text shows
    // "%41". The web URL keeps its escapes in the expected text.
    const QList<QUrl> urls {QUrl(QStringLiteral("file:///tmp/a%20b/%C3%BC%2541.txt")),
                            QUrl(QStringLiteral("https://example.com/x%20y?q=%25&r=%C3%A9")),
                            QUrl(QStringLiteral("mailto:someone@example.org"))};
    const QString text
        = QStringLiteral("/tmp/a b/\u00fc%41.txt\nhttps://example.com/x%20y?q=%25&r=%C3%A9\n"
                         "mailto:someone@example.org");
    QTest::newRow("url list") << QVariant::fromValue(urls) << text;
    // Static, so the engine outlives the QJSValue stored in the row, which is read after this
    // function returns.
    static QJSEngine js;
    // An array converted by the engine arrives as a QJSValue inside the variant, and must give the
    // same text as a QList<QUrl>.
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
    QTest::addColumn<QString>("path");

    // Whether it is there is the probe's to say, off the GUI thread.
    QTest::newRow("file") << m_png << m_png;
    // Blanks and line breaks around the path are trimmed.
    QTest::newRow("padded") << "  " + m_png + " \n" << m_png;
    // Inner runs of blanks and line breaks collapse to one blank. The path is not checked for
    // existence here.
    QTest::newRow("inner blanks collapsed") << "/tmp/a \n  b"
                                            << "/tmp/a b";
    QTest::newRow("empty") << ""
                           << "";
    // An existing path longer than the limit.
    QString deep = m_dir.path();
    // Each "/." keeps the path naming the same directory while adding two characters. The loop
    // stops once the length reaches at least 258, past the 256 limit.
    while (deep.size() <= 257)
        deep += QStringLiteral("/.");
    // The path still exists, so an empty result can only come from its length.
    QVERIFY(QFileInfo::exists(deep));
    QTest::newRow("over 256 characters") << deep << "";
}

void TstTextUtils::filePath()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    QCOMPARE(filePathOf(text), path);
}

void TstTextUtils::webAndEmail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("web");
    QTest::addColumn<bool>("email");

    QTest::newRow("https") << "https://example.com/a?b=c" << true << false;
    QTest::newRow("padded") << "  ftp://host/file \n" << true << false;
    // Text before the scheme is accepted, as long as the whole text is one token containing "://".
    QTest::newRow("scheme inside a word") << "see:xyz://anything" << true << false;
    // A blank inside the trimmed text makes it neither a web address nor a mail address.
    QTest::newRow("address and a word") << "https://example.com more" << false << false;
    QTest::newRow("line break") << "https://a.b\nhttps://c.d" << false << false;
    QTest::newRow("no scheme") << "www.example.com" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("mail") << "first.last+tag@ex-ample.co.uk" << false << true;
    QTest::newRow("padded mail") << " a_b@c.d \n" << false << true;
    // The domain part needs at least one dot.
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
    // A '<' that opens no tag leaves the text plain.
    QVERIFY(!isRichText(QStringLiteral("plain text, 1 < 2")));
    QVERIFY(!isRichText(QString()));
}

void TstTextUtils::portableKeyText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");

    // The expected names are Qt's portable forms, for example Key_Delete gives "Del".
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
        // The parentheses make evaluate read the braces as an object literal instead of a block.
        return QStringLiteral("({key: %1, modifiers: %2, text: \"\"})").arg(key).arg(modifiers);
    };
    QTest::newRow("ctrl shift a") << event(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier)
                                  << "Ctrl+Shift+A";
    // Modifiers come out in the order Ctrl, Alt, Shift, Meta, whatever the order of the flags.
    QTest::newRow("all modifiers in order") << event(
        Qt::Key_F2, Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)
                                            << "Ctrl+Alt+Shift+Meta+F2";
    // A modifier key pressed alone is named twice, once as a modifier and once as the key.
    QTest::newRow("control alone") << event(Qt::Key_Control, Qt::ControlModifier) << "Ctrl+Ctrl";
    QTest::newRow("plain key") << event(Qt::Key_Escape, 0) << "Esc";
    // The keypad flag adds nothing to the sequence.
    QTest::newRow("keypad bit ignored") << event(Qt::Key_1, Qt::KeypadModifier) << "1";
    // Values that are not objects, and objects missing key or modifiers, give an empty sequence.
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
    // An error here would mean the row's script is malformed, not that the conversion failed.
    QVERIFY(!value.isError());
    QCOMPARE(getSequenceFromEvent(value), sequence);
}

void TstTextUtils::normalizedKeySequence_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("letter") << "P"
                            << "P";
    // Surrounding blanks are trimmed.
    QTest::newRow("spaces") << "  Ctrl+F "
                            << "Ctrl+F";
    // Modifiers are reordered to Ctrl before Shift.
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
    // One unknown key name empties the whole sequence.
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

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstTextUtils)
#include "tst_textutils.moc"
