// Drags between the real Nestrel and other programs under Xvfb with openbox, driven by the mouse
// through xdotool: rows dragged out arrive with their content in a drop target written on plain
// Xlib; text dragged in from a Qt program becomes a pin; rows dropped on a tag chip tag it only
// when they come from the pin list.
#include "itemdbfixture.h"
#include "mainwindowsession.h"
#include "testenv.h"
#include "xdnd.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <memory>

#include <csignal>

namespace {

const QString kShotDir = QStringLiteral(NESTREL_SHOT_DIR);

// Colours equal up to the rounding of a lossy stored picture.
bool nearColor(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3
        && qAbs(a.blue() - b.blue()) <= 3;
}

// The URLs of a text/uri-list.
QList<QUrl> uriList(const QByteArray& data)
{
    QList<QUrl> urls;
    for (const QByteArray& line : data.split('\n')) {
        const QByteArray l = line.trimmed();
        if (!l.isEmpty() && !l.startsWith('#'))
            urls << QUrl::fromEncoded(l);
    }
    return urls;
}

// A phone's photo, 48 megapixels.
const QSize kPhoto(8000, 6000);

// How long the program takes to answer a request for the clipboard's formats, as any program
// that pastes makes it: its GUI thread answers. -1 when it did not answer within 20 s.
qint64 clipboardAnswerMs()
{
    QElapsedTimer clock;
    clock.start();
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"});
    if (!xclip.waitForFinished(20000)) {
        xclip.kill();
        xclip.waitForFinished();
        return -1;
    }
    return clock.elapsed();
}

// The size of the PNG image a program gets from the clipboard.
QSize clipboardPngSize()
{
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", "image/png"});
    if (!xclip.waitForFinished(60000))
        return {};
    QByteArray png = xclip.readAllStandardOutput();
    QBuffer buffer(&png);
    return QImageReader(&buffer, "png").size();
}

} // namespace

