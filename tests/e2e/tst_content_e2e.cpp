// Content no one here wrote, in the real Nestrel under Xvfb with openbox: HTML whose tables Qt
// would take minutes to build and lay out (deep nesting, huge spans), HTML naming a pipe as its
// image, a URL with a password, a text cut through an emoji, an owner that sends no data, and
// the window's keys while the details text has the focus.

#include "glyphshapes.h"
#include "mainwindowsession.h"
#include "svgshapes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Where screenshots go (looked at by the developer; not compared).
const QString kShotDir = QStringLiteral(NESTREL_SHOT_DIR);

void screenshot(const QString& name)
{
    QDir().mkpath(kShotDir);
    QProcess::execute("import", {"-window", "root", kShotDir + "/" + name + ".png"});
}

QByteArray clipboard(const QString& target)
{
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    xclip.waitForFinished(5000);
    return xclip.readAllStandardOutput();
}

// The window must answer within 1 s; the margin is for a loaded machine. A frozen window
// takes many seconds. How fast it shows and hides is measured by the benchmarks.
constexpr int kAnswerMs = 2500;

// Texts whose glyphs cost seconds to lay out and draw whole: at every show and selection the
// window took seconds to tens of seconds. Well above a loaded machine's noise, well below that.
constexpr int kGlyphsAnswerMs = 4000;

// The peak memory of a process, in kB.
long peakKb(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto match = QRegularExpression("VmHWM:\\s+(\\d+)").match(status.readAll());
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

QString nestedTables(int depth, const QString& inner)
{
    return QString("<table><tr><td>").repeated(depth) + inner
        + QString("</td></tr></table>").repeated(depth);
}

} // namespace

