// The real Nestrel's details pane under Xvfb with openbox: the action buttons of each item type,
// pressed by mouse and by the action keys, checked on the clipboard (xclip), in the file
// system and at the desktop's services: a private session bus with a fake file manager, and the
// XDG default applications pointed at a script that writes down what it was asked to open.
// Also search as you type with Enter pasting the first match, and the search history walk.

#include "busfakes.h"
#include "mainwindowsession.h"
#include "pastetargetprocess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

// Where screenshots go (looked at by the developer; not compared).
const QString kShotDir = QStringLiteral(NESTREL_SHOT_DIR);

void screenshot(const QString& name)
{
    QDir().mkpath(kShotDir);
    QProcess::execute("import", {"-window", "root", kShotDir + "/" + name + ".png"});
}

QByteArray selection(const QString& name, const QString& target = QStringLiteral("UTF8_STRING"))
{
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", name, "-t", target});
    xclip.waitForFinished(5000);
    return xclip.readAllStandardOutput();
}

QByteArray clipboard(const QString& target)
{
    return selection(QStringLiteral("clipboard"), target);
}

// What the screen shows in rect.
QImage grab(const QRect& rect)
{
    const QString file = QDir::tempPath() + "/nestrel-details-grab.png";
    const QString geometry
        = QString("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
    QProcess::execute("import", {"-window", "root", "-crop", geometry, file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

QStringList clipboardTargets()
{
    return QString::fromUtf8(clipboard("TARGETS")).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestDetailsActionsE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<BusFake> m_fileManager;
    std::unique_ptr<MainWindowSession> m_s;

    QString openedLog() const { return m_env->root() + "/opened.txt"; }
    QStringList opened() const
    {
        return QString::fromUtf8(readAll(openedLog())).split('\n', Qt::SkipEmptyParts);
    }

    // A script as the desktop's default application for every type the tests open: it writes
    // its arguments, one line per run.
    bool installOpener()
    {
        const QString script = m_env->root() + "/opener.sh";
        if (!writeScript(script, "printf '%s\\n' \"$*\" >> '" + openedLog().toUtf8() + "'\n"))
            return false;
        const QString apps = m_env->home() + "/.local/share/applications";
        QDir().mkpath(apps);
        const QStringList types = {"text/plain",
                                   "image/png",
                                   "inode/directory",
                                   "x-scheme-handler/http",
                                   "x-scheme-handler/https",
                                   "x-scheme-handler/mailto"};
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Test opener\nExec="
            + script.toUtf8() + " %u\nMimeType=" + types.join(';').toUtf8() + ";\n";
        QByteArray defaults = "[Default Applications]\n";
        for (const QString& type : types)
            defaults += type.toUtf8() + "=nestrel-test-opener.desktop\n";
        return writeFile(apps + "/nestrel-test-opener.desktop", entry)
            && writeFile(m_env->configHome() + "/mimeapps.list", defaults);
    }

    bool copy(const QStringList& formatsAndValues) { return m_s->copyFromSource(formatsAndValues); }
    QString newestId(int displayType) const
    {
        return itemDbQuery(*m_env,
                           QString("select id from kx_table where display_type=%1 "
                                   "order by id desc limit 1")
                               .arg(displayType))
            .value(0);
    }

    // The window shown afresh: the newest history item in the pane, with its buttons.
    bool showNewest()
    {
        hide();
        if (!m_s->showByHotkey())
            return false;
        QTest::qWait(600);
        return true;
    }
    void hide() { m_s->hideIfShown(); }
    // Places in the window (900 x 600 at 40,40, the pane on the right): the strip's n-th button,
    // and the first row of a file list in the pane (its icon).
    QPoint stripButton(int n) const
    {
        return m_s->geometry().topLeft() + QPoint(465, 68 + 6 + 15 + 30 * (n - 1));
    }
    QPoint firstFileIcon() const { return m_s->geometry().topLeft() + QPoint(497, 68 + 10 + 16); }
    // Onto the spot, then a click, as a hand does: by way of a free spot of the pane, so that a
    // tooltip left from the last spot is gone.
    void click(const QPoint& p) const
    {
        const QPoint free = m_s->geometry().topLeft() + QPoint(700, 500);
        for (const QPoint& at : {free, p}) {
            MainWindowSession::tool(
                "xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
            QTest::qWait(300);
        }
        QTest::qWait(400);
        MainWindowSession::tool("xdotool", {"click", "1"});
        QTest::qWait(300);
    }
    // Action n by its button or by its key.
    void act(int n, bool byClick)
    {
        if (byClick)
            click(stripButton(n));
        else
            m_s->key(QString::number(n));
    }
    bool waitClipboard(const QString& target, const QByteArray& part, int timeoutMs = 5000)
    {
        if (waitUntil([&] { return clipboard(target).contains(part); }, timeoutMs))
            return true;
        qWarning() << "clipboard" << target << clipboard(target).left(300) << "targets"
                   << clipboardTargets();
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        m_bus = std::make_unique<PrivateSessionBus>(m_env->root() + "/bus");
        QVERIFY(m_bus->start());
        m_fileManager = startFileManager();
        QVERIFY(m_fileManager);
        QVERIFY(installOpener());
        QVERIFY(QDir().mkpath(m_env->root() + "/files"));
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
        m_fileManager.reset();
        m_bus.reset();
    }

    // Text and HTML: each item shows the one button that fits it, which copies another form of
    // it or opens its address; the action key past the last button does nothing.
    void textActions_data()
    {
        QTest::addColumn<QStringList>("item");
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<QString>("target"); // clipboard target checked, empty: an opened address
        QTest::addColumn<QByteArray>("expected");
        const QString path = m_env->root() + "/files/notes and such.txt";
        QVERIFY(writeFile(path, "notes"));
        QTest::newRow("HTML: Remove formatting")
            << QStringList {"html", "<p><b>Bold</b> and <i>italic</i></p>", "text", "as copied"}
            << false << "UTF8_STRING" << QByteArray("Bold and italic");
        QTest::newRow("text that might be rich: Format text")
            << QStringList {"text", "<b>strong</b> words"} << true << "text/html"
            << QByteArray("<html><body><b>strong</b> words");
        QTest::newRow("colour: Convert to color") << QStringList {"text", "#ff8800"} << false
                                                  << "TARGETS" << QByteArray("application/x-color");
        QTest::newRow("file path: Convert to file path")
            << QStringList {"text", path} << true << "text/uri-list"
            << QUrl::fromLocalFile(path).toEncoded();
        QTest::newRow("web address: Open in browser")
            << QStringList {"text", "https://example.org/a?b=1"} << false << QString()
            << QByteArray("https://example.org/a?b=1");
        QTest::newRow("e-mail address: Send e-mail")
            << QStringList {"text", "someone@example.org"} << true << QString()
            << QByteArray("mailto:someone@example.org");
    }
    void textActions()
    {
        QFETCH(QStringList, item);
        QFETCH(bool, byClick);
        QFETCH(QString, target);
        QFETCH(QByteArray, expected);
        QVERIFY(copy(item));
        QVERIFY(showNewest());

        const QStringList history = m_s->historyTexts();
        const int openedBefore = opened().size();
        m_s->key("2");
        QTest::qWait(700);
        QCOMPARE(m_s->historyTexts(), history);
        QCOMPARE(opened().size(), openedBefore);

        act(1, byClick);
        if (target.isEmpty()) {
            QVERIFY(waitUntil([&] { return opened().size() == openedBefore + 1; }, 8000));
            QCOMPARE(opened().last().toUtf8(), expected);
        } else {
            QVERIFY(waitClipboard(target, expected));
        }
    }

    // A file list: reveal in the file manager (and a toast when a file is gone), the paths as
    // text, a file opened by its icon through the desktop's default application.
    void fileListActions()
    {
        const QString a = m_env->root() + "/files/a b.txt";
        const QString b = m_env->root() + QString::fromUtf8("/files/\u00fcn\u00ef%41.txt");
        QVERIFY(writeFile(a, "first file\n"));
        QVERIFY(writeFile(b, "second file\n"));
        const QString web = "https://example.org/x%20y";
        QVERIFY(copy({"urls",
                      QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded) + " "
                          + QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded)}));
        QVERIFY(showNewest());

        // Key 1 asks the file manager to show both, selected.
        FakeFileManager::clearCalls();
        act(1, false);
        QVERIFY(waitUntil([] { return !FakeFileManager::calls().isEmpty(); }));
        QCOMPARE(FakeFileManager::calls().constFirst().uris,
                 QStringList({QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded),
                              QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded)}));

        // The icon of an existing file opens it.
        const int openedBefore = opened().size();
        screenshot("details-actions-files");
        click(firstFileIcon());
        QVERIFY(waitUntil([&] { return opened().size() == openedBefore + 1; }, 8000));
        QCOMPARE(opened().last(), a);

        // With no file manager on the bus, the first file's folder opens instead.
        m_fileManager.reset();
        const int openedBeforeFolder = opened().size();
        act(1, false);
        QVERIFY(waitUntil([&] { return opened().size() == openedBeforeFolder + 1; }, 8000));
        QCOMPARE(opened().last(), m_env->root() + "/files");
        m_fileManager = startFileManager();
        QVERIFY(m_fileManager);

        // A row's own copy button, shown while the row is hovered: that one file as a file.
        click(m_s->geometry().topLeft() + QPoint(900 - 17, 68 + 10 + 16));
        QVERIFY(waitClipboard("text/uri-list", QUrl::fromLocalFile(a).toEncoded()));
        QVERIFY(!clipboard("text/uri-list").contains(QUrl::fromLocalFile(b).toEncoded()));
        QVERIFY(showNewest());
        m_s->key("Down");
        QTest::qWait(400);

        // Button 2 copies the paths, one a line.
        act(2, true);
        QVERIFY(waitClipboard("UTF8_STRING", (a + "\n" + b).toUtf8()));
        QVERIFY(!clipboardTargets().contains("text/uri-list"));

        // A file gone: no call, a toast (the list is the third row now).
        QVERIFY(QFile::remove(b));
        QVERIFY(showNewest());
        m_s->key("Down Down");
        QTest::qWait(400);
        FakeFileManager::clearCalls();
        act(1, true);
        QVERIFY(m_s->waitLog("[toast] Failed to reveal in file manager"));
        QVERIFY(FakeFileManager::calls().isEmpty());

        // Web links stay as they are among the paths.
        QVERIFY(copy({"urls", QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded) + " " + web}));
        QVERIFY(showNewest());
        act(2, false);
        QVERIFY(waitClipboard("UTF8_STRING", (a + "\n" + web).toUtf8()));
    }

    // A file manager that never answers holds nothing up: the window hides while the call is
    // pending, and the toast comes when the bus gives up on the answer.
    void hungFileManagerHoldsNothing()
    {
        const QString file = m_env->root() + "/files/asked of a hung file manager.txt";
        QVERIFY(writeFile(file, "x"));
        QVERIFY(copy({"urls", QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}));
        QVERIFY(showNewest());
        m_fileManager.reset();
        m_fileManager = startFileManager(FileManagerAnswer::Silent);
        QVERIFY(m_fileManager);
        const QString toast = "[toast] Failed to reveal in file manager";
        const int toastsBefore = m_s->logCount(toast);

        act(1, false);
        QVERIFY(waitUntil([] { return !FakeFileManager::calls().isEmpty(); }));
        m_s->key("Escape");
        QVERIFY(m_s->waitVisible(false));
        // Hidden before the bus gave up (with the window held, the failure would come first).
        QCOMPARE(m_s->logCount("not revealed by the file manager"), 0);
        QVERIFY(waitUntil([&] { return m_s->logCount(toast) > toastsBefore; }, 10000));

        m_fileManager.reset();
        m_fileManager = startFileManager();
        QVERIFY(m_fileManager);
    }

    // A list of one image file also copies the image itself.
    void fileListCopyImage()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(20, 140, 60));
        const QString png = m_env->root() + "/files/picture.png";
        QVERIFY(image.save(png));
        QVERIFY(copy({"urls", QUrl::fromLocalFile(png).toString(QUrl::FullyEncoded)}));
        QVERIFY(showNewest());
        screenshot("details-actions-single-image-file");
        act(3, true);
        QImage copied;
        QVERIFY(waitUntil(
            [&] {
                copied = QImage::fromData(clipboard("image/png"));
                return !copied.isNull() && !clipboardTargets().contains("text/uri-list");
            },
            8000));
        QCOMPARE(copied.size(), image.size());
        QCOMPARE(copied.pixelColor(60, 40), QColor(20, 140, 60));
    }

    // An image with a text: rotate (stored with the item), save (written, then shown in the file
    // manager), extract the text.
    void imageActions()
    {
        QImage image(90, 60, QImage::Format_RGB32);
        image.fill(QColor(200, 30, 30));
        const QString png = m_env->root() + "/files/shot.png";
        QVERIFY(image.save(png));
        QVERIFY(m_s->copyText("a row below the image"));
        QVERIFY(copy({"imagefile", png, "text", "caption words"}));
        QString id;
        QVERIFY(waitUntil([&] { return !(id = newestId(3)).isEmpty(); }));
        QVERIFY(showNewest());
        screenshot("details-actions-image");

        // Rotate by its button, then by its key: stored when the pane moves on to another item.
        act(2, true);
        QTest::qWait(500);
        act(2, false);
        QTest::qWait(500);
        m_s->key("Down");
        auto selection = [&] {
            return itemDbQuery(*m_env, "select selection from kx_table where id=" + id).value(0);
        };
        QVERIFY(waitUntil([&] { return selection() == "180"; }));

        // Save: the file in the image folder, then that file shown in the file manager.
        QVERIFY(showNewest());
        FakeFileManager::clearCalls();
        act(3, false);
        const QString saved = m_env->home() + "/Downloads/Nestrel - " + id + ".png";
        QVERIFY(waitUntil([&] { return !FakeFileManager::calls().isEmpty(); }, 8000));
        QCOMPARE(FakeFileManager::calls().constFirst().uris,
                 QStringList({QUrl::fromLocalFile(saved).toString(QUrl::FullyEncoded)}));
        QImage written(saved);
        QCOMPARE(written.size(), image.size());
        const QColor pixel = written.pixelColor(10, 10);
        QVERIFY2(qAbs(pixel.red() - 200) + qAbs(pixel.green() - 30) + qAbs(pixel.blue() - 30) <= 9,
                 qPrintable(pixel.name()));

        // A folder that takes no files: nothing written, a toast.
        const QString downloads = m_env->home() + "/Downloads";
        QVERIFY(QFile::setPermissions(downloads,
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        QImage other(40, 40, QImage::Format_RGB32);
        other.fill(Qt::blue);
        const QString otherPng = m_env->root() + "/files/other.png";
        QVERIFY(other.save(otherPng));
        QVERIFY(copy({"imagefile", otherPng}));
        QVERIFY(showNewest());
        act(2, false); // Save: no text, so no Extract text before it
        const bool toast = m_s->waitLog("[toast] Failed to save file", 8000);
        QVERIFY(QFile::setPermissions(downloads,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::ExeOther));
        QVERIFY(toast);
        QCOMPARE(QDir(downloads).entryList(QDir::Files).size(), 1);

        // Extract text: the text alone on the clipboard (the first image is the second row).
        QVERIFY(showNewest());
        m_s->key("Down");
        QTest::qWait(400);
        act(1, true);
        QVERIFY(waitUntil([] {
            return clipboard("UTF8_STRING") == "caption words"
                && !clipboardTargets().contains("image/png");
        }));
    }

    // A pinned item's copy becomes a history item, and the window turns to the history to show
    // it: F1 then pastes the history's first row, not the pin.
    void pinnedItemCopyTurnsToHistory()
    {
        QVERIFY(copy({"html", "<p>pinned <b>words</b></p>", "text", "pin source"}));
        PasteTargetProcess target;
        QVERIFY(target.start());
        QVERIFY(target.activate());
        QVERIFY(showNewest());
        const int history = m_s->historyTexts().size();
        m_s->key("p");
        QVERIFY(waitUntil([&] { return m_s->pinTexts().size() == 1; }));
        m_s->key("Right");
        QTest::qWait(500); // the lists slide
        m_s->key("1");
        QVERIFY(waitClipboard("UTF8_STRING", "pinned words"));
        QVERIFY(!clipboardTargets().contains("text/html"));
        QVERIFY(waitUntil([&] { return m_s->historyTexts().size() == history + 1; }));
        // Pasting the pin would give its own text, "pin source".
        const QByteArray was = target.lastText();
        m_s->key("F1");
        QVERIFY(waitUntil([&] { return target.lastText() == was + "pinned words"; }, 8000));
    }

    // Search as you type: the list holds only the matches, Enter pastes the first one into the
    // window that had the focus; the searches are remembered, and Up/Down bring them back.
    void searchPastesFirstMatchAndWalksHistory()
    {
        for (const char* text : {"apple pie", "banana split", "apple crumble", "cherry tart"})
            QVERIFY(m_s->copyText(text));
        PasteTargetProcess target;
        QVERIFY(target.start());

        // keys: typed into the search box after Ctrl+F; then, after a pause, the keys that paste.
        auto paste = [&](const QString& typed, const QString& keys, const QString& expected,
                         const QString& shot = {}) {
            if (!waitUntil([&] { return m_s->logCount("<<< exit") == m_s->logCount(">>> enter"); })
                || !target.activate() || !m_s->showByHotkey())
                return false;
            const QByteArray was = target.lastText();
            m_s->key("ctrl+f");
            if (typed.startsWith('@'))
                m_s->key(typed.mid(1));
            else
                m_s->type(typed);
            QTest::qWait(500);
            if (!shot.isEmpty())
                screenshot(shot);
            m_s->key(keys);
            if (waitUntil([&] { return target.lastText() == was + expected.toUtf8(); }, 8000))
                return true;
            qWarning() << "pasted" << target.lastText() << "expected" << expected;
            return false;
        };
        // Enter in the field: the first match, not the newest item.
        QVERIFY(paste("apple", "Return", "apple crumble", "search-apple"));
        // The second row of the matches is the other apple.
        QVERIFY(paste("apple", "Tab Down Return", "apple pie"));
        QVERIFY(paste("banana", "KP_Enter", "banana split"));
        QVERIFY(m_s->waitVisible(false));
        // Newest first, each text once.
        auto searches = [&] {
            QStringList texts;
            const QJsonArray list
                = QJsonDocument::fromJson(m_s->config("stack/search_history").toString().toUtf8())
                      .array();
            for (const QJsonValue& entry : list)
                texts << entry.toObject().value("text").toString();
            return texts;
        };
        QVERIFY(waitUntil([&] { return searches() == QStringList({"banana", "apple"}); }));

        // Up: the newest search; Up Up Up: empty, then round to the oldest; Down: the oldest;
        // Down Down Down: empty, then round to the newest. Each search used moves to the front.
        QVERIFY(paste("@Up", "Return", "banana split")); // banana, apple
        QVERIFY(paste("@Up Up Up", "Return", "apple crumble")); // apple, banana
        QVERIFY(paste("@Down", "Return", "banana split")); // banana, apple
        QVERIFY(paste("@Down Down Down", "Return", "banana split"));

        // Typed and pasted at once, before the search would have gone in by itself.
        QVERIFY(paste("@p i e Return", "", "apple pie"));
    }

    // "Show more" on a long emoji text: each click adds to the pane without moving what it shows,
    // and what the pane gives of its text (Ctrl+A, Ctrl+C; the primary selection of a mouse
    // selection) is exactly the part of the item shown, though the pane lays it out in blocks.
    void showMoreGivesTheItemsText()
    {
        const QString item = QString::fromUtf8("\U0001F389").repeated(5000);
        QVERIFY(copy({"text", item}));
        QVERIFY(showNewest());
        const QPoint origin = m_s->geometry().topLeft();
        // The pane's text, without its scroll bar, and the button under it.
        const QRect view(origin + QPoint(480, 70), QSize(400, 460));
        const QPoint showMore = origin + QPoint(685, 578);
        const auto showMoreAndWait = [&] {
            const int steps = m_s->logCount("show more from");
            click(showMore);
            return waitUntil([&] { return m_s->logCount("show more from") > steps; }, 10000);
        };
        click(view.topLeft() + QPoint(100, 30));
        // Filled past the view's end, then scrolled down a little: the next clicks leave that
        // view as it is.
        for (int step = 1; step <= 3; ++step)
            QVERIFY(showMoreAndWait());
        const auto scroll = [&](int notches) {
            const QPoint over = view.center();
            MainWindowSession::tool(
                "xdotool", {"mousemove", QString::number(over.x()), QString::number(over.y())});
            QTest::qWait(300);
            MainWindowSession::tool("xdotool",
                                    {"click", "--repeat", QString::number(notches), "5"});
        };
        scroll(2);
        QTest::qWait(700);
        const QImage before = grab(view);
        screenshot("details-show-more-before");
        QVERIFY(showMoreAndWait());
        QVERIFY(showMoreAndWait());
        QTest::qWait(700);
        screenshot("details-show-more-after");
        QCOMPARE(grab(view), before);

        // A mouse selection from the first line to the last line of the view scrolled
        // down (shift+click), across the pane's block starts.
        scroll(40);
        QTest::qWait(500);
        MainWindowSession::tool("xdotool", {"keydown", "shift"});
        click(view.bottomRight() - QPoint(20, 10));
        MainWindowSession::tool("xdotool", {"keyup", "shift"});
        screenshot("details-show-more-selected");
        const QString primary = QString::fromUtf8(selection("primary"));
        QVERIFY2(primary.size() > 2000, qPrintable(QString::number(primary.size())));
        QCOMPARE(primary.count('\n'), 0);
        QCOMPARE(primary, item.left(primary.size()));

        m_s->key("ctrl+a ctrl+c");
        QVERIFY(waitUntil([&] { return selection("clipboard").size() > primary.size(); }, 5000));
        const QString copied = QString::fromUtf8(selection("clipboard"));
        QCOMPARE(copied.count('\n'), 0);
        QCOMPARE(copied, item.left(copied.size()));
        const QString selected = QString::fromUtf8(selection("primary"));
        QCOMPARE(selected.count('\n'), 0);
        QCOMPARE(selected.size(), copied.size());
        QCOMPARE(selected, copied);
    }

    // Right-to-left text in the pane: aligned to its right edge, nothing cut off there.
    void rightToLeftTextShot()
    {
        QVERIFY(m_s->copyText(QString::fromUtf8(
            "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060c "
            "\u0647\u0630\u0627 \u0646\u0635 \u0639\u0631\u0628\u064a \u0637\u0648\u064a\u0644 "
            "\u0644\u0627\u062e\u062a\u0628\u0627\u0631 "
            "\u0627\u0644\u0645\u062d\u0627\u0630\u0627\u0629 "
            "\u0648\u0627\u0644\u0644\u0641 \u0641\u064a \u0644\u0648\u062d\u0629 "
            "\u0627\u0644\u062a\u0641\u0627\u0635\u064a\u0644 \u0633\u0637\u0631 "
            "\u062b\u0627\u0646")));
        QVERIFY(showNewest());
        screenshot("details-rtl-text");

        // The lines of text ink in the pane's view (right of the strip, under the title bar).
        const QString file = m_env->root() + "/rtl.png";
        QProcess::execute("import", {"-window", m_s->windowId(), file});
        const QImage image(file);
        QVERIFY(!image.isNull());
        const int left = 490;
        const int right = image.width() - 1;
        struct Line
        {
            int minX;
            int maxX;
        };
        QList<Line> lines;
        bool inLine = false;
        int edgeInk = 0;
        for (int y = 80; y < image.height() - 20; ++y) {
            Line row {right + 1, -1};
            for (int x = left; x <= right; ++x) {
                if (image.pixelColor(x, y).lightness() >= 110)
                    continue;
                row.minX = qMin(row.minX, x);
                row.maxX = qMax(row.maxX, x);
                if (x >= right - 2)
                    ++edgeInk;
            }
            if (row.maxX < 0) {
                inLine = false;
                continue;
            }
            if (!inLine)
                lines.append(row);
            lines.last().minX = qMin(lines.last().minX, row.minX);
            lines.last().maxX = qMax(lines.last().maxX, row.maxX);
            inLine = true;
        }
        QVERIFY2(lines.size() >= 2, qPrintable(QString::number(lines.size())));
        // The short last line sits at the right edge, and nothing touches the edge itself.
        const Line last = lines.last();
        const QString where = QString("last line %1..%2 of %3..%4, ink at the edge %5")
                                  .arg(last.minX)
                                  .arg(last.maxX)
                                  .arg(left)
                                  .arg(right)
                                  .arg(edgeInk);
        QVERIFY2(last.maxX > right - 40, qPrintable(where));
        QVERIFY2(last.minX > left + (right - left) / 3, qPrintable(where));
        QCOMPARE(edgeInk, 0);
    }
};

QTEST_MAIN(TestDetailsActionsE2e)
#include "tst_details_actions_e2e.moc"