class TestDragDropE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<MainWindowSession> m_s;
    // Which list the window shows.
    bool m_pinList = false;

    QStringList query(const QString& sql) const { return itemDbQuery(*m_env, sql); }
    int newestId() const { return query("select max(id) from kx_table").value(0).toInt(); }

    // Bound of a wait for the program: its first show keeps a loaded machine's program from its
    // input for seconds.
    static constexpr int kSlowMs = 20000;
    // What the list logs for a drag whose button was released before it could start.
    static constexpr const char* kNoDragReleased = "startDrag button already released, no drag";

    // Hides the window by Escape, after a click into it as a user would make: the keyboard
    // focus may have stayed with the program a drag came from. The key follows once the program
    // has the focus; a key lost on the way is pressed again.
    void hideWindow()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (m_s->windowId().isEmpty())
                return;
            const int focused = m_s->focusCount();
            click(inList());
            m_s->waitActive(kSlowMs);
            m_s->waitFocus(focused, kSlowMs);
            m_s->key("Escape");
            if (m_s->waitVisible(false, 2000))
                return;
        }
    }
    // A spot in the list, below the first rows. (Not the title bar: a press there moves the
    // window, and the window manager may then hold the keyboard.)
    QPoint inList() const { return m_s->geometry().topLeft() + QPoint(200, 260); }
    void click(const QPoint& p) const
    {
        MainWindowSession::tool(
            "xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
    }
    // Shows the window on the pin list (its hotkey always does) or then on the history (by the
    // list switch of the title bar). Each step waits until the program has taken the one before:
    // a loaded machine's program may get the switch's click and a press on a row in one batch,
    // and a press while the lists slide reaches no row.
    bool showList(bool pins)
    {
        hideWindow();
        const int focused = m_s->focusCount();
        const int pinsShown = m_s->logCount("[list] pins shown");
        m_s->key("ctrl+shift+p");
        const bool visible = m_s->waitVisible(true, kSlowMs);
        const bool active = visible && m_s->waitActive(kSlowMs);
        const bool focus = active && m_s->waitFocus(focused, kSlowMs);
        const bool onPins = focus
            && waitUntil([&] { return m_s->logCount("[list] pins shown") > pinsShown; }, kSlowMs);
        bool onHistory = true;
        if (onPins && !pins) {
            const int historyShown = m_s->logCount("[list] history shown");
            click(m_s->geometry().topLeft() + QPoint(20, 18));
            // Away from the switch, so that its tooltip does not cover the first row.
            const QPoint away = m_s->geometry().bottomRight() - QPoint(100, 60);
            MainWindowSession::tool(
                "xdotool", {"mousemove", QString::number(away.x()), QString::number(away.y())});
            onHistory = waitUntil(
                [&] { return m_s->logCount("[list] history shown") > historyShown; }, kSlowMs);
        }
        m_pinList = pins;
        if (onPins && onHistory)
            return true;
        qWarning().noquote() << "list not shown: visible" << visible << "active" << active
                             << "focus" << focus << "pins" << onPins << "history" << onHistory
                             << "\n"
                             << m_s->run().log().right(1500);
        return false;
    }
    // Copies text and waits until the history list has it as its first row.
    bool copyListed(const QString& text)
    {
        const int listed = m_s->logCount(kListed);
        return m_s->copyText(text) && waitListed(listed);
    }
    bool waitListed(int listedBefore) const
    {
        return waitUntil([&] { return m_s->logCount(kListed) > listedBefore; }, kSlowMs);
    }
    static constexpr const char* kListed = "[list] first row current after a capture";
    // The id of the newest pin, and the tags of an item.
    int newestPinId() const
    {
        return query("select id from kx_table where cast(pin_num_ctime as integer) > 0 order by "
                     "cast(pin_num_ctime as integer) desc, id desc limit 1")
            .value(0)
            .toInt();
    }
    QString tagsOf(int id) const
    {
        return query(QString("select tags from kx_table where id=%1").arg(id)).value(0);
    }
    // The chip of the one defined tag, in the tag bar under the search box of the pin list.
    QPoint chip() const { return m_s->geometry().topLeft() + QPoint(24, 75); }
    // Drags a text from another program onto the middle of the pin list; the source's report.
    QString dragTextIn(const QByteArray& text, const QString& shot, bool plainXlib = false)
    {
        const QString file = m_env->root() + "/dragged.txt";
        if (!writeFile(file, text) || !showList(true)) {
            qWarning() << "no pin list";
            return {};
        }
        TextDragSource source(m_env->root() + "/source-report.txt", file, plainXlib);
        if (!source.start()) {
            qWarning() << "no drag source";
            return {};
        }
        QTest::qWait(300);
        xdndDrag(source.rect().center(), m_s->geometry().center(), 10, 60,
                 [&] { screenshot(kShotDir + "/" + shot + ".png"); });
        if (!source.waitFinished(60000)) {
            qWarning() << "drag source still running";
            return {};
        }
        return source.result();
    }

    // Height of a row in the plain row mode.
    static constexpr int kRowHeight = 38;
    // The first row of the shown list, on its text.
    QPoint firstRow() const
    {
        const QRect wnd = m_s->geometry();
        return wnd.topLeft() + QPoint(200, (m_pinList ? 92 : 65) + 16);
    }

    // Drags the first row of the shown list into the target and lets go once the target has
    // taken the drag; a picture named shot before the release.
    void dragFirstRowInto(XdndTarget& target, const QString& shot = {})
    {
        xdndDrag(firstRow(), target.rect().center(), 10, 60, [&] {
            if (!target.waitAnswered(kSlowMs))
                qWarning() << "the target never answered the drag";
            if (!shot.isEmpty())
                screenshot(kShotDir + "/" + shot + ".png");
        });
    }
    // Drags the first history row into a fresh plain-Xlib target; what arrived.
    DropData dragFirstRowOut(const QString& shot = {})
    {
        XdndTarget target(m_env->root() + "/drop");
        if (!target.start() || !showList(false))
            return {};
        dragFirstRowInto(target, shot);
        if (!target.waitDrop(1)) {
            qWarning().noquote() << "no drop; the program's log:\n" << m_s->run().log().right(1500);
            return {};
        }
        hideWindow();
        return target.drop(1);
    }
    // The single export file a drop offered: its path, checked to be a new owner-only file of the
    // private temp folder named "Nestrel <date time><ext>".
    QString exportFileOf(const DropData& data, const QString& ext)
    {
        const QList<QUrl> urls = uriList(data.value("text/uri-list"));
        if (urls.size() != 1 || !urls[0].isLocalFile()) {
            qWarning() << "uri list" << data.value("text/uri-list");
            return {};
        }
        const QFileInfo file(urls[0].toLocalFile());
        const QRegularExpression name(
            "^Nestrel \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d( \\(\\d+\\))?"
            + QRegularExpression::escape(ext) + "$");
        if (QDir(file.absolutePath()) != QDir(m_env->tempDir())
            || !name.match(file.fileName()).hasMatch()
            || file.permissions()
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)) {
            qWarning() << "export file" << file.absoluteFilePath() << file.permissions();
            return {};
        }
        return file.absoluteFilePath();
    }
    // The program's log lines when a piece of work starts and when it is done, counted before
    // the action that starts it.
    struct Work
    {
        QString line;
        QString done;
        int lines = 0;
        int dones = 0;
    };
    Work work(const QString& line, const QString& done) const
    {
        return {line, done, m_s->logCount(line), m_s->logCount(done)};
    }
    // While the program does the work, it answers the clipboard's requests promptly, at least
    // once before the work is done. Bounds for a loaded machine; the figures are in bench/.
    void answersWhileWorking(const Work& w)
    {
        QVERIFY(waitUntil([&] { return m_s->logCount(w.line) > w.lines; }, kSlowMs));
        const auto over = [&] { return m_s->logCount(w.done) > w.dones; };
        int answeredBefore = 0;
        while (!over()) {
            const qint64 ms = clipboardAnswerMs();
            QVERIFY2(ms >= 0 && ms < 3000, qPrintable(QString::number(ms)));
            if (!over())
                ++answeredBefore;
            QTest::qWait(100);
        }
        QVERIFY2(answeredBefore > 0, "the work was over before the window was asked");
    }
    void checkMarkers(const DropData& data, int id, const char* isPin)
    {
        QCOMPARE(data.value("_internal_tag_drop_row_"), QByteArray::number(id));
        QCOMPARE(data.value("_internal_tag_drop_is_pin_"), QByteArray(isPin));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDir().mkpath(kShotDir);
        m_env = std::make_unique<TestEnv>();
        m_s = std::make_unique<MainWindowSession>(*m_env);
        // Plain rows of a known height, no hover preview, the window away from the targets.
        m_s->setUserIni("list_item_height_type", "0");
        m_s->setUserIni("preview_by_hover", "false");
        m_s->setUserIni("key_show_pin", "Ctrl+Shift+P");
        m_s->setConfig("other/wnd_size", QSize(760, 560));
        m_s->setConfig("other/wnd_pos", QPoint(40, 40));
        m_s->setConfig("pin/show_tag_names", true);
        m_s->setConfig("pin/tags_data", "[{\"tag\":\"Work\",\"clr\":\"#1976D2\",\"alive\":true}]");
        QVERIFY(m_s->start());
    }
    void cleanupTestCase()
    {
        if (m_s)
            QVERIFY(m_s->quitBySignal());
    }

    // A text row arrives as its text, Nestrel's markers and one new .txt file holding the text.
    void textRowArrivesAsTextAndFile()
    {
        const QString text = "a line dragged out, ünïcödé";
        QVERIFY(copyListed(text));
        const int id = newestId();
        const DropData data = dragFirstRowOut("dragout-text");
        QVERIFY2(!data.isEmpty(), "nothing dropped");
        QCOMPARE(
            QString::fromUtf8(data.value("text/plain;charset=utf-8", data.value("UTF8_STRING"))),
            text);
        checkMarkers(data, id, "0");
        const QString file = exportFileOf(data, ".txt");
        QVERIFY(!file.isEmpty());
        QCOMPARE(QString::fromUtf8(readAll(file)), text);
    }

    // An image row arrives as PNG data and one new .png file, both the stored picture.
    void imageRowArrivesAsPngAndFile()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(20, 120, 40));
        const QString png = m_env->root() + "/pic.png";
        QVERIFY(image.save(png));
        const int listed = m_s->logCount(kListed);
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", png});
        QVERIFY(waitUntil(
            [&] {
                return query("select count(*) from kx_table where display_type=3").value(0) == "1";
            },
            8000));
        QVERIFY(waitListed(listed));
        const int id = newestId();
        const DropData data = dragFirstRowOut("dragout-image");
        QVERIFY2(!data.isEmpty(), "nothing dropped");
        checkMarkers(data, id, "0");
        const QImage dropped = QImage::fromData(data.value("image/png"), "png");
        QCOMPARE(dropped.size(), image.size());
        QVERIFY(nearColor(dropped.pixelColor(60, 40), image.pixelColor(60, 40)));
        const QString file = exportFileOf(data, ".png");
        QVERIFY(!file.isEmpty());
        const QImage exported(file);
        QCOMPARE(exported.size(), image.size());
        QVERIFY(nearColor(exported.pixelColor(5, 5), image.pixelColor(5, 5)));
    }

    // A row of files drags exactly its local files: no export file, no web link.
    void fileRowArrivesAsItsFiles()
    {
        const QString dir = m_env->root() + "/my files/";
        QDir().mkpath(dir);
        const QStringList paths {dir + "report 100%.txt", dir + "naïve #1.md"};
        for (const QString& path : paths)
            QVERIFY(writeFile(path, "x"));
        const QString urls = QUrl::fromLocalFile(paths[0]).toString(QUrl::FullyEncoded) + ' '
            + QUrl::fromLocalFile(paths[1]).toString(QUrl::FullyEncoded)
            + " https://example.org/page";
        const int listed = m_s->logCount(kListed);
        QProcess source;
        source.start(binPath("nestrel_clipsource"), {"urls", urls});
        QVERIFY(waitUntil(
            [&] {
                return query("select count(*) from kx_table where display_type=1").value(0) == "1";
            },
            8000));
        QVERIFY(waitListed(listed));
        const QStringList before = QDir(m_env->tempDir()).entryList(QDir::Files);
        const DropData data = dragFirstRowOut("dragout-files");
        source.kill();
        source.waitForFinished();
        QVERIFY2(!data.isEmpty(), "nothing dropped");
        QList<QUrl> expected;
        for (const QString& path : paths)
            expected << QUrl::fromLocalFile(path);
        QCOMPARE(uriList(data.value("text/uri-list")), expected);
        QCOMPARE(QDir(m_env->tempDir()).entryList(QDir::Files), before);
    }

    // A name that an earlier drag of the same second holds is numbered: " (2)", then " (3)".
    // Whether two real drags share a second is up to the machine's load, so the earlier drag's
    // files stand ready for every second the drags may start in. The second drag follows once the
    // target has read the first.
    void secondDragInTheSameSecondIsNumbered()
    {
        const QString text = "dragged twice";
        QVERIFY(copyListed(text));
        XdndTarget target(m_env->root() + "/drop2");
        QVERIFY(target.start(8));
        QVERIFY(showList(false));
        const QDir folder(m_env->tempDir());
        QStringList earlier;
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = -2; s < 120; ++s) {
            const QString name = "Nestrel " + now.addSecs(s).toString("yyyy-MM-dd HH-mm-ss");
            QFile file(folder.filePath(name + ".txt"));
            QVERIFY(file.open(QIODevice::NewOnly));
            earlier << file.fileName();
        }
        QString names[2];
        for (int i = 0; i < 2; ++i) {
            dragFirstRowInto(target);
            QVERIFY(target.waitDrop(i + 1));
            const QList<QUrl> urls = uriList(target.drop(i + 1).value("text/uri-list"));
            names[i] = QFileInfo(urls.value(0).toLocalFile()).fileName();
        }
        for (const QString& file : std::as_const(earlier))
            QFile::remove(file);
        // "Nestrel yyyy-MM-dd HH-mm-ss": the second the drag started in.
        const QString first = names[0].left(27);
        QCOMPARE(names[0], first + " (2).txt");
        if (names[1].startsWith(first))
            QCOMPARE(names[1], first + " (3).txt");
        else
            QCOMPARE(names[1], names[1].left(27) + " (2).txt");
        hideWindow();
    }

    // A quick drag that a busy program gets in one batch, press, moves and release, starts no
    // drag after the fact: one would follow the pointer with the button up and drop the row
    // wherever the next click lands. The next drag goes as usual.
    void dragReleasedBeforeItStartsLeavesNone()
    {
        QVERIFY(copyListed("dragged while the program was busy"));
        XdndTarget target(m_env->root() + "/drop-batched");
        QVERIFY(target.start());
        QVERIFY(showList(false));
        const int asked = m_s->logCount("startDrag Proxy");
        const int refused = m_s->logCount(kNoDragReleased);
        {
            // Stopped for the whole drag, the program takes it in one batch when it goes on.
            const pid_t pid = pid_t(m_s->run().pid());
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
            xdndDrag(firstRow(), target.rect().center());
        }
        // The list asked for the drag: the press reached the row and the move went past the
        // start distance.
        QVERIFY(waitUntil([&] { return m_s->logCount("startDrag Proxy") > asked; }, kSlowMs));
        // It saw the button up and started no drag, as it logs: a drag started all the same can
        // slip past the checks below (a click that comes before it starts, a drop later than
        // their wait on a loaded machine).
        QVERIFY2(waitUntil([&] { return m_s->logCount(kNoDragReleased) > refused; }, kSlowMs),
                 qPrintable(m_s->run().log().right(2000)));
        click(target.rect().center());
        QVERIFY2(!target.waitDrop(1, 5000), "the next click dropped the row");
        screenshot(kShotDir + "/dragout-batched.png");

        dragFirstRowInto(target);
        QVERIFY(target.waitDrop(1));
        QCOMPARE(QString::fromUtf8(target.drop(1).value("UTF8_STRING")),
                 QString("dragged while the program was busy"));
        hideWindow();
    }

    // Text dragged in from another program onto the pin list is stored as a new pin.
    void textDraggedInBecomesAPin()
    {
        const QString text = "a note dragged in from another program";
        QCOMPARE(dragTextIn(text.toUtf8(), "dragin-text"), QString("copied"));
        QVERIFY(waitUntil([&] { return m_s->pinTexts().value(0) == text; }, 5000));
        QTest::qWait(300);
        screenshot(kShotDir + "/dragin-pinned.png");
    }

    // A pinned row dropped on a tag chip gets the tag; the chip then filters the pin list by it.
    void pinnedRowDroppedOnChipIsTagged()
    {
        const QString older = m_s->pinTexts().value(0);
        QVERIFY(!older.isEmpty());
        const int olderId = newestPinId();
        QCOMPARE(dragTextIn("a second pin", "dragin-second"), QString("copied"));
        QVERIFY(waitUntil([&] { return m_s->pinTexts().value(0) == "a second pin"; }, 5000));
        QTest::qWait(300);
        screenshot(kShotDir + "/dragin-second-after.png");
        const int newerId = newestPinId();
        QVERIFY(showList(true));
        xdndDrag(firstRow() + QPoint(0, kRowHeight), chip(), 8, 60,
                 [&] { screenshot(kShotDir + "/tagdrop-pinned.png"); });
        QVERIFY(waitUntil([&] { return tagsOf(olderId).contains("Work"); }, 5000));
        QVERIFY2(tagsOf(olderId).contains("#1976d2", Qt::CaseInsensitive),
                 qPrintable(tagsOf(olderId)));
        QCOMPARE(tagsOf(newerId), QString());

        // Checked, the chip leaves only the tagged pin: the first row is now the older one.
        click(chip());
        QTest::qWait(500);
        screenshot(kShotDir + "/tag-filter.png");
        XdndTarget target(m_env->root() + "/drop-filtered");
        QVERIFY(target.start());
        dragFirstRowInto(target);
        QVERIFY(target.waitDrop(1));
        checkMarkers(target.drop(1), olderId, "1");
        // Hiding clears the filter.
        hideWindow();
    }

    // A history row is not tagged by a chip: dragged from the history, the list switched to the
    // pins by the hotkey on the way, it is dropped on the chip.
    void historyRowDroppedOnChipIsNotTagged()
    {
        QVERIFY(copyListed("only in the history"));
        const int id = newestId();
        QVERIFY(showList(false));
        const int warnings = m_s->logCount("not pin model data");
        xdndDrag(firstRow(), firstRow() + QPoint(40, 60), 2, 60, [&] {
            // The chip is where the pointer goes once the pin list has slid in.
            const int pinsShown = m_s->logCount("[list] pins shown");
            m_s->key("ctrl+shift+p");
            m_pinList = true;
            QVERIFY(
                waitUntil([&] { return m_s->logCount("[list] pins shown") > pinsShown; }, kSlowMs));
            MainWindowSession::tool(
                "xdotool",
                {"mousemove", QString::number(chip().x() + 8), QString::number(chip().y() + 4)});
            QTest::qWait(100);
            MainWindowSession::tool(
                "xdotool", {"mousemove", QString::number(chip().x()), QString::number(chip().y())});
            QTest::qWait(300);
            screenshot(kShotDir + "/tagdrop-history.png");
        });
        QVERIFY(waitUntil([&] { return m_s->logCount("not pin model data") > warnings; }, 5000));
        QCOMPARE(tagsOf(id), QString());
        hideWindow();
    }

    // Another program that offers the markers of Nestrel's own row drags tags nothing: chips take
    // rows only from Nestrel's lists.
    void foreignDragOnChipTagsNothing()
    {
        QVERIFY(showList(true));
        const int id = newestPinId();
        QVERIFY(tagsOf(id).isEmpty());
        const QString file = m_env->root() + "/imitation.txt";
        QVERIFY(writeFile(file, "an imitation of a row"));
        TextDragSource source(m_env->root() + "/imitation-report.txt", file);
        source.offerPinMarkers(id);
        QVERIFY(source.start());
        QTest::qWait(300);
        xdndDrag(source.rect().center(), chip(), 10, 60,
                 [&] { screenshot(kShotDir + "/tagdrop-foreign.png"); });
        QVERIFY(source.waitFinished(30000));
        QCOMPARE(source.result(), QString("refused"));
        QTest::qWait(500);
        QCOMPARE(tagsOf(id), QString());
        hideWindow();
    }

    // A phone's photo copied back with Space and dragged out: the window answers while a worker
    // decodes and encodes it; the clipboard and the drop get the whole image.
    void photoRowCopiedBackAndDraggedOut()
    {
        // A text row, then an image row given a photo's stored bytes, read anew by a restart
        // (capturing such a photo would take the test a minute).
        const QString text = "a text before the photo";
        QVERIFY(copyListed(text));
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::darkRed);
        const QString smallPng = m_env->root() + "/small.png";
        QVERIFY(small.save(smallPng));
        const int listed = m_s->logCount(kListed);
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", smallPng});
        QVERIFY(waitListed(listed));
        const int id = newestId();
        QCOMPARE(query(QString("select display_type from kx_table where id=%1").arg(id)),
                 QStringList("3"));
        const QString photoFile = m_env->root() + "/photo.webp";
        const QByteArray photo = storedPhoto(kPhoto);
        QVERIFY(writeFile(photoFile, photo));
        query(QString("update kx_table set dt_image = readfile('%1') where id = %2")
                  .arg(photoFile)
                  .arg(id));
        QCOMPARE(query(QString("select length(dt_image) from kx_table where id=%1").arg(id)),
                 QStringList(QString::number(photo.size())));
        xclip.kill();
        xclip.waitForFinished();
        QVERIFY(m_s->restart());

        // The program owns the clipboard: the text row copied back.
        QVERIFY(showList(false));
        m_s->key("Down space");
        QVERIFY(waitUntil([&] { return m_s->clipboardText() == text; }, kSlowMs));

        // The photo copied back: the window answers while the image is made.
        QVERIFY(showList(false));
        const Work copyBack = work(QString("[item] %1 content on a worker").arg(id),
                                   QString("[item] %1 content ready in").arg(id));
        m_s->key("Down space");
        answersWhileWorking(copyBack);
        QCOMPARE(clipboardPngSize(), kPhoto);
        screenshot(kShotDir + "/photo-copied-back.png");

        // Its row, now the first, dragged out: the drag starts once its data is ready, the
        // window answering meanwhile.
        XdndTarget target(m_env->root() + "/drop");
        QVERIFY(target.start());
        QVERIFY(showList(false));
        const QPoint from = firstRow();
        const auto mouse
            = [](const QStringList& args) { MainWindowSession::tool("xdotool", args); };
        mouse({"mousemove", QString::number(from.x()), QString::number(from.y())});
        const Work dragData = work("startDrag preparing on a worker", "startDrag data ready in");
        mouse({"mousedown", "1"});
        const auto releaseOnExit = qScopeGuard([&] { mouse({"mouseup", "1"}); });
        for (int i = 1; i <= 4; ++i) {
            mouse({"mousemove", QString::number(from.x() + 6 * i), QString::number(from.y())});
            QTest::qWait(60);
        }
        answersWhileWorking(dragData);
        const QPoint to = target.rect().center();
        for (int i = 1; i <= 10; ++i) {
            const QPoint p = from + (to - from) * i / 10;
            mouse({"mousemove", QString::number(p.x()), QString::number(p.y())});
            QTest::qWait(60);
        }
        QVERIFY(target.waitAnswered(kSlowMs));
        screenshot(kShotDir + "/photo-drag.png");
        mouse({"mouseup", "1"});
        QVERIFY(target.waitDrop(1, 60000));
        const DropData data = target.drop(1);
        if (data.value("_internal_tag_drop_row_").isEmpty())
            qWarning().noquote() << data.keys() << "\nthe program's log:\n"
                                 << m_s->run().log().right(3000);
        checkMarkers(data, id, "0");
        // Larger than one X request, which is all Qt hands a drop target: the file carries it.
        QVERIFY(!data.contains("image/png"));
        const QString file = exportFileOf(data, ".png");
        QVERIFY(!file.isEmpty());
        // The whole photo: read to its end (its pixels take more than Qt allows by default).
        QImageReader::setAllocationLimit(256);
        QCOMPARE(QImage(file).size(), kPhoto);
        hideWindow();
    }

    // 50 MB of text dropped on the pin list: stored (cut as every dropped text is) without the
    // window stopping to answer.
    void hugeTextDropKeepsTheWindowAnswering()
    {
        QByteArray line = "a long dropped text, line after line of it. ";
        line += QByteArray(80 - line.size() - 1, 'x') + '\n';
        QByteArray text;
        text.reserve(50 << 20);
        while (text.size() < (50 << 20))
            text += line;
        // Qt hands out no more than one X request of drag data; other programs send it in chunks.
        QCOMPARE(dragTextIn(text, "dragin-huge", true), QString("copied"));
        QVERIFY(waitUntil(
            [&] { return m_s->pinTexts().value(0).startsWith("a long dropped text"); }, 20000));
        // The window still answers: Escape hides it (after a click into it, as hideWindow does;
        // the first key right after such a drop is sometimes lost), the hotkey shows it again.
        hideWindow();
        QVERIFY(m_s->waitVisible(false));
        QVERIFY(m_s->showByHotkey());
        screenshot(kShotDir + "/dragin-huge-after.png");
    }
};

QTEST_MAIN(TestDragDropE2e)
#include "tst_dragdrop_e2e.moc"
