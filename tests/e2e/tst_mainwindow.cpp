// The real Nestrel's main window with a window manager (openbox) and a tray (trayer): geometry
// on first start and restored after a quit from the tray, hiding and showing (the first key after
// every show), the keyboard map end to end with a second program as paste target, the hiding policy
// around a direct paste, stay-on-top, toasts, settings written at their times, the details pane
// after the pointer leaves a hovered row, and bad settings.

#include "mainwindowsession.h"
#include "pastetargetprocess.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <csignal>

namespace {

#ifdef MAINWINDOW_TRAY
constexpr bool kTrayRun = true;
#else
constexpr bool kTrayRun = false;
#endif

const QStringList kTexts
    = {"alpha one", "bravo two", "charlie three", "delta four", "echo five", "foxtrot six"};

bool near(int a, int b, int tolerance = 3)
{
    return qAbs(a - b) <= tolerance;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Six texts in the history, newest first: foxtrot six ... alpha one.
    static bool fillHistory(MainWindowSession& s)
    {
        for (const QString& t : kTexts) {
            if (!s.copyText(t))
                return false;
        }
        return true;
    }

    // Pastes with keys while the target had the focus; true when the target received text.
    static bool pasteWith(MainWindowSession& s, PasteTargetProcess& target, const QString& keys,
                          const QString& text, const QString& before = {})
    {
        // One paste at a time: the last one ends after it put the clipboard back.
        if (!waitUntil([&] { return s.logCount("<<< exit") == s.logCount(">>> enter"); }))
            return false;
        if (!target.activate() || !s.showByHotkey())
            return false;
        // Groups apart by "|": a list switch ignores keys while it slides.
        for (const QString& group : before.split('|', Qt::SkipEmptyParts))
            s.key(group);
        const QByteArray was = target.lastText();
        s.key(keys);
        if (waitUntil([&] { return target.lastText() == was + text.toUtf8(); }, 8000))
            return true;
        qWarning().noquote() << s.run().log().right(2500);
        return false;
    }

private Q_SLOTS:
    void firstStartGeometryRestoredAfterTrayQuit()
    {
        if (!kTrayRun)
            QSKIP("runs with a tray host (tst_mainwindow_tray)");
        TestEnv env;
        QRect moved;
        {
            MainWindowSession s(env);
            QVERIFY(s.start());
            QVERIFY(s.showByHotkey());
            const QRect first = s.geometry();
            QCOMPARE(first.size(), QSize(600, 450));
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            QVERIFY2(near(first.center().x(), screen.center().x())
                         && near(first.center().y(), screen.center().y()),
                     qPrintable(QString("%1,%2").arg(first.x()).arg(first.y())));

            // Moved from a free spot of the title bar.
            const QPoint grab = first.topLeft() + QPoint(250, 14);
            s.mouseDrag(grab, grab + QPoint(-140, 70));
            QVERIFY(waitUntil([&] { return s.geometry().topLeft() != first.topLeft(); }));
            const QRect afterMove = s.geometry();
            QVERIFY2(near(afterMove.x(), first.x() - 140, 6)
                         && near(afterMove.y(), first.y() + 70, 6),
                     qPrintable(QString("%1,%2").arg(afterMove.x()).arg(afterMove.y())));
            QCOMPARE(afterMove.size(), first.size());

            // Resized from the bottom-right corner.
            const QPoint corner = afterMove.bottomRight() - QPoint(2, 2);
            s.mouseDrag(corner, corner + QPoint(90, 60));
            QVERIFY(waitUntil([&] { return s.geometry().size() != first.size(); }));
            moved = s.geometry();
            QVERIFY2(near(moved.width(), 690, 8) && near(moved.height(), 510, 8),
                     qPrintable(QString("%1x%2").arg(moved.width()).arg(moved.height())));
            QCOMPARE(moved.topLeft(), afterMove.topLeft());

            // Quit from the tray menu.
            QVERIFY(s.openTrayMenu());
            s.key("Up Return");
            QVERIFY(s.run().waitForExit(15000));
            QCOMPARE(s.run().exitCode(), 0);
            QCOMPARE(s.config("other/wnd_size").toSize(), moved.size());
            QCOMPARE(s.config("other/wnd_pos").toPoint(), moved.topLeft());
        }
        MainWindowSession again(env);
        QVERIFY(again.start());
        again.key("ctrl+shift+c");
        QVERIFY(again.waitVisible(true));
        QCOMPARE(again.geometry(), moved);
        QVERIFY(again.quitBySignal());
    }

    void closeAndEscHideSecondStartToggles()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow): a dock would take the paste");
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        QVERIFY(s.showByHotkey());

