/*
 * Tests the X11 window queries and activation against two windows of a separate helper process,
 * and for some checks against a window of the test itself. initTestCase starts the peer, reads its
 * "ready <id> <id>" line into m_a and m_b, and waits until both ids appear in the stacking list;
 * every later test relies on those ids, and cleanupTestCase kills the peer. Several tests change X
 * properties with xprop or xdotool and then poll with waitUntil, because the server and the window
 * manager apply such changes asynchronously. Some tests leave m_a or m_b in front, so later tests
 * activate what they need first.
 */
#include "common/platform/x11windows.h"
#include "desktopservices.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <xcb/xcb.h>

#include <X11/Xlib.h>

// Window queries and activation against the real windows of another process. Runs with a window
// manager (openbox) and without one; the checks that need the window manager's state say so.
class TestX11Windows : public QObject
{
    Q_OBJECT

private:
    // The helper process that owns both windows; it runs for the whole test case.
    QProcess m_peer;
    // Window ids of the peer's first and second windows, parsed from its ready line; zero until
    // initTestCase has read them.
    WId m_a = 0;
    WId m_b = 0;
    // A window of this process, used as the one in front in the paste-target test and released by
    // reset at that test's end.
    std::unique_ptr<QRasterWindow> m_own;

    // True only when the program ends within 5 s, was not killed by a signal and exits with 0. A
    // program that cannot start fails waitForFinished and gives false.
    static bool runTool(const QString& program, const QStringList& args)
    {
        QProcess tool;
        tool.start(program, args);
        return tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit
            && tool.exitCode() == 0;
    }

    // Both windows must be in the stacking list, and upper must come first, since the list is read
    // top-most first. With stack {own, b, a}, isAbove(b, a) compares 1 < 2 and is true. A window
    // missing from the list gives false either way round.
    static bool isAbove(WId upper, WId lower)
    {
        const QList<WId> stack = platform::stackedWindows();
        const qsizetype up = stack.indexOf(upper), low = stack.indexOf(lower);
        return up >= 0 && low >= 0 && up < low;
    }