class TestContentE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<MainWindowSession> m_s;

    QString fifo() const { return m_env->root() + "/pipe"; }

    bool copy(const QStringList& formatsAndValues) { return m_s->copyFromSource(formatsAndValues); }

    // The hotkey, then the window shown and active within the bound; the newest item is in the
    // pane by then.
    bool showWithinBound()
    {
        const int focused = m_s->focusCount();
        QElapsedTimer timer;
        timer.start();
        m_s->key("ctrl+shift+c");
        if (!m_s->waitVisible(true, kAnswerMs * 4) || !m_s->waitActive(kAnswerMs * 4)) {
            qWarning() << "window" << m_s->windowId() << "active" << m_s->isActive();
            return false;
        }
        const qint64 took = timer.elapsed();
        if (took > kAnswerMs) {
            qWarning() << "shown after" << took << "ms";
            return false;
        }
        return m_s->waitFocus(focused);
    }
    bool hideByEscWithinBound()
    {
        QElapsedTimer timer;
        timer.start();
        m_s->key("Escape");
        const bool hidden = m_s->waitVisible(false, kAnswerMs * 4);
        if (!hidden || timer.elapsed() > kAnswerMs) {
            qWarning() << "hidden" << hidden << "after" << timer.elapsed() << "ms";
            return false;
        }
        return true;
    }
    void hide() { m_s->hideIfShown(20000); }

    // Shown by the hotkey and hidden by Esc, each within kAnswerMs of the key.
    bool showAndHidePromptly()
    {
        QElapsedTimer timer;
        pressAt("ctrl+shift+c", timer);
        if (!reachedPromptly(true, timer))
            return false;
        // Esc before then would find the window idle.
        if (!waitUntil([&] { return paneShowsText(); }, kAnswerMs * 4)) {
            qWarning() << "the pane never showed the text";
            return false;
        }
        pressAt("Escape", timer);
        return reachedPromptly(false, timer);
    }
    // A picture of the screen and where the shown window's pane is in it (its right half).
    bool paneShot(QImage& shot, QRect& pane) const
    {
        const QString file = m_env->root() + "/pane.png";
        QProcess::execute("import", {"-window", "root", file});
        shot = QImage(file);
        const QRect window = m_s->geometry();
        pane = QRect(window.x() + window.width() / 2 + 10, window.y() + window.height() / 10,
                     window.width() / 2 - 30, window.height() * 4 / 5);
        return !shot.isNull() && !window.isEmpty();
    }
    // The shown window has painted the pane on its right half: text on the pane's background.
    bool paneShowsText() const
    {
        QImage shot;
        QRect pane;
        if (!paneShot(shot, pane))
            return false;
        int paper = 0;
        int ink = 0;
        for (int y = pane.top(); y <= pane.bottom(); y += 2) {
            for (int x = pane.left(); x <= pane.right(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                const int sum = c.red() + c.green() + c.blue();
                paper += sum > 600;
                ink += sum < 250;
            }
        }
        return paper > pane.width() * pane.height() / 8 && ink >= 10;
    }
    // The key alone, without the session's pauses after it; timer starts with it.
    static void pressAt(const QString& key, QElapsedTimer& timer)
    {
        timer.start();
        MainWindowSession::tool("xdotool", {"key", key});
    }
    bool reachedPromptly(bool visible, const QElapsedTimer& since)
    {
        const bool reached = m_s->waitVisible(visible, kAnswerMs * 4);
        qInfo() << (visible ? "shown" : "hidden") << "after" << since.elapsed() << "ms";
        if (reached && since.elapsed() <= kAnswerMs)
            return true;
        qWarning() << "visible" << visible << "reached" << reached << "after" << since.elapsed()
                   << "ms";
        return false;
    }
    // The shown window has painted the pane on its right half: anything but its background,
    // colour glyphs included.
    bool paneShowsAnything() const
    {
        QImage shot;
        QRect pane;
        if (!paneShot(shot, pane))
            return false;
        const QColor paper = shot.pixelColor(pane.bottomRight());
        int marks = 0;
        for (int y = pane.top(); y <= pane.bottom(); y += 2) {
            for (int x = pane.left(); x <= pane.right(); x += 2) {
                const QColor c = shot.pixelColor(x, y);
                marks += qAbs(c.red() - paper.red()) + qAbs(c.green() - paper.green())
                        + qAbs(c.blue() - paper.blue())
                    > 120;
            }
        }
        return marks >= 10;
    }
    // Shown by the hotkey, hidden by Esc, and shown again to move the selection away from the
    // newest row and back three times before Esc: each within bound of its key.
    bool showSelectAndHideWithin(int bound, const QString& shot)
    {
        const auto within = [bound](const char* what, const QElapsedTimer& since, bool reached) {
            qInfo() << what << "after" << since.elapsed() << "ms";
            if (reached && since.elapsed() <= bound)
                return true;
            qWarning() << what << "reached" << reached << "after" << since.elapsed() << "ms";
            return false;
        };
        QElapsedTimer timer;
        pressAt("ctrl+shift+c", timer);
        if (!within("shown", timer, m_s->waitVisible(true, bound * 4)))
            return false;
        if (!waitUntil([&] { return paneShowsAnything(); }, bound * 4)) {
            qWarning() << "the pane never showed the text";
            return false;
        }
        screenshot(shot);
        pressAt("Escape", timer);
        if (!within("hidden", timer, m_s->waitVisible(false, bound * 4)))
            return false;
        pressAt("ctrl+shift+c", timer);
        if (!within("shown again", timer, m_s->waitVisible(true, bound * 4))
            || !waitUntil([&] { return paneShowsAnything(); }, bound * 4))
            return false;
        // Esc is handled once every selection before it is.
        pressAt("Down", timer);
        MainWindowSession::tool("xdotool", {"key", "Up", "Down", "Up", "Down", "Up", "Escape"});
        return within("selected six times and hidden", timer, m_s->waitVisible(false, bound * 4));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        QCOMPARE(::mkfifo(QFile::encodeName(fifo()).constData(), 0666), 0);
        m_s = std::make_unique<MainWindowSession>(*m_env);
        m_s->setPaneWindow();
        QVERIFY(m_s->start());
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << m_s->run().log().right(3000);
        hide();
        m_s->endSources();
    }
    void cleanupTestCase()
    {
        if (m_s)
            QVERIFY(m_s->quitBySignal());
        m_s.reset();
    }

    // Ordinary HTML still shows formatted (see the screenshot); tables nested 20 deep show as
    // text, and the window answers at once, also at every start after.
    void deepTablesDoNotFreeze()
    {
        QVERIFY(copy({"html",
                      "<h1>Heading</h1><p><b>Bold</b> and <i>italic</i></p>"
                      "<ul><li>first</li><li>second</li></ul>"
                      "<table border=1><tr><th>Name</th><th>Value</th></tr>"
                      "<tr><td>a</td><td>1</td></tr></table>",
                      "text", "ordinary"}));
        QVERIFY(showWithinBound());
        QTest::qWait(700); // painted, for the picture
        screenshot("content_ordinary_html");
        QVERIFY(hideByEscWithinBound());

        QVERIFY(copy({"html", nestedTables(20, "deep cell"), "text", "deep cell"}));
        QVERIFY(showWithinBound());
        screenshot("content_deep_tables");
        QVERIFY(hideByEscWithinBound());

        QVERIFY(m_s->restart());
        QVERIFY(showWithinBound());
        QVERIFY(hideByEscWithinBound());
    }

    // Tables Qt would build as grids of millions of cells (huge column spans over many rows,
    // cells spanning a million rows): the window shows and hides at once, twice, and again
    // after a restart.
    void hugeSpansDoNotFreeze_data()
    {
        QTest::addColumn<QString>("html");
        const auto rows = [](int count, const QString& row) {
            return "<table>" + row.repeated(count) + "</table>";
        };
        // 1.2 KB
        QTest::newRow("50 rows colspan 65535") << rows(50, "<tr><td colspan=65535>x</td></tr>");
        QTest::newRow("150 rows colspan 99999") << rows(150, "<tr><td colspan=99999>x</td></tr>");
        QTest::newRow("20 cells rowspan 1000000") << rows(20, "<tr><td rowspan=1000000>x</td></tr>")
                + rows(1, QString("<td rowspan=1000000>y</td>").repeated(20));
    }
    void hugeSpansDoNotFreeze()
    {
        QFETCH(QString, html);
        QVERIFY(copy({"html", html, "text", "spans"}));
        QVERIFY(showAndHidePromptly());
        QVERIFY(showAndHidePromptly());
        QVERIFY(m_s->restart());
        QVERIFY(showAndHidePromptly());
    }

    // A text cut at the stored limit through an emoji comes back without half of it.
    void emojiAtLimitPastesBackWhole()
    {
        const QString whole = QString(9999, QLatin1Char('a'));
        QVERIFY(copy({"text", whole + QStringLiteral("\U0001F600")}));
        QVERIFY(m_s->copyText("after the emoji"));
        QVERIFY(m_s->showByHotkey());
        m_s->key("Down");
        m_s->key("space");
        QByteArray back;
        QVERIFY(waitUntil(
            [&] {
                back = clipboard("UTF8_STRING");
                return back.startsWith("aaaa");
            },
            8000));
        QCOMPARE(QString::fromUtf8(back), whole);
    }

    // An owner that sends no data made no copy: no row, blank or otherwise.
    void emptyTextStoresNoRow()
    {
        QVERIFY(m_s->copyText("before the empty ones"));
        const int rows = itemDbRows(*m_env);
        // The log says when each was read (a blank row would not wait for it).
        const QString empty = "nothing read: empty data";
        const int read = m_s->logCount(empty);
        QVERIFY(m_s->startSource({"text", ""}));
        QVERIFY(waitUntil([&] { return m_s->logCount(empty) == read + 1; }, 15000));
        QCOMPARE(itemDbRows(*m_env), rows);
        QVERIFY(m_s->startSource({"text", "", "html", ""}));
        QVERIFY(waitUntil([&] { return m_s->logCount(empty) == read + 2; }, 15000));
        QCOMPARE(itemDbRows(*m_env), rows);
        QVERIFY(m_s->copyText("after the empty ones"));
        QCOMPARE(itemDbRows(*m_env), rows + 1);
        QCOMPARE(m_s->historyTexts().mid(0, 2),
                 QStringList({"after the empty ones", "before the empty ones"}));
    }

    // An image named by copied HTML is not read: a pipe is never opened (a writer that does
    // not block would find a reader), and the window answers.
    void htmlImageOnPipeIsNotOpened()
    {
        const QString url = QUrl::fromLocalFile(fifo()).toString();
        QVERIFY(
            copy({"html",
                  "<p>before <img src=\"" + url + "\"> middle <img src=\"" + fifo()
                      + "\"> <span style=\"background-image: url(" + url + ")\">after</span></p>",
                  "text", "before middle after"}));
        QVERIFY(showWithinBound());
        QVERIFY(hideByEscWithinBound());
        const int fd = ::open(QFile::encodeName(fifo()).constData(), O_WRONLY | O_NONBLOCK);
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        QCOMPARE(fd, -1);
        QCOMPARE(error, ENXIO);
    }

    // Keys the details text does not use reach the window: Esc hides it.
    void windowKeysWithFocusInDetailsText()
    {
        QVERIFY(copy({"text", "Some text to click into.\nSecond line."}));
        QVERIFY(m_s->showByHotkey());
        const QPoint inText = m_s->geometry().topLeft() + QPoint(650, 100);
        MainWindowSession::tool(
            "xdotool",
            {"mousemove", QString::number(inText.x()), QString::number(inText.y()), "click", "1"});
        QTest::qWait(400);
        QVERIFY(!m_s->windowId().isEmpty());
        m_s->key("Escape");
        QVERIFY(m_s->waitVisible(false));
        QCOMPARE(m_s->logCount("TypeError"), 0);
    }

    // A URL with a password, shown in the window (its icon is looked up): the log holds
    // neither the password nor the address.
    void urlWithPasswordStaysOutOfLog()
    {
        QVERIFY(copy({"urls", "ftp://someone:pa55-secret@example.org/x.txt"}));
        QVERIFY(m_s->showByHotkey());
        QTest::qWait(800);
        hide();
        QVERIFY(m_s->waitLog("QuickIconProvider::requestImage"));
        QVERIFY(!m_s->run().log().contains("pa55-secret"));
        QVERIFY(!m_s->run().log().contains("example.org"));
    }

    // An image WEBP cannot hold (20000 pixels high) is stored all the same, and copied back
    // from the window it has every pixel it came with.
    void tallImageRoundTrip()
    {
        QImage tall(1, 20000, QImage::Format_ARGB32);
        for (int y = 0; y < tall.height(); ++y)
            tall.setPixel(0, y, qRgba(y % 256, (y / 256) % 256, 99, 255 - y % 100));
        const QString path = m_env->root() + "/tall.png";
        QVERIFY(tall.save(path));
        QVERIFY(copy({"imagefile", path}));
        const QStringList row
            = itemDbQuery(*m_env,
                          "select display_type, length(dt_image) > 0 from kx_table "
                          "order by id desc limit 1");
        QCOMPARE(row.value(0), QString("3|1"));

        QVERIFY(m_s->copyText("after the image"));
        QVERIFY(m_s->showByHotkey());
        m_s->key("Down");
        m_s->key("space");
        QImage back;
        QVERIFY(waitUntil(
            [&] {
                back = QImage::fromData(clipboard("image/png"));
                return !back.isNull();
            },
            8000));
        QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), tall);
    }

    // Styles whose layout overflows Qt's numbers or takes seconds to draw (huge margins, line
    // heights, fonts): the window shows and hides at once, twice, and again after a restart.
    void costlyStylesDoNotFreeze_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("two paragraphs with huge margins")
            << QString("<p style=\"margin-top:8400000px\">p</p>").repeated(2);
        QTest::newRow("200 huge line heights")
            << QString("<p style=\"line-height:1000000px\">p</p>").repeated(200);
        QTest::newRow("font-size 10000px")
            << "<p style=\"font-size:10000px\">" + QString("ab ").repeated(50) + "</p>";
    }
    void costlyStylesDoNotFreeze()
    {
        QFETCH(QString, html);
        QVERIFY(copy({"html", html, "text", "styles"}));
        QVERIFY(showAndHidePromptly());
        QVERIFY(showAndHidePromptly());
        QVERIFY(m_s->restart());
        QVERIFY(showAndHidePromptly());
    }

    // HTML with a huge inline SVG (as an image, a CSS background, a table background; 1,000
    // shapes drawn through <use>; percent-encoded): the capture, the show, the selections and
    // the hide are prompt, and the memory stays bounded.
    void inlineImagesDoNotFreeze_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("8192 x 8192 SVG in an img")
            << "<p>img <img src=\"" + SvgShapes::url(SvgShapes::huge()) + "\"> end</p>";
        QTest::newRow("8192 x 8192 SVG as a CSS background") << "<p style=\"background-image:url("
                + SvgShapes::url(SvgShapes::huge()) + ")\">css</p>";
        QTest::newRow("8192 x 8192 SVG as a table background") << "<table background=\""
                + SvgShapes::url(SvgShapes::huge()) + "\"><tr><td>table</td></tr></table>";
        QTest::newRow("1,000 uses")
            << "<p>uses <img src=\"" + SvgShapes::url(SvgShapes::uses(1000)) + "\"></p>";
        QTest::newRow("percent-encoded 8192 x 8192 SVG")
            << "<p>percent <img src=\"" + SvgShapes::url(SvgShapes::huge(), true) + "\"></p>";
    }
    void inlineImagesDoNotFreeze()
    {
        QFETCH(QString, html);
        const long peakBefore = peakKb(m_s->run().pid());
        // The capture makes the row's summary while the window is hidden: the hotkey right
        // after it is answered at once.
        const int changes = m_s->logCount("clipboard data changed");
        QVERIFY(m_s->startSource({"html", html}));
        QVERIFY(waitUntil([&] { return m_s->logCount("clipboard data changed") > changes; }, 8000));
        QElapsedTimer timer;
        pressAt("ctrl+shift+c", timer);
        QVERIFY(reachedPromptly(true, timer));
        hide();
        const QString tag = QTest::currentDataTag();
        QVERIFY(showSelectAndHideWithin(
            kAnswerMs, "content_inline_" + QString(tag).replace(QRegularExpression("\\W+"), "_")));
        const long peakAfter = peakKb(m_s->run().pid());
        qInfo() << "peak memory" << peakBefore << "->" << peakAfter << "kB";
        // Decoded whole, one such image takes 256 MB; percent-encoded, over a GB.
        QVERIFY2(peakAfter - peakBefore < 128 * 1024, qPrintable(QString::number(peakAfter)));
    }

    // A small inline icon still shows in the pane, red where it stands (see the screenshot).
    void smallInlineIconShows()
    {
        QVERIFY(copy({"html",
                      "<p>Icon <img src=\"" + SvgShapes::url(SvgShapes::icon(24)) + "\"> here</p>",
                      "text", "icon"}));
        QVERIFY(showWithinBound());
        QImage shot;
        QRect pane;
        const auto redInPane = [&] {
            if (!paneShot(shot, pane))
                return 0;
            int red = 0;
            for (int y = pane.top(); y <= pane.bottom(); ++y) {
                for (int x = pane.left(); x <= pane.right(); ++x)
                    red += shot.pixel(x, y) == qRgb(255, 0, 0);
            }
            return red;
        };
        QVERIFY(waitUntil([&] { return redInPane() >= 24 * 24 / 2; }, kAnswerMs * 4));
        screenshot("content_inline_icon");
        QVERIFY(hideByEscWithinBound());
    }

    // Texts of costly glyphs, plain and HTML, copied while the window exists: it shows and hides
    // promptly, and selecting their rows is prompt.
    void costlyGlyphsDoNotFreeze_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("content");
        using namespace GlyphShapes;
        QTest::newRow("check marks x10,000") << "text" << check().repeated(10000);
        QTest::newRow("star, lightning, watch, check x2,500")
            << "text" << QString::fromUtf8("⭐⚡⌚✅").repeated(2500);
        QTest::newRow("thumb with 4,990 skin tones") << "text" << thumbWithTones(4990);
        QTest::newRow("3,301 joined emoji") << "text" << joinedEmoji(3301);
        QTest::newRow("Zalgo") << "text" << zalgo(700, 13);
        QTest::newRow("a letter with 9,999 marks") << "text"
                                                   << "a" + QString(9999, QChar(0x301));
        QTest::newRow("digits between Hebrew letters") << "text" << hebrewDigits(5000);
        QTest::newRow("HTML: 4,900 party poppers in a paragraph")
            << "html"
            << "<p>" + party().repeated(4900) + "</p>";
        QTest::newRow("HTML: 9,900 check marks") << "html"
                                                 << "<div>" + check().repeated(9900) + "</div>";
        QTest::newRow("HTML: a table of 150 rows of emoji") << "html" << emojiTable(150);
        QTest::newRow("HTML: a web chat of 110 lines with four emoji each")
            << "html" << webChat(110);
        QTest::newRow("HTML: 31 spans of distinct CJK in 15 font families")
            << "html" << cjkSpans(31, 300, 15);
    }
    void costlyGlyphsDoNotFreeze()
    {
        QFETCH(QString, format);
        QFETCH(QString, content);
        if (format == "html")
            QVERIFY(copy({"html", content, "text", QTest::currentDataTag()}));
        else
            QVERIFY(copy({"text", content}));
        const QString tag = QTest::currentDataTag();
        QVERIFY(showSelectAndHideWithin(
            kGlyphsAnswerMs,
            "content_glyphs_" + QString(tag).replace(QRegularExpression("\\W+"), "_")));
    }
};

QTEST_MAIN(TestContentE2e)
#include "tst_content_e2e.moc"
