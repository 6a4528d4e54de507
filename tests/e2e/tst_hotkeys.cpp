// The real Nestrel answering its system-wide hotkeys under Xvfb with openbox.
#include "nestrelrun.h"
#include "testenv.h"

#include "qxtglobalshortcut.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

const QRegularExpression kReady(QStringLiteral(R"(\[main\] ready)"));

// Blocks until xdotool exits and ignores its exit code, so a failed key press only shows up in the
// waits that follow.
void xdotool(const QStringList& args)
{
    QProcess::execute("xdotool", args);
}

// xclip owns the clipboard until another program takes it; it must outlive the capture.
void copyText(QProcess& xclip, const QByteArray& text)
{
    // With -loops 1, xclip serves a single paste request and then exits.
    xclip.start("xclip", {"-selection", "clipboard", "-loops", "1"});
    xclip.waitForStarted();
    xclip.write(text);
    // Closing stdin tells xclip the text is complete, so it can take the clipboard.
    xclip.closeWriteChannel();
}

} // namespace

class TestHotkeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The default Ctrl+Shift+C must toggle the window: the first press shows and activates it, the
    // second hides it. The same must work with NumLock on and with the key held down.
    void showAndHideWithNumLockAndHeldKey()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady));
        QVERIFY(nestrel.log().contains(R"([main] global shortcut main "Ctrl+Shift+C" true)"));
        QVERIFY(!nestrelWindowVisible());

        xdotool({"key", "ctrl+shift+c"});
        QVERIFY(waitUntil(nestrelWindowActive));
        xdotool({"key", "ctrl+shift+c"});
        QVERIFY(waitUntil([] { return !nestrelWindowVisible(); }));

        // NumLock adds a modifier bit to every key event.
        xdotool({"key", "Num_Lock"});
        xdotool({"key", "ctrl+shift+c"});
        QVERIFY(waitUntil(nestrelWindowActive));
        xdotool({"key", "ctrl+shift+c"});
        QVERIFY(waitUntil([] { return !nestrelWindowVisible(); }));
        // NumLock is turned off again so the held-key step runs without the extra modifier.
        xdotool({"key", "Num_Lock"});

        // Held long enough for the server's auto-repeat: still one toggle.
        xdotool({"keydown", "ctrl+shift+c"});
        QTest::qWait(1500);
        xdotool({"keyup", "ctrl+shift+c"});
        // The window must be visible after release. The extra 500 ms then shows that no repeated
        // press hid it again.
        QVERIFY(waitUntil(nestrelWindowVisible));
        QTest::qWait(500);
        QVERIFY(nestrelWindowVisible());

        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
    }

    // A hotkey already grabbed by this test process must be logged as failed, while the configured
    // pause key still registers and pauses capture.
    void takenHotkeyIsLoggedAndPauseKeyWorks()
    {
        TestEnv env;
        QVERIFY(
            writeFile(env.dataDir() + "config.ini", "[keyboard]\nkey_pause_monitor=Ctrl+Alt+P\n"));
        // Another program holds Ctrl+Shift+C first.
        QxtGlobalShortcut taken;
        // The grab lasts for the whole test because taken stays in scope while Nestrel starts.
        QVERIFY(taken.setShortcut(QKeySequence("Ctrl+Shift+C")));

        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady));
        QVERIFY(nestrel.log().contains(R"([main] global shortcut main "Ctrl+Shift+C" false)"));
        QVERIFY(nestrel.log().contains(R"([main] global shortcut pause "Ctrl+Alt+P" true)"));
        // Copies are made only after monitoring has started, so the first one is not missed.
        QVERIFY(nestrel.waitForLog(QRegularExpression("startMonitor")));

        QProcess first;
        copyText(first, "captured while monitoring");
        QVERIFY(waitUntil([&] { return itemDbRows(env) == 1; }, 8000));

        xdotool({"key", "ctrl+alt+p"});
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(app pause status false to true)")));
        QProcess second;
        copyText(second, "copied while paused");
        QTest::qWait(1000); // several polls
        // Still one row, so the copy made while paused was not stored.
        QCOMPARE(itemDbRows(env), 1);

        xdotool({"key", "ctrl+alt+p"});
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(app pause status true to false)")));
        QProcess third;
        copyText(third, "captured again");
        // Once unpaused, the next copy is stored again, which brings the count to two.
        QVERIFY(waitUntil([&] { return itemDbRows(env) == 2; }, 8000));

        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
    }
};

QTEST_MAIN(TestHotkeys)
#include "tst_hotkeys.moc"