    // Passes this process's pid so the search can tell the test's own windows from the peer's; the
    // test checks that windowProcessId(own) gives the same pid.
    static WId pasteTargetBelow(WId own)
    {
        return platform::pasteTargetBelow(own, QCoreApplication::applicationPid());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The tests need a native X11 connection; under another platform plugin the pointer is
        // null and the whole case fails here.
        QVERIFY2(qGuiApp->nativeInterface<QNativeInterface::QX11Application>(), "needs X11");
        // The run with openbox must take the window manager's road, the bare run the other.
        QCOMPARE(
            platform::hasWindowManager(),
            runTool("sh", {"-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}));
        // The peer makes one top-level window per argument; the second title is non-ASCII, so
        // title reading is checked past plain ASCII.
        m_peer.setProgram(binPath("windowpeer"));
        m_peer.setArguments({"Nestrel peer A", "Pëer B ✓"});
        m_peer.start();
        QVERIFY(m_peer.waitForStarted());
        // The peer prints its line only after every window is exposed, so a readable line means
        // both ids are final.
        QVERIFY(waitUntil([this] { return m_peer.canReadLine(); }, 10000));
        // A line such as "ready 4194307 4194312" splits on spaces into exactly three parts.
        const QList<QByteArray> ready = m_peer.readLine().trimmed().split(' ');
        QCOMPARE(ready.size(), 3);
        QCOMPARE(ready.first(), QByteArray("ready"));
        m_a = ready.at(1).toULongLong();
        m_b = ready.at(2).toULongLong();
        QVERIFY(m_a != 0 && m_b != 0);
        // Being exposed in the peer does not put the windows in this process's view of the stack
        // at once, so poll until both are listed.
        QVERIFY(waitUntil([this] {
            const QList<WId> stack = platform::stackedWindows();
            return stack.contains(m_a) && stack.contains(m_b);
        }));
    }

    void cleanupTestCase()
    {
        // The peer never exits by itself, so it must be killed and then reaped.
        m_peer.kill();
        m_peer.waitForFinished();
    }

    void titleProcessAndVisibility()
    {
        QCOMPARE(platform::windowTitle(m_a), QStringLiteral("Nestrel peer A"));
        QCOMPARE(platform::windowTitle(m_b), QStringLiteral("Pëer B ✓"));
        QCOMPARE(platform::windowProcessId(m_a), m_peer.processId());
        // The expectation is canonical, so windowExecutable must give the resolved path even when
        // binPath goes through a link.
        QCOMPARE(platform::windowExecutable(m_b),
                 QFileInfo(binPath("windowpeer")).canonicalFilePath());
        QVERIFY(platform::isWindowVisible(m_a));
        QVERIFY(platform::isWindowVisible(m_b));
        QVERIFY(!platform::isDesktopWindow(m_a));
    }

    void goneWindowsReportNothing()
    {
        // A window id that no client has created; every query must give its empty value rather
        // than fail.
        const WId gone = 0x7ffffff0; // no such client
        QCOMPARE(platform::windowTitle(gone), QString());
        QVERIFY(!platform::isWindowVisible(gone));
        QCOMPARE(platform::windowProcessId(gone), -1);
        QCOMPARE(platform::windowExecutable(gone), QString());
        // Activating a missing window or id 0 must report failure.
        QVERIFY(!forceForegroundWindow(gone));
        QVERIFY(!forceForegroundWindow(0));
    }

    // Activation puts the window in front and on top of the stack, each way round.
    void activationAndStackingOrder()
    {
        // activeWindow is compared at once after activation, but the stacking order is polled,
        // since restacking can land later.
        QVERIFY(forceForegroundWindow(m_a));
        QCOMPARE(platform::activeWindow(), m_a);
        QVERIFY(waitUntil([this] { return isAbove(m_a, m_b); }));
        // The process name is the executable's base name, with no folder.
        QCOMPARE(foregroundProcessName(), QStringLiteral("windowpeer"));

        QVERIFY(forceForegroundWindow(m_b));
        QCOMPARE(platform::activeWindow(), m_b);
        QVERIFY(waitUntil([this] { return isAbove(m_b, m_a); }));

        // Already in front: still a success.
        QVERIFY(forceForegroundWindow(m_b));
        // A second activation of the window already in front keeps it active.
        QCOMPARE(platform::activeWindow(), m_b);
    }

    // Nestrel's own window in front: the search below it skips its own window, minimised ones,
    // panels and windows without a title, and raising the one found gives it the focus.
    void pasteTargetBelowOwnWindow()
    {
        // Minimising, dock types and the stacking checks below rely on the window manager's state,
        // so the bare run skips this test.
        if (!platform::hasWindowManager())
            QSKIP("minimising needs a window manager");
        // Activating a and then b leaves b above a, the order the expectations below build on.
        QVERIFY(forceForegroundWindow(m_a));
        QVERIFY(forceForegroundWindow(m_b));
        m_own = std::make_unique<QRasterWindow>();
        m_own->setTitle("Nestrel");
        m_own->setGeometry(300, 300, 200, 100);
        m_own->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_own.get()));
        const WId own = m_own->winId();
        // Own window goes on top, giving the stack own, b, a, which the wait below confirms before
        // the search is checked.
        QVERIFY(forceForegroundWindow(own));
        QCOMPARE(platform::windowProcessId(own), QCoreApplication::applicationPid());
        QVERIFY(waitUntil([&] { return isAbove(own, m_b) && isAbove(m_b, m_a); }));
        // The nearest window below own that qualifies is b.
        QCOMPARE(pasteTargetBelow(own), m_b);

        // A panel (a tray bar, say) below never takes the paste.
        QVERIFY(runTool("xprop",
                        {"-id", QString::number(m_b), "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set",
                         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"}));
        // The type is set by another process, so poll until the query sees it; then b is skipped
        // and a is found.
        QVERIFY(waitUntil([this] { return platform::isDockWindow(m_b); }));
        QCOMPARE(pasteTargetBelow(own), m_a);
        // Removing the type again makes b the target once more.
        QVERIFY(runTool("xprop", {"-id", QString::number(m_b), "-remove", "_NET_WM_WINDOW_TYPE"}));
        QVERIFY(waitUntil([this] { return !platform::isDockWindow(m_b); }));
        QCOMPARE(pasteTargetBelow(own), m_b);

        // After minimising, b is no longer visible but still in the stack, so it is skipped
        // because it is hidden, not because it is absent.
        QVERIFY(runTool("xdotool", {"windowminimize", QString::number(m_b)}));
        QVERIFY(waitUntil([this] { return !platform::isWindowVisible(m_b); }));
        QVERIFY(platform::stackedWindows().contains(m_b));
        QCOMPARE(pasteTargetBelow(own), m_a);

        // The window found can be activated directly and then holds the focus.
        QVERIFY(forceForegroundWindow(pasteTargetBelow(own)));
        QCOMPARE(platform::activeWindow(), m_a);

        // A minimised window comes back when it is activated.
        QVERIFY(forceForegroundWindow(m_b));
        // Activation also maps the minimised b again.
        QVERIFY(platform::isWindowVisible(m_b));
        // Destroying the own window leaves only the peer's windows for the tests that follow.
        m_own.reset();
    }

    void desktopInFrontGivesTheDesktopFolder()
    {
        // TestEnv gives a fresh home, so the Desktop folder does not exist until it is made below.
        TestEnv env;
        const QString desktop = env.home() + "/Desktop";
        QVERIFY(forceForegroundWindow(m_a));
        // A plain window in front has no folder.
        QCOMPARE(foregroundExplorerFolder(), QString()); // a plain window
        // Marks a as a desktop window through its EWMH window type.
        QVERIFY(runTool("xprop",
                        {"-id", QString::number(m_a), "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set",
                         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"}));
        QVERIFY(waitUntil([this] { return platform::isDesktopWindow(m_a); }));
        // A desktop in front gives no folder while home has no Desktop folder.
        QCOMPARE(foregroundExplorerFolder(), QString()); // no Desktop folder yet
        QVERIFY(QDir().mkpath(desktop));
        // Once the folder exists, the same query gives its path.
        QCOMPARE(foregroundExplorerFolder(), desktop);

        // Only while the desktop is in front.
        QVERIFY(forceForegroundWindow(m_b));
        QCOMPARE(foregroundExplorerFolder(), QString());
        // Removes the type again so a is a plain window for what follows.
        QVERIFY(runTool("xprop", {"-id", QString::number(m_a), "-remove", "_NET_WM_WINDOW_TYPE"}));
    }

    // Xvfb and openbox run no compositor; one that takes the screen's selection counts.
    void compositorBySelectionOwner()
    {
        // The display starts with no owner of the compositing selection.
        QCOMPARE(platform::isCompositing(), false);
        auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(native);
        xcb_connection_t* c = native->connection();
        // The selection name ends in the screen number; screen 0 gives "_NET_WM_CM_S0".
        const QByteArray name
            = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(native->display()));
        // The reply is allocated by xcb and must be released with free once the atom is no longer
        // needed.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
        QVERIFY(atom);
        // create gives the window an X id without showing it; an owner window only has to exist.
        QRasterWindow owner;
        owner.create();
        // xcb_flush sends the queued request so the server has applied it before isCompositing
        // asks.
        xcb_set_selection_owner(c, xcb_window_t(owner.winId()), atom->atom, XCB_CURRENT_TIME);
        xcb_flush(c);
        QCOMPARE(platform::isCompositing(), true);
        // Releasing the selection makes the display count as not compositing again.
        xcb_set_selection_owner(c, XCB_WINDOW_NONE, atom->atom, XCB_CURRENT_TIME);
        xcb_flush(c);
        free(atom);
        QCOMPARE(platform::isCompositing(), false);
    }
};

// Creates the application object that qGuiApp refers to and runs every private slot as a test.
QTEST_MAIN(TestX11Windows)
#include "tst_x11windows.moc"