        s.key("alt+F4");
        QVERIFY(s.waitVisible(false));
        QVERIFY(s.run().isRunning());

        QVERIFY(s.showByHotkey());
        s.key("Escape");
        QVERIFY(s.waitVisible(false));
        QVERIFY(s.run().isRunning());

        // A second start shows the hidden window, and hides it when it is visible and active.
        QCOMPARE(s.startSecondInstance(), 255);
        QVERIFY(s.waitVisible(true));
        QVERIFY(s.waitActive());
        QCOMPARE(s.startSecondInstance(), 255);
        QVERIFY(s.waitVisible(false));
        QVERIFY(s.run().isRunning());
        QVERIFY(s.quitBySignal());
        QCOMPARE(s.run().exitCode(), 0);
    }

    // The Esc that hid the window is released in another window: the next show's first Esc is
    // still a new press. Shown by the hotkey, Esc 0.3 s later hides the window, every time; text
    // typed right after a show reaches the search field.
    void firstKeyAfterEveryShow()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow)");
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        // Shown by the hotkey; keys go out 0.3 s after the window maps.
        auto show = [&] {
            MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
            if (!s.waitVisible(true))
                return false;
            QTest::qWait(300);
            return s.waitActive();
        };
        for (int i = 1; i <= 15; ++i) {
            QVERIFY2(show(), qPrintable(QString("show %1").arg(i)));
            MainWindowSession::tool("xdotool", {"key", "Escape"});
            // A lost Esc never hides it: the bound only allows for a loaded machine.
            QVERIFY2(s.waitVisible(false), qPrintable(QString("Esc after show %1").arg(i)));
        }

        QVERIFY(show());
        MainWindowSession::tool("xdotool", {"key", "ctrl+f"});
        MainWindowSession::tool("xdotool", {"type", "--delay", "40", "quokka"});
        MainWindowSession::tool("xdotool", {"key", "Escape"});
        QVERIFY(s.waitVisible(false));
        // The search went to the search history: six characters, all of them typed.
        QVERIFY(s.waitLog("search history 1 entries, newest 6 characters"));
        QVERIFY(s.quitBySignal());
    }

    // Two presses of one key that reach the window together, after it was busy, are two
    // presses and not a key held down: both delete a row.
    void keysQueuedWhileBusyCountEach()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow)");
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        for (const QString& t : kTexts.mid(0, 3))
            QVERIFY(s.copyText(t));
        QVERIFY(s.showByHotkey());
        const pid_t pid = pid_t(s.run().pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        MainWindowSession::tool("xdotool", {"key", "--delay", "150", "Delete", "Delete"});
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY(waitUntil([&] { return s.historyTexts() == QStringList {"alpha one"}; }));
        QVERIFY(s.quitBySignal());
    }

    // The window manager gave the window the focus and then the hotkey was pressed, while the
    // program was busy: both reach it at once, and the hotkey hides the window, as it does for a
    // window that has the focus.
    void hotkeyAfterFocusWhileBusyHides()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow)");
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        PasteTargetProcess other;
        QVERIFY(other.start());
        QVERIFY(s.showByHotkey());
        const QString window = s.windowId();
        // Another program takes the focus; the program knows it has lost it.
        QVERIFY(other.activate());
        QVERIFY(waitUntil(
            [&] {
                const QString log = s.run().log();
                return log.lastIndexOf("[wnd] focus out") > log.lastIndexOf("[wnd] focus in");
            },
            10000));
        const pid_t pid = pid_t(s.run().pid());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        MainWindowSession::tool("xdotool", {"windowactivate", "--sync", window}, 10000);
        const bool active = s.isActive();
        MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY(active);
        QVERIFY2(s.waitVisible(false, 15000), qPrintable(s.run().log().right(1500)));
        QVERIFY(s.quitBySignal());
    }

    void keyboardMap()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow): a dock would take the paste");
        TestEnv env;
        MainWindowSession s(env);
        s.setConfig("keyboard/key_pause_monitor", "Ctrl+Shift+P");
        QVERIFY(s.start());
        PasteTargetProcess target;
        QVERIFY(target.start());
        QVERIFY(fillHistory(s));
        const QStringList history = s.historyTexts();
        QCOMPARE(history.mid(0, 6),
                 (QStringList {"foxtrot six", "echo five", "delta four", "charlie three",
                               "bravo two", "alpha one"}));

        // Down/Up and S/W move the selection; Enter, Return and Ctrl+V paste it, then the
        // clipboard is the newest item again.
        QVERIFY(pasteWith(s, target, "Return", "delta four", "Down Down Up s"));
        QVERIFY(waitUntil([&] { return s.clipboardText() == "foxtrot six"; }, 5000));
        QVERIFY(pasteWith(s, target, "KP_Enter", "echo five", "s s w"));
        QVERIFY(pasteWith(s, target, "ctrl+v", "foxtrot six"));
        QVERIFY(waitUntil([&] { return s.clipboardText() == "foxtrot six"; }, 5000));
        QCOMPARE(s.historyTexts(), history);

        // F2 pastes the second row.
        QVERIFY(pasteWith(s, target, "F2", "echo five"));

        // Space copies the row, which moves to the top.
        QVERIFY(s.showByHotkey());
        s.key("Down Down Down space");
        QVERIFY(waitUntil([&] { return s.clipboardText() == "charlie three"; }));
        QVERIFY(waitUntil([&] { return s.historyTexts().value(0) == "charlie three"; }));

        // P pins the current row (twice: rows 1 and 2).
        s.key("Escape");
        QVERIFY(s.waitVisible(false));
        QVERIFY(s.showByHotkey());
        s.key("Down p Down p");
        QVERIFY(waitUntil([&] { return s.pinTexts().size() == 2; }));
        QCOMPARE(s.pinTexts(), (QStringList {"echo five", "foxtrot six"}));

        // Right / D show the pins, Left / A the history: pasting row 0 tells which is shown.
        s.key("Escape");
        QVERIFY(pasteWith(s, target, "Return", "echo five", "Right"));
        QVERIFY(pasteWith(s, target, "Return", "charlie three", "Right|Left"));
        QVERIFY(pasteWith(s, target, "Return", "echo five", "d"));
        QVERIFY(pasteWith(s, target, "Return", "charlie three", "d|a"));

        // Del and Ctrl+D delete one row each; held down, still one row. Deleting row 0 puts the
        // next item on the clipboard.
        QVERIFY(s.showByHotkey());
        const int rows = s.historyTexts().size();
        s.key("Delete");
        QVERIFY(waitUntil([&] { return s.historyTexts().size() == rows - 1; }));
        QCOMPARE(s.historyTexts().value(0), QStringLiteral("foxtrot six"));
        QVERIFY(waitUntil([&] { return s.clipboardText() == "foxtrot six"; }));
        // Deleting another row leaves the clipboard alone. It holds a text that is no row (copied
        // while monitoring is paused), so putting row 0 back would show.
        s.key("ctrl+shift+p");
        QVERIFY(s.waitLog("app pause status false to true"));
        QProcess outside;
        outside.start("xclip", {"-selection", "clipboard"});
        QVERIFY(outside.waitForStarted(3000));
        outside.write("not in the history");
        outside.closeWriteChannel();
        outside.waitForFinished(3000);
        QVERIFY(waitUntil([&] { return s.clipboardText() == "not in the history"; }));
        s.key("Down ctrl+d");
        QVERIFY(waitUntil([&] { return s.historyTexts().size() == rows - 2; }));
        QTest::qWait(500);
        QCOMPARE(s.clipboardText(), QStringLiteral("not in the history"));
        MainWindowSession::tool("xdotool", {"keydown", "Delete"});
        QTest::qWait(1500);
        MainWindowSession::tool("xdotool", {"keyup", "Delete"});
        QTest::qWait(500);
        QCOMPARE(s.historyTexts().size(), rows - 3);

        // Clear all: Esc cancels, and so does Return (Cancel has the focus); Return on OK,
        // reached with Shift+Tab, clears.
        s.key("ctrl+shift+d");
        QVERIFY(s.waitLog("[confirm] Are you sure you want to clear all history?"));
        s.key("Escape");
        QVERIFY(s.waitLog("[confirm] closed false"));
        QCOMPARE(s.historyTexts().size(), rows - 3);
        QVERIFY(!s.windowId().isEmpty());
        s.key("ctrl+shift+d");
        QVERIFY(waitUntil([&] { return s.logCount("[confirm] Are you sure") == 2; }));
        s.key("Return");
        QVERIFY(waitUntil([&] { return s.logCount("[confirm] closed false") == 2; }));
        QVERIFY(!s.run().log().contains("[confirm] closed true"));
        QCOMPARE(s.historyTexts().size(), rows - 3);
        s.key("ctrl+shift+d");
        QVERIFY(waitUntil([&] { return s.logCount("[confirm] Are you sure") == 3; }));
        s.key("shift+Tab");
        s.key("Return");
        QVERIFY(s.waitLog("[confirm] closed true"));
        QVERIFY(waitUntil([&] { return s.historyTexts().isEmpty(); }));
        QCOMPARE(s.pinTexts().size(), 2);

        // V, T and H: pane visibility and position are written shortly after, the row height
        // only when the program ends.
        QCOMPARE(s.config("stack/dv_visible"), QVariant());
        s.key("v t h");
        QVERIFY(waitUntil([&] { return s.config("stack/dv_visible").isValid(); }));
        QCOMPARE(s.config("stack/dv_visible").toBool(), false);
        QCOMPARE(s.config("stack/dv_pos").toInt(), 2);
        QCOMPARE(s.config("stack/list_item_height_type"), QVariant());

        // Ctrl+` sets and clears stay-on-top, with its toast.
        QVERIFY(!s.netWmState().contains("_NET_WM_STATE_ABOVE"));
        s.key("ctrl+grave");
        QVERIFY(waitUntil([&] { return s.netWmState().contains("_NET_WM_STATE_ABOVE"); }));
        QCOMPARE(s.config("other/stay_on_top").toBool(), true);
        QVERIFY(s.waitLog(QString::fromUtf8("[toast] Stay on top: ✔")));
        s.key("ctrl+grave");
        QVERIFY(waitUntil([&] { return !s.netWmState().contains("_NET_WM_STATE_ABOVE"); }));
        QCOMPARE(s.config("other/stay_on_top").toBool(), false);
        QVERIFY(s.waitLog(QString::fromUtf8("[toast] Stay on top: ✘")));

        QVERIFY(s.quitBySignal());
        QCOMPARE(s.config("stack/list_item_height_type").toInt(), 2);
    }

    void directPasteHidingPolicy_data()
    {
        QTest::addColumn<int>("hideWhen");
        QTest::addColumn<bool>("filtered");
        QTest::newRow("item pasted") << 0 << false;
        QTest::newRow("item pasted, filtered") << 0 << true;
        QTest::newRow("focus lost, filtered") << 1 << true;
        QTest::newRow("manually close") << 2 << false;
        QTest::newRow("manually close, filtered") << 2 << true;
    }
    void directPasteHidingPolicy()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow): a dock would take the paste");
        QFETCH(int, hideWhen);
        QFETCH(bool, filtered);
        TestEnv env;
        MainWindowSession s(env);
        s.setConfig("stack/hide_wnd_when", hideWhen);
        QVERIFY(s.start());
        PasteTargetProcess target;
        QVERIFY(target.start());
        QVERIFY(fillHistory(s));

        // Filtered: "three" leaves one row; the search field hands the focus to the list.
        const QString expected
            = filtered ? QStringLiteral("charlie three") : QStringLiteral("delta four");
        QVERIFY(target.activate());
        QVERIFY(s.showByHotkey());
        // Every state the window manager gives the window while it pastes.
        QProcess states;
        if (hideWhen == 2) {
            states.start("xprop", {"-spy", "-id", s.windowId(), "_NET_WM_STATE"});
            QVERIFY(states.waitForStarted(3000));
            QVERIFY(waitUntil([&] { return states.bytesAvailable() > 0; }));
        }
        if (filtered) {
            s.key("ctrl+f t h r e e");
            QTest::qWait(400); // the search applies after its debounce
            s.key("Tab");
        } else {
            s.key("Down Down");
        }
        const QByteArray was = target.lastText();
        s.key("Return");
        const bool pasted
            = waitUntil([&] { return target.lastText() == was + expected.toUtf8(); }, 8000);
        if (!pasted)
            qWarning().noquote() << s.run().log().right(3000) << target.output();
        QVERIFY(pasted);

        if (hideWhen == 2) {
            // Stays open, on top while pasting and only then.
            QVERIFY(!s.windowId().isEmpty());
            QVERIFY(waitUntil([&] { return !s.netWmState().contains("_NET_WM_STATE_ABOVE"); }));
            QVERIFY(s.waitLog("<<< exit"));
            QTest::qWait(300);
            states.kill();
            states.waitForFinished(3000);
            const QByteArray seen = states.readAllStandardOutput();
            QVERIFY2(seen.contains("_NET_WM_STATE_ABOVE"), seen.constData());
            QVERIFY2(!seen.trimmed().split('\n').last().contains("_NET_WM_STATE_ABOVE"),
                     seen.constData());
        } else {
            QVERIFY(s.waitVisible(false));
            if (hideWhen == 1) {
                // Losing the focus hides it too.
                QVERIFY(s.showByHotkey());
                QVERIFY(target.activate());
                QVERIFY(s.waitVisible(false));
            }
        }
        QVERIFY(s.quitBySignal());
    }

    // Text in both search fields, Esc: shown again by the hotkey, the history is unfiltered
    // and Return pastes its newest item. No typed search reaches the log.
    void hidingClearsBothSearches()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow): a dock would take the paste");
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        PasteTargetProcess target;
        QVERIFY(target.start());
        QVERIFY(fillHistory(s));

        // The pin field still has the focus at Esc.
        QVERIFY(target.activate());
        QVERIFY(s.showByHotkey());
        s.key("ctrl+f");
        s.type("charl");
        QTest::qWait(400);
        s.key("Tab Right");
        QTest::qWait(400);
        s.key("ctrl+f");
        s.type("quokka");
        s.key("Escape");
        QVERIFY(s.waitVisible(false));
        // Both searches went to the search history, and only as counts to the log.
        QVERIFY(s.waitLog("search history 2"));
        for (const char* typed : {"charl", "quokka"})
            QVERIFY2(!s.run().log().contains(QLatin1String(typed)), typed);

        QVERIFY(pasteWith(s, target, "Return", "foxtrot six"));
        QVERIFY(s.quitBySignal());
    }

    // Right and at once Esc, hidden during the slide to the pins: shown again, the window is on
    // the history, and Return pastes its newest item rather than a pin.
    void hiddenDuringTheSlideToThePins()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow): a dock would take the paste");
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        PasteTargetProcess target;
        QVERIFY(target.start());
        QVERIFY(fillHistory(s));
        QVERIFY(s.showByHotkey());
        s.key("Down p");
        QVERIFY(waitUntil([&] { return s.pinTexts() == QStringList {"echo five"}; }));
        s.key("Escape");
        QVERIFY(s.waitVisible(false));

        QVERIFY(target.activate());
        QVERIFY(s.showByHotkey());
        MainWindowSession::tool("xdotool", {"key", "--delay", "30", "Right", "Escape"});
        QVERIFY(s.waitVisible(false));
        QVERIFY(pasteWith(s, target, "Return", "foxtrot six"));
        QVERIFY(s.quitBySignal());
    }

    // The pin limit's toast comes from the models with no window: the main window shows it.
    void toastWithoutWindowShowsInMainWindow()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow): a dock would take the paste");
        TestEnv env;
        MainWindowSession s(env);
        s.setUserIni("list_item_max_count_pin", "1");
        QVERIFY(s.start());
        QVERIFY(fillHistory(s));
        QVERIFY(s.showByHotkey());
        s.key("p Down p");
        QVERIFY(s.waitLog("[toast] You may only pin 1 items."));
        QCOMPARE(s.pinTexts().size(), 1);
        QVERIFY(s.quitBySignal());
    }

    // A change of the pane position just before quitting is still written.
    void pendingSettingWrittenAtQuit()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow): a dock would take the paste");
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        QVERIFY(s.showByHotkey());
        // Keys reach the window: stay-on-top is written at once. (A first key right after the
        // window comes up is now and then lost on a loaded machine.)
        QVERIFY(waitUntil([&] {
            s.key("ctrl+grave");
            return waitUntil([&] { return s.config("other/stay_on_top").toBool(); }, 1000);
        }));
        // Quit as soon as the program has taken the key: the write is then most likely still
        // pending (a loaded machine may take longer, and the timer writes it).
        MainWindowSession::tool("xdotool", {"key", "t"});
        QVERIFY(s.waitLog("[refs] dv_pos 2", 30000));
        QVERIFY(s.quitBySignal());
        if (s.config("stack/dv_pos").toInt() != 2)
            qWarning().noquote() << s.run().log().right(2500);
        QCOMPARE(s.config("stack/dv_pos").toInt(), 2);
    }

    // The window comes up under a resting pointer, which previews the colour row beneath it
    // (highlighted, its buttons shown); once the pointer leaves the window the pane shows the
    // selected row again shortly (1.5 s allowed on a loaded machine), and the row is plain again.
    // The X server tells the window that the pointer left; a leave that never comes is
    // tst_hoverhelper's case.
    void paneBackOnSelectedRowOncePointerLeaves()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow)");
        TestEnv env;
        MainWindowSession s(env);
        // The pane on the right, the hover preview on.
        s.setPaneWindow(true);
        QVERIFY(s.start());
        // Newest first: blue (selected when shown), green, red. A colour fills the pane.
        const QColor red("#e02020");
        const QColor blue("#2040e0");
        for (const QColor& c : {red, QColor("#20c040"), blue})
            QVERIFY(s.copyFromSource({"color", c.name()}));

        // Window coordinates: the red row, a spot of that row the hover buttons take, the pane.
        const QPoint redRow(160, 214);
        const QPoint redRowEnd(390, 214);
        const QPoint pane(840, 160);
        QImage shot;
        QPoint origin;
        auto look = [&](const QString& name) {
            const QString file = env.root() + "/" + name + ".png";
            QProcess::execute("import", {"-window", "root", file});
            shot = QImage(file);
            return !shot.isNull();
        };
        auto is = [&](const QPoint& p, const QColor& c) {
            const QColor got = shot.pixelColor(origin + p);
            return qAbs(got.red() - c.red()) + qAbs(got.green() - c.green())
                + qAbs(got.blue() - c.blue())
                <= 12;
        };
        auto pointerTo = [](const QPoint& p) {
            MainWindowSession::tool("xdotool",
                                    {"mousemove", QString::number(p.x()), QString::number(p.y())});
        };

        const QPoint away(1270, 1010);
        pointerTo(away);
        QVERIFY(s.showByHotkey());
        origin = s.geometry().topLeft();
        QVERIFY2(
            waitUntil([&] { return look("hover-none") && is(pane, blue) && is(redRowEnd, red); }),
            "the selected blue row is shown");
        s.hideIfShown();

        pointerTo(origin + redRow);
        QTest::qWait(300);
        QVERIFY(s.showByHotkey());
        QVERIFY2(waitUntil([&] { return look("hover-red") && is(pane, red); }),
                 "the row under the pointer is previewed");
        QVERIFY2(!is(redRowEnd, red), "the row under the pointer shows its buttons");

        pointerTo(away);
        QVERIFY2(waitUntil([&] { return look("hover-left") && is(pane, blue); }, 1500),
                 "the pane stays on the hovered row");
        QVERIFY2(waitUntil([&] { return look("hover-left") && is(redRowEnd, red); }, 1000),
                 "the row stays highlighted");
        QVERIFY(s.quitBySignal());
    }

    // Unusable settings: the window still opens on the screen and works.
    void badSettings()
    {
        if (kTrayRun)
            QSKIP("runs without a tray host (tst_mainwindow): a dock would take the paste");
        TestEnv env;
        MainWindowSession s(env);
        s.setUserIni("shortcut_pin_item", "%%%bad");
        s.setUserIni("shortcut_switch_item_height", "");
        s.setConfig("other/wnd_pos", QPoint(9000, -7000));
        s.setConfig("other/wnd_size", QSize(-40, -30));
        s.setConfig("stack/dv_pos", 9);
        s.setConfig("stack/list_item_height_type", 42);
        s.setConfig("stack/hide_wnd_when", 7);
        s.setConfig("pin/tags_data", "{not json");
        QVERIFY(s.start());
        PasteTargetProcess target;
        QVERIFY(target.start());
        QVERIFY(fillHistory(s));
        QVERIFY(s.waitLog("shortcut_pin_item"));
        QVERIFY(s.waitLog("shortcut_switch_item_height"));

        QVERIFY(target.activate());
        QVERIFY(s.showByHotkey());
        const QRect g = s.geometry();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(g),
                 qPrintable(
                     QString("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
        // The pin key is off; the rest of the map works, and an unknown hiding value keeps the
        // window open.
        s.key("p");
        QTest::qWait(300);
        QVERIFY(s.pinTexts().isEmpty());
        s.key("t");
        QVERIFY(waitUntil([&] { return s.config("stack/dv_pos").toInt() == 2; }));
        const QByteArray was = target.lastText();
        s.key("Down Return");
        QVERIFY(waitUntil([&] { return target.lastText() == was + "echo five"; }, 8000));
        QVERIFY(!s.windowId().isEmpty());
        QVERIFY(s.quitBySignal());
        QCOMPARE(s.run().exitCode(), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
