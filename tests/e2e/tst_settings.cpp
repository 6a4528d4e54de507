// The settings, About and update windows of the real Nestrel under Xvfb with openbox and a
// tray, driven with xdotool as a user would.
#include "feedserver.h"
#include "nestrelrun.h"
#include "pastetargetprocess.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString kOwnTemp = QDir::tempPath() + "/" + QStringLiteral(TEST_NAME);
// Where screenshots go (looked at by the developer; not compared).
const QString kShotDir = QStringLiteral(NESTREL_SHOT_DIR);
// How long a window may take to show, take the focus or go on a loaded machine; a hang is longer.
const int kAppearMs = 30000;
// How long an X server, its window manager or a panel may take to come up on a saturated
// machine, as for the X sessions of the tests.
const int kUpMs = 180000;

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start("xdotool", args);
    // Cut short, it could leave a key held down.
    p.waitForFinished(kAppearMs);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

QString windowId(const QString& title)
{
    return visibleWindowId(title);
}

bool windowVisible(const QString& title)
{
    return !windowId(title).isEmpty();
}

// The window of that title has the keyboard focus (keys typed from now on reach it); a loaded
// machine may take seconds to show and activate it.
bool waitActive(const QString& title)
{
    return waitUntil(
        [&] {
            const QString id = windowId(title);
            return !id.isEmpty() && xdotool({"getactivewindow"}) == id;
        },
        kAppearMs);
}

// Waits until the program's log says that window has the focus (keys reach it from then on): a
// focus-in line after `from` (a log position before the window opened) and none out since.
bool waitFocusByLog(const NestrelRun& run, qsizetype from, const QString& focusIn,
                    const QString& focusOut)
{
    if (waitUntil(
            [&] {
                const QString log = run.log();
                const qsizetype in = log.lastIndexOf(focusIn);
                return in >= from && in > log.lastIndexOf(focusOut);
            },
            kAppearMs))
        return true;
    qWarning().noquote() << "no" << focusIn << "\n" << run.log().right(1500);
    return false;
}

bool waitSubWindowFocus(const NestrelRun& run, qsizetype from, const QString& title)
{
    return waitFocusByLog(run, from, "[subwnd] focus in " + title, "[subwnd] focus out " + title);
}

// The keys are with the X server when this returns (xdotool syncs as it closes), so they come
// before any later input; what they change is waited for where it matters.
void key(const QString& keys)
{
    xdotool({"key", "--clearmodifiers", keys});
}

void typeText(const QString& text)
{
    xdotool({"type", "--delay", "20", text});
    QTest::qWait(150);
}

void screenshot(const QString& name)
{
    QDir().mkpath(kShotDir);
    QProcess::execute("import", {"-window", "root", kShotDir + "/" + name + ".png"});
}

// "window x,y wxh in x,y wxh" for messages.
QString placement(const QRect& wnd, const QRect& area)
{
    return QString("window %1,%2 %3x%4 in %5,%6 %7x%8")
        .arg(wnd.x())
        .arg(wnd.y())
        .arg(wnd.width())
        .arg(wnd.height())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

// A screenshot of that name once the window at rect is painted (its centre not black).
QImage paintedShot(const QString& name, const QRect& rect)
{
    QImage image;
    waitUntil(
        [&] {
            QTest::qWait(300);
            screenshot(name);
            image = QImage(kShotDir + "/" + name + ".png");
            return !image.isNull() && image.pixelColor(rect.center()) != Qt::black;
        },
        kAppearMs);
    return image;
}

// The colour at `at` (on the screen, asked again for each screenshot) in a screenshot of that
// name, once it is light. A loaded machine's first frames may still show a colour in transition;
// a window drawn dark stays dark, and the colour at the bound says so.
QColor lightShotColor(const QString& name, const std::function<QPoint()>& at)
{
    QColor color;
    waitUntil(
        [&] {
            QTest::qWait(300);
            screenshot(name);
            const QImage image(kShotDir + "/" + name + ".png");
            const QPoint point = at();
            if (image.isNull() || !image.rect().contains(point))
                return false;
            color = image.pixelColor(point);
            return color.lightness() > 160;
        },
        kAppearMs);
    return color;
}

QVariant ini(const TestEnv& env, const QString& key)
{
    QSettings settings(env.dataDir() + "config.ini", QSettings::IniFormat);
    return settings.value(key);
}

int rowCount(const TestEnv& env)
{
    QProcess sqlite;
    sqlite.start("sqlite3", {env.dataDir() + "nestrel.db", "select count(*) from kx_table"});
    sqlite.waitForFinished(5000);
    return sqlite.readAllStandardOutput().trimmed().toInt();
}

QByteArray dumpItems(const QString& db)
{
    QProcess sqlite;
    sqlite.start("sqlite3",
                 {db,
                  "select id, md5, plain_text, hex(dt_text), ctime, pin_num_ctime, "
                  "tags from kx_table order by id"});
    sqlite.waitForFinished(5000);
    return sqlite.readAllStandardOutput();
}

void copyText(QProcess& xclip, const QByteArray& text)
{
    xclip.start("xclip", {"-selection", "clipboard", "-loops", "1"});
    xclip.waitForStarted();
    xclip.write(text);
    xclip.closeWriteChannel();
}

// Places in the settings window's content (without the shadow margin), in pixels.
struct Spot
{
    int x;
    int y;
};
const Spot kTabGeneral {160, 23}, kTabClipboard {238, 23}, kTabPin {316, 23},
    kTabKeyboard {394, 23};
const Spot kDark {204, 81}, kLang {170, 125}, kUpdate {32, 169}, kStartup {32, 214},
    kTray {32, 261};
const Spot kOk {363, 385}, kCancel {483, 385};
const Spot kHideWhen {270, 79}, kDetailedView {240, 121}, kPlain {200, 165}, kCustom {300, 165},
    kLarge {430, 210};
const Spot kExport {213, 256}, kImport {276, 256};
const Spot kShowNames {32, 81}, kColor {37, 127}, kTagName {200, 122}, kAdd {510, 126};
const Spot kFirstTag {60, 174}, kTagRowStep {0, 48}, kAlive {516, 174};
const Spot kShowWindow {300, 74}, kShowPin {300, 110}, kPause {300, 144}, kFn {510, 186};
const int kSettingsContentWidth = 558;

// The settings window of a running Nestrel.
class SettingsWindow
{
public:
    // The window of that run, once it has the focus (keys and clicks reach it from then on).
    bool find(const NestrelRun& run)
    {
        if (m_run != &run)
            m_closedAt = 0;
        m_run = &run;
        if (!waitUntil([this] { return !(m_id = windowId("Settings")).isEmpty(); }, kAppearMs))
            return false;
        // Not the focus of a window closed before.
        if (!waitFocusByLog(run, m_closedAt, "[subwnd] focus in Settings",
                            "[subwnd] focus out Settings"))
            return false;
        const QRect g = xWindowGeometry(m_id);
        m_margin = (g.width() - kSettingsContentWidth) / 2;
        return g.isValid();
    }
    // Clicks a tab and waits for its page (General 0, Clipboard 1, Pin 2, Keyboard 3).
    bool openTab(int index) const
    {
        const Spot tabs[] = {kTabGeneral, kTabClipboard, kTabPin, kTabKeyboard};
        click(tabs[index]);
        const QString line = QStringLiteral("[settings] tab %1").arg(index);
        return waitUntil(
            [&] {
                const QString log = m_run->log();
                const qsizetype last = log.lastIndexOf("[settings] tab ");
                return last >= 0 && log.mid(last, line.size()) == line;
            },
            kAppearMs);
    }
    QRect rect() const { return xWindowGeometry(m_id); }
    void click(Spot spot) const
    {
        xdotool({"mousemove", "--window", m_id, QString::number(spot.x + m_margin),
                 QString::number(spot.y + m_margin), "click", "1"});
        QTest::qWait(250);
    }
    void click(Spot spot, Spot step, int times) const
    {
        click({spot.x + step.x * times, spot.y + step.y * times});
    }
    void hover(Spot spot) const
    {
        xdotool({"mousemove", "--window", m_id, QString::number(spot.x + m_margin),
                 QString::number(spot.y + m_margin)});
        QTest::qWait(300);
    }
    void drag(Spot from, Spot to) const
    {
        const QRect g = xWindowGeometry(m_id);
        const auto abs = [&](Spot s) {
            return QStringList {QString::number(g.x() + m_margin + s.x),
                                QString::number(g.y() + m_margin + s.y)};
        };
        xdotool(QStringList {"mousemove"} + abs(from) + QStringList {"mousedown", "1"});
        QTest::qWait(200);
        for (int i = 1; i <= 8; ++i) {
            const Spot s {from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8};
            xdotool(QStringList {"mousemove"} + abs(s));
            QTest::qWait(80);
        }
        QTest::qWait(300);
        xdotool({"mouseup", "1"});
        QTest::qWait(400);
    }
    // Opens a combo box's list and picks an entry by keys, whatever entry the pointer rests on.
    bool chooseEntry(Spot combo, int index, const QString& shot = {}) const
    {
        const int opened = m_run->log().count("[combo] open");
        const int closed = m_run->log().count("[combo] closed");
        click(combo);
        if (!waitUntil([&] { return m_run->log().count("[combo] open") > opened; }, kAppearMs))
            return false;
        if (!shot.isEmpty())
            screenshot(shot);
        xdotool({"mousemove", "0", "0"});
        for (int i = 0; i < 20; ++i)
            xdotool({"key", "Up"});
        for (int i = 0; i < index; ++i)
            xdotool({"key", "Down"});
        key("Return");
        return waitUntil([&] { return m_run->log().count("[combo] closed") > closed; }, kAppearMs);
    }
    void wheelUp(Spot spot, int times) const
    {
        hover(spot);
        for (int i = 0; i < times; ++i)
            xdotool({"click", "4"});
        QTest::qWait(200);
    }
    bool waitClosed()
    {
        if (!waitUntil([] { return !windowVisible("Settings"); }, kAppearMs))
            return false;
        m_closedAt = m_run->log().size();
        return true;
    }

private:
    const NestrelRun* m_run = nullptr;
    QString m_id;
    int m_margin = 0;
    qsizetype m_closedAt = 0;
};

// Opens an entry of the tray icon's context menu by keys: Settings is the second entry, About
// and "Check for update" are in the third entry's sub-menu. The keys go once the menu holds the
// keyboard (before, they reach another window); false when it never does.
bool trayMenu(const NestrelRun& run, const QStringList& keys)
{
    const int opened = run.log().count("[tray] menu open");
    // Where the tray host has laid the icon out: a click elsewhere opens nothing.
    const QRect icon = waitTrayIconSettled(kAppearMs);
    xdotool({"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()),
             "click", "3"});
    if (!waitUntil([&] { return run.log().count("[tray] menu open") > opened; }, kAppearMs)) {
        qWarning().noquote() << "the tray menu never opened\n" << run.log().right(1500);
        return false;
    }
    xdotool(QStringList {"key", "--clearmodifiers"} + keys);
    return true;
}

bool openSettingsFromTray(const NestrelRun& run)
{
    return trayMenu(run, {"Down", "Down", "Return"});
}

// An X server of the given size with openbox and a tray host, for one test; the X tools and
// programs this test starts use it while it lives.
class OwnScreen
{
public:
    // No trayEdge: no panel until startPanel().
    explicit OwnScreen(const QSize& size, const QString& trayEdge = QStringLiteral("top"))
        : m_display(qgetenv("DISPLAY"))
    {
        // Why a server, window manager or panel did not come up shows in the test's output.
        for (QProcess* p : {&m_xvfb, &m_wm, &m_tray})
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Now and then, beside many servers that start and end, openbox cannot open a display
        // that its server has just reported: a new server then gets another chance.
        Desktop desktop = WmEnded;
        for (int attempt = 0; attempt < 3 && desktop == WmEnded; ++attempt) {
            if (attempt > 0)
                stop();
            desktop = startDesktop(size);
        }
        // Nestrel's start waits for its icon in this tray.
        m_ok = desktop == Up && (trayEdge.isEmpty() || startPanel(trayEdge));
    }
    // A 32 px panel on that edge (a tray host) that keeps its strip free of windows, as desktop
    // panels do; true once the free area leaves it out.
    bool startPanel(const QString& edge)
    {
        // The window manager's own free area (the whole screen) first.
        QRect before;
        waitUntil([&] { return (before = workArea()).isValid(); }, kUpMs);
        m_tray.start("trayer",
                     {"--edge", edge, "--align", "right", "--widthtype", "pixel", "--width", "200",
                      "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true"});
        // The strut counts once openbox manages the panel, which trayer maps once it holds the
        // tray; all of it may take many seconds on a loaded machine.
        if (waitUntil([&] { return workArea().isValid() && workArea() != before; }, kUpMs))
            return true;
        qWarning() << "the panel's strut never reached the free area" << workArea();
        return false;
    }
    ~OwnScreen()
    {
        stop();
        qputenv("DISPLAY", m_display);
    }
    bool isOk() const { return m_ok; }

    // openbox names itself before its event loop runs and drops a map request made in between
    // (the tray's panel would never show): true once it manages a probe window, mapped again
    // while it is unmapped.
    static bool wmManagesWindows()
    {
        QProcess probe;
        probe.start("xmessage", {"-name", "nestrel-wm-probe", "-geometry", "+0+0", "probe"});
        const bool managed = waitUntil(
            [] {
                const QString w
                    = xdotool({"search", "--classname", "nestrel-wm-probe"}).section('\n', 0, 0);
                if (w.isEmpty())
                    return false;
                if (xprop({"-id", w, "WM_STATE"}).contains("window state"))
                    return true;
                xdotool({"windowmap", w});
                return false;
            },
            kUpMs);
        probe.terminate();
        probe.waitForFinished(3000);
        return managed;
    }

    static QString xprop(const QStringList& args)
    {
        QProcess p;
        p.start("xprop", args);
        p.waitForFinished(kAppearMs);
        return QString::fromLatin1(p.readAllStandardOutput());
    }
    // The screen's free area (_NET_WORKAREA of the first desktop).
    static QRect workArea()
    {
        const QStringList n = xprop({"-root", "_NET_WORKAREA"}).section('=', 1).split(',');
        return n.size() >= 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt())
                             : QRect();
    }

private:
    enum Desktop { Up, WmEnded, Down };

    // An X server with openbox that manages windows.
    Desktop startDesktop(const QSize& size)
    {
        // The server writes its display number once it accepts clients.
        m_xvfb.start("Xvfb",
                     {"-displayfd", "1", "-screen", "0",
                      QString("%1x%2x24").arg(size.width()).arg(size.height()), "-nolisten",
                      "tcp"});
        QByteArray display;
        if (!waitUntil(
                [&] {
                    display += m_xvfb.readAllStandardOutput();
                    return display.endsWith('\n') || m_xvfb.state() == QProcess::NotRunning;
                },
                kUpMs)
            || !display.endsWith('\n')) {
            qWarning() << "the own X server did not start";
            return Down;
        }
        qputenv("DISPLAY", ":" + display.trimmed());
        // Its log goes to a folder of this screen's, not to one that every session shares.
        QProcessEnvironment wmEnv = QProcessEnvironment::systemEnvironment();
        wmEnv.insert("XDG_CACHE_HOME", m_wmCache.path());
        m_wm.setProcessEnvironment(wmEnv);
        m_wm.start("openbox", {"--sm-disable"});
        QElapsedTimer up;
        up.start();
        const bool named
            = waitUntil(
                  [this] {
                      return m_wm.state() == QProcess::NotRunning
                          || xprop({"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
                  },
                  kUpMs)
            && m_wm.state() == QProcess::Running;
        if (named && wmManagesWindows())
            return Up;
        qWarning().noquote() << "openbox did not" << (named ? "manage a window" : "name itself")
                             << "on :" + display.trimmed() << "in" << up.elapsed() << "ms;"
                             << "running" << (m_wm.state() == QProcess::Running) << "exit code"
                             << m_wm.exitCode() << "; X server running"
                             << (m_xvfb.state() == QProcess::Running) << "\n"
                             << m_wm.readAllStandardOutput()
                             << readAll(m_wmCache.path() + "/openbox/openbox.log")
                             << xprop({"-root", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"});
        return m_wm.state() == QProcess::NotRunning ? WmEnded : Down;
    }

    void stop()
    {
        // The server last, with time to remove its socket: a killed one leaves it behind.
        for (QProcess* p : {&m_tray, &m_wm, &m_xvfb}) {
            p->terminate();
            p->waitForFinished(p == &m_xvfb ? 30000 : 3000);
        }
    }

    QByteArray m_display;
    QProcess m_xvfb;
    QProcess m_wm;
    QProcess m_tray;
    QTemporaryDir m_wmCache;
    bool m_ok = false;
};

QStringList nestrelPids()
{
    return runningNestrelPids(kOwnTemp);
}

// Release notes that try to run code, load a remote image and open a script link.
QByteArray hostileNotes(const FeedServer& server)
{
    return "<h2>Nestrel 2.2.0</h2><script>Qt.quit()</script>"
           "<p><img src=\""
        + server.url("/remote.png").toUtf8()
        + "\" width=\"32\" height=\"32\"> Faster search, "
          "<a href=\"javascript:Qt.quit()\">a script link</a> and "
          "<a href=\"https://nestrel.example/news\">the news</a>.</p>"
          "<ul><li>Tag colours</li><li>Export and import of the history</li></ul>";
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    // Nestrel (and its helper) run from a folder of the test. As root they run as nobody: the
    // single-instance check counts only the user's own processes, and root's may be anyone's on
    // a shared machine.
    static bool startNestrel(const TestEnv& env, NestrelRun& nestrel,
                             const QProcessEnvironment& extra = {}, bool waitTray = true)
    {
        QProcessEnvironment penv = env.processEnvironment();
        penv.insert(extra);
        QStringList prefix;
        if (::geteuid() == 0) {
            const QString xauth = env.root() + "/xauthority";
            QFile::remove(xauth);
            QFile::copy(qEnvironmentVariable("XAUTHORITY"), xauth);
            penv.insert("XAUTHORITY", xauth);
            if (!env.chownTree(65534, 65534))
                return false;
            prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        nestrel.setEnvironment(penv);
        // The log file may hold an earlier run of the same environment.
        const int readyBefore = nestrel.log().count(QLatin1String("[main] ready"));
        if (!nestrel.start({}, prefix))
            return false;
        if (!waitUntil(
                [&] { return nestrel.log().count(QLatin1String("[main] ready")) > readyBefore; },
                kAppearMs)) {
            qWarning().noquote() << "Nestrel never ready\n" << nestrel.log().right(1500);
            return false;
        }
        if (waitTray && !waitUntil([] { return trayIconRect().isValid(); }, kAppearMs)) {
            qWarning().noquote() << "Nestrel's tray icon never showed\n"
                                 << nestrel.log().right(1500);
            return false;
        }
        return true;
    }

    // Shows the main window by its hotkey; the colour of the empty details pane in its lower
    // right corner, from a screenshot of that name once it is light (or at the bound).
    static QColor shownDetailsPane(const QString& shot)
    {
        key("ctrl+shift+c");
        if (!waitUntil([] { return windowVisible("Nestrel"); }, kAppearMs))
            return {};
        return lightShotColor(shot, [] {
            return xWindowGeometry(windowId("Nestrel")).bottomRight() - QPoint(20, 20);
        });
    }

    static QString stage(const TestEnv& env)
    {
        const QString dir = env.root() + "/prog";
        QDir().mkpath(dir);
        for (const QString& name : {QStringLiteral("Nestrel"), QStringLiteral("NestrelHelper")})
            QFile::copy(binPath(name), dir + "/" + name);
        return dir;
    }

    // A settled start: no first-start balloon over the windows.
    static void seedSettings(const TestEnv& env, const QByteArray& more = {})
    {
        QDir().mkpath(env.dataDir());
        QVERIFY(writeFile(env.dataDir() + "config.ini", "[other]\nver_num=2.1.0\n" + more));
    }

private Q_SLOTS:
    void cleanup()
    {
        for (const QString& pid : nestrelPids())
            ::kill(pid.toInt(), SIGKILL);
    }

    void previewCancelAndOkStoresEveryTab()
    {
        TestEnv env;
        seedSettings(env);
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));

        // Dark at once, Cancel brings Light back.
        QVERIFY(openSettingsFromTray(nestrel));
        SettingsWindow wnd;
        QVERIFY(wnd.find(nestrel));
        // Centred on the 1280 x 1024 screen, not where the window manager would put it.
        QVERIFY2(
            (wnd.rect().center() - QPoint(640, 512)).manhattanLength() <= 4,
            qPrintable(QString("%1,%2").arg(wnd.rect().center().x()).arg(wnd.rect().center().y())));
        paintedShot("settings-general-light", wnd.rect());
        wnd.click(kDark);
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(\[main\] updateTheme true)"), kAppearMs));
        screenshot("settings-general-dark");
        wnd.click(kCancel);
        QVERIFY(wnd.waitClosed());
        QVERIFY(nestrel.waitForLog(
            QRegularExpression(R"(updateTheme true[\s\S]*updateTheme false)"), kAppearMs));

        // Every tab, then OK.
        QVERIFY(openSettingsFromTray(nestrel));
        QVERIFY(wnd.find(nestrel));
        wnd.click(kDark);
        wnd.click(kUpdate);
        wnd.click(kStartup);
        wnd.click(kTray);
        QVERIFY(waitUntil([] { return !trayIconRect().isValid(); }, kAppearMs));
        QVERIFY(wnd.openTab(1));
        QVERIFY(wnd.chooseEntry(kHideWhen, 2)); // "Manually close"
        QVERIFY(wnd.chooseEntry(kDetailedView, 0)); // "Left"
        wnd.click(kCustom);
        wnd.click(kLarge);
        screenshot("settings-clipboard-dark");
        QVERIFY(wnd.openTab(2));
        wnd.click(kShowNames);
        wnd.click(kTagName);
        typeText("Work");
        wnd.click(kAdd);
        screenshot("settings-pin-dark");
        QVERIFY(wnd.openTab(3));
        wnd.click(kFn);
        wnd.click(kShowPin);
        key("ctrl+alt+p");
        screenshot("settings-keyboard-dark");
        wnd.click(kOk);
        QVERIFY(wnd.waitClosed());
        QVERIFY(nestrel.terminate());

        const QString autostart = env.configHome() + "/autostart/Nestrel.desktop";
        QVERIFY(QFile::exists(autostart));
        QCOMPARE(ini(env, "General/theme_style").toString(), QStringLiteral("true"));
        QCOMPARE(ini(env, "General/autoupdate").toString(), QStringLiteral("false"));
        QCOMPARE(ini(env, "General/show_tray").toString(), QStringLiteral("false"));
        QCOMPARE(ini(env, "General/lang").toString(), QStringLiteral("en"));
        QCOMPARE(ini(env, "stack/hide_wnd_when").toInt(), 2);
        QCOMPARE(ini(env, "stack/dv_pos").toInt(), 1);
        QCOMPARE(ini(env, "stack/list_item_height_type").toInt(), 4);
        QCOMPARE(ini(env, "pin/show_tag_names").toString(), QStringLiteral("true"));
        QVERIFY2(ini(env, "pin/tags_data")
                     .toString()
                     .contains(R"({"tag":"Work","clr":"#D32F2F","alive":true})"),
                 qPrintable(ini(env, "pin/tags_data").toString()));
        QCOMPARE(ini(env, "keyboard/key_enable_fn").toString(), QStringLiteral("true"));
        QCOMPARE(ini(env, "keyboard/key_show_pin").toString(), QStringLiteral("Ctrl+Alt+P"));

        // Without the tray icon the settings open with Ctrl+, from the window; autostart off and
        // the icon back.
        NestrelRun again(env, env.root() + "/prog/Nestrel");
        QVERIFY(startNestrel(env, again));
        // The icon shows at start and goes a few seconds later when it is not wanted.
        QVERIFY(waitUntil([] { return !trayIconRect().isValid(); }, kAppearMs));
        const qsizetype hidden = again.log().size();
        key("ctrl+shift+c");
        QVERIFY(waitUntil([] { return windowVisible("Nestrel"); }, kAppearMs));
        QVERIFY(waitFocusByLog(again, hidden, R"([wnd] focus in "Nestrel")",
                               R"([wnd] focus out "Nestrel")"));
        key("ctrl+comma");
        QVERIFY(wnd.find(again));
        wnd.click(kStartup);
        wnd.click(kTray);
        QVERIFY(waitUntil([] { return trayIconRect().isValid(); }, kAppearMs));
        wnd.click(kOk);
        QVERIFY(wnd.waitClosed());
        QVERIFY(!QFile::exists(autostart));
        QVERIFY(again.terminate());
        QCOMPARE(ini(env, "General/show_tray").toString(), QStringLiteral("true"));
    }

    // Closing the settings window any way but OK is Cancel: Esc and the window manager's close
    // put the live previews back (the theme, the tray icon), and store nothing.
    void closingIsCancel()
    {
        TestEnv env;
        seedSettings(env);
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));
        SettingsWindow wnd;
        int lightAgain = 0;
        for (const QString& closeKey : {QStringLiteral("Escape"), QStringLiteral("alt+F4")}) {
            QVERIFY(openSettingsFromTray(nestrel));
            QVERIFY(wnd.find(nestrel));
            wnd.click(kDark);
            QVERIFY(waitUntil([&] { return ini(env, "General/theme_style").toString() == "true"; },
                              kAppearMs));
            wnd.click(kTray);
            QVERIFY(waitUntil([] { return !trayIconRect().isValid(); }, kAppearMs));
            key(closeKey);
            QVERIFY(wnd.waitClosed());
            QVERIFY2(
                waitUntil([&] { return nestrel.log().count("updateTheme false") > lightAgain; },
                          kAppearMs),
                qPrintable(closeKey));
            lightAgain = nestrel.log().count("updateTheme false");
            // The store follows the theme, and writes its file a moment later.
            QVERIFY2(
                waitUntil([&] { return ini(env, "General/theme_style").toString() == "false"; },
                          kAppearMs),
                qPrintable(closeKey));
            QVERIFY2(waitUntil([] { return trayIconRect().isValid(); }, kAppearMs),
                     qPrintable(closeKey));
        }
        QCOMPARE(ini(env, "General/show_tray"), QVariant());

        // The main window is drawn light.
        const QColor pane = shownDetailsPane("settings-closed-main-light");
        QVERIFY2(pane.lightness() > 160, qPrintable(pane.name()));
        QVERIFY(nestrel.terminate());
    }

    // Quitting with the settings window open is Cancel: with Dark and Clipboard > Plain
    // previewed, neither the tray's Quit nor SIGTERM stores them, and the next start is light.
    void quitWithSettingsOpenIsCancel_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("tray Quit") << true;
        QTest::newRow("SIGTERM") << false;
    }
    void quitWithSettingsOpenIsCancel()
    {
        QFETCH(bool, fromTray);
        TestEnv env;
        seedSettings(env);
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));
        QVERIFY(openSettingsFromTray(nestrel));
        SettingsWindow wnd;
        QVERIFY(wnd.find(nestrel));
        wnd.click(kDark);
        QVERIFY(waitUntil([&] { return ini(env, "General/theme_style").toString() == "true"; },
                          kAppearMs));
        QVERIFY(wnd.openTab(1));
        wnd.click(kPlain);
        if (fromTray) {
            QVERIFY(trayMenu(nestrel, {"Up", "Return"}));
            QVERIFY(nestrel.waitForExit(kAppearMs));
        } else {
            QVERIFY(nestrel.terminate());
        }
        QCOMPARE(nestrel.exitCode(), 0);
        QCOMPARE(ini(env, "General/theme_style").toString(), QStringLiteral("false"));
        // Small, the default row height.
        QCOMPARE(ini(env, "stack/list_item_height_type").toInt(), 1);

        NestrelRun again(env, env.root() + "/prog/Nestrel");
        QVERIFY(startNestrel(env, again));
        QVERIFY(again.waitForLog(QRegularExpression(R"(\[main\] updateTheme false)"), kAppearMs));
        const QColor pane = shownDetailsPane("settings-quit-restart-light");
        QVERIFY2(pane.lightness() > 160, qPrintable(pane.name()));
        QVERIFY(again.terminate());
    }

    void recordedHotkeyReplacesTheOldOne()
    {
        TestEnv env;
        seedSettings(env);
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));
        QVERIFY(openSettingsFromTray(nestrel));
        SettingsWindow wnd;
        QVERIFY(wnd.find(nestrel));
        // The hotkeys are off while the window is open.
        key("ctrl+shift+c");
        QTest::qWait(800);
        QVERIFY(!windowVisible("Nestrel"));

        QVERIFY(wnd.openTab(3));
        wnd.click(kShowWindow);
        key("ctrl+alt+k");
        wnd.click(kShowPin);
        key("ctrl+alt+k");
        QVERIFY(
            nestrel.waitForLog(QRegularExpression(R"(\[settings\] toast Duplicate shortcut\.)")));
        key("q");
        QVERIFY(nestrel.waitForLog(
            QRegularExpression(R"(\[settings\] toast Modifier key required\.)")));
        screenshot("settings-keyboard-light");
        wnd.click(kOk);
        QVERIFY(wnd.waitClosed());

        key("ctrl+shift+c");
        QTest::qWait(800);
        QVERIFY(!windowVisible("Nestrel"));
        key("ctrl+alt+k");
        // The hotkey hides the window once it is active; before, it brings it to the front.
        QVERIFY(waitActive("Nestrel"));
        key("ctrl+alt+k");
        QVERIFY(waitUntil([] { return !windowVisible("Nestrel"); }, kAppearMs));
        QVERIFY(nestrel.terminate());
        QCOMPARE(ini(env, "keyboard/key_show_clip").toString(), QStringLiteral("Ctrl+Alt+K"));
        QCOMPARE(ini(env, "keyboard/key_show_pin").toString(), QString());
    }

    void otherLanguageRestartsThroughTheHelper()
    {
        TestEnv env;
        seedSettings(env);
        const QString dir = stage(env);
        QFile::rename(dir + "/NestrelHelper", dir + "/NestrelHelper.real");
        QVERIFY(writeScript(dir + "/NestrelHelper",
                            "printf '%s\\n' \"$@\" > \"$0.args\"\n"
                            "exec \"$0.real\" \"$@\"\n"));
        NestrelRun old(env, dir + "/Nestrel");
        QVERIFY(startNestrel(env, old));
        const qint64 oldPid = old.pid();
        QVERIFY(openSettingsFromTray(old));
        SettingsWindow wnd;
        QVERIFY(wnd.find(old));
        QVERIFY(wnd.chooseEntry(kLang, 5, "settings-language-list")); // Deutsch
        screenshot("settings-restart");
        wnd.click(kOk);

        QVERIFY(old.waitForExit(kAppearMs));
        QCOMPARE(old.exitCode(), 0);
        QCOMPARE(readAll(dir + "/NestrelHelper.args"), QByteArray("1\n"));
        QVERIFY2(waitUntil([&] { return old.log().count("[main] ready") == 2; }, kAppearMs),
                 qPrintable(old.log()));
        const QStringList pids = nestrelPids();
        QCOMPARE(pids.size(), 1);
        QVERIFY(pids.first().toLongLong() != oldPid);
        QCOMPARE(ini(env, "General/lang").toString(), QStringLiteral("de"));
        QVERIFY(old.log().contains(R"([main] update i18n "de")"));
        ::kill(pids.first().toInt(), SIGTERM);
        QVERIFY(waitUntil([] { return nestrelPids().isEmpty(); }, kAppearMs));
    }

    void exportThenImportRoundTrips()
    {
        TestEnv env;
        seedSettings(env);
        const QString exports = env.root() + "/exports";
        QDir().mkpath(exports);
        const QString notData = exports + "/notes.txt";
        QVERIFY(writeFile(notData, "just some text, not a database\n"));
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));
        QVERIFY(nestrel.waitForLog(QRegularExpression("startMonitor"), kAppearMs));
        const QString db = env.dataDir() + "nestrel.db";
        for (const QByteArray& text :
             {QByteArray("first copy"), QByteArray("second copy"), QByteArray("third copy")}) {
            QProcess xclip;
            copyText(xclip, text);
            const int before = rowCount(env);
            QVERIFY(waitUntil([&] { return rowCount(env) == before + 1; }, kAppearMs));
            xclip.waitForFinished(3000);
        }
        const QByteArray items = dumpItems(db);

        QVERIFY(openSettingsFromTray(nestrel));
        SettingsWindow wnd;
        QVERIFY(wnd.find(nestrel));
        QVERIFY(wnd.openTab(1));
        // A folder the program may not write to: the window says so, no file is left.
        const QString readOnly = env.root() + "/readonly";
        QDir().mkpath(readOnly);
        QVERIFY(QFile::setPermissions(
            readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        wnd.click(kExport);
        QVERIFY(waitActive("Export"));
        key("ctrl+a");
        typeText(readOnly + "/backup.dat");
        key("Return");
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(\[settings\] toast Failed to export)"),
                                   kAppearMs));
        QVERIFY(waitUntil([] { return !windowVisible("Export"); }, kAppearMs));
        QCOMPARE(QDir(readOnly).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());

        wnd.click(kExport);
        QVERIFY(waitActive("Export"));
        key("ctrl+a");
        typeText(exports + "/backup.dat");
        key("Return");
        QVERIFY(waitUntil([&] { return QFile::exists(exports + "/backup.dat"); }, kAppearMs));
        QVERIFY(waitUntil([] { return !windowVisible("Export"); }, kAppearMs));
        QCOMPARE(dumpItems(exports + "/backup.dat"), items);

        // A later copy goes away with the import.
        QProcess xclip;
        copyText(xclip, "fourth copy");
        QVERIFY(waitUntil([&] { return rowCount(env) == 4; }, kAppearMs));

        wnd.click(kImport);
        QVERIFY(waitActive("Import"));
        typeText(exports + "/backup.dat");
        key("Return");
        QVERIFY(nestrel.waitForLog(
            QRegularExpression(R"(\[settings\] toast Data imported successfully\.)"), kAppearMs));
        QCOMPARE(dumpItems(db), items);

        // Not a database: the importer says so and nothing changes.
        wnd.click(kImport);
        QVERIFY(waitActive("Import"));
        typeText(notData);
        key("Return");
        QVERIFY(nestrel.waitForLog(
            QRegularExpression(R"(\[settings\] toast It's not a valid data file\.)"), kAppearMs));
        QCOMPARE(dumpItems(db), items);
        screenshot("settings-import-refused");
        wnd.click(kCancel);
        QVERIFY(wnd.waitClosed());
        QVERIFY(nestrel.terminate());
    }

    void tagsEditor()
    {
        TestEnv env;
        seedSettings(env,
                     "[pin]\ntags_data=\"[{\\\"tag\\\":\\\"A\\\",\\\"clr\\\":\\\"#D32F2F\\\","
                     "\\\"alive\\\":true},{\\\"tag\\\":\\\"B\\\",\\\"clr\\\":\\\"#D32F2F\\\","
                     "\\\"alive\\\":true},{\\\"tag\\\":\\\"C\\\",\\\"clr\\\":\\\"#D32F2F\\\","
                     "\\\"alive\\\":true}]\"\n");
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));
        // A pinned item tagged B.
        const QString db = env.dataDir() + "nestrel.db";
        QCOMPARE(QProcess::execute(
                     "sqlite3",
                     {db,
                      "insert into kx_table (ctime, md5, pin_num, display_type, plain_text, "
                      "pin_num_ctime, tags) values ('1', 'x', 0, 5, 'tagged', '1', "
                      "'[{\"tag\":\"B\",\"clr\":\"#D32F2F\"}]')"}),
                 0);
        const auto tagsData = [&] {
            QStringList out;
            const QString text = ini(env, "pin/tags_data").toString();
            const QRegularExpression re(R"re(\{"tag":"([^"]*)","clr":"([^"]*)","alive":(\w+)\})re");
            for (auto it = re.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                out << m.captured(1) + "/" + m.captured(2)
                        + (m.captured(3) == "true" ? "" : "/off");
            }
            return out;
        };

        QVERIFY(openSettingsFromTray(nestrel));
        SettingsWindow wnd;
        QVERIFY(wnd.find(nestrel));
        QVERIFY(wnd.openTab(2));
        // The first tag dropped onto the third lands below it.
        wnd.drag(kFirstTag, {kFirstTag.x, kFirstTag.y + 2 * kTagRowStep.y});
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(\[settings\] tag moved 0 2)"), 30000));
        wnd.click(kTagName);
        typeText("Work");
        wnd.click(kAdd);
        wnd.click(kTagName);
        typeText("Work");
        wnd.click(kAdd); // refused: Work in red exists
        screenshot("settings-pin-duplicate");
        wnd.wheelUp(kColor, 3); // red → yellow → green → blue
        wnd.click(kAdd);
        wnd.click(kOk);
        QVERIFY(wnd.waitClosed());
        QVERIFY(waitUntil([&] { return tagsData().size() == 5; }, kAppearMs));
        QCOMPARE(
            tagsData(),
            (QStringList {"B/#D32F2F", "C/#D32F2F", "A/#D32F2F", "Work/#D32F2F", "Work/#1976D2"}));

        // Remove B, then Cancel: the definition comes back and the item still carries it (it
        // would lose it only on OK).
        QVERIFY(openSettingsFromTray(nestrel));
        QVERIFY(wnd.find(nestrel));
        QVERIFY(wnd.openTab(2));
        wnd.hover(kFirstTag);
        screenshot("settings-pin-hover");
        wnd.click({kAlive.x - 80, kAlive.y}); // "Remove", shown while the row is hovered
        wnd.click(kCancel);
        QVERIFY(wnd.waitClosed());
        QTest::qWait(500);
        QCOMPARE(
            tagsData(),
            (QStringList {"B/#D32F2F", "C/#D32F2F", "A/#D32F2F", "Work/#D32F2F", "Work/#1976D2"}));
        {
            QProcess q;
            q.start("sqlite3", {db, "select tags from kx_table where md5 = 'x'"});
            q.waitForFinished(3000);
            QVERIFY(q.readAllStandardOutput().contains("\"B\""));
        }

        // C switched off stays listed, greyed.
        QVERIFY(openSettingsFromTray(nestrel));
        QVERIFY(wnd.find(nestrel));
        QVERIFY(wnd.openTab(2));
        wnd.click(kAlive, kTagRowStep, 1);
        screenshot("settings-pin-switched-off");
        wnd.click(kOk);
        QVERIFY(wnd.waitClosed());
        QVERIFY(waitUntil([&] { return tagsData().contains("C/#D32F2F/off"); }, kAppearMs));
        QVERIFY(nestrel.terminate());
    }

    // The feed takes the request and never answers; Esc closes the window mid-check. Nestrel
    // runs on, and the next check gets the feed's answer.
    void updateWindowClosedDuringCheck()
    {
        FeedServer server;
        server.set("/updates.xml", FeedServer::Stall);
        TestEnv env;
        seedSettings(env);
        QProcessEnvironment extra;
        extra.insert("NESTREL_TEST_UPDATE_FEED", server.url("/updates.xml"));
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel, extra));

        const qsizetype opened = nestrel.log().size();
        QVERIFY(trayMenu(nestrel, {"Down", "Down", "Down", "Right", "Down", "Down", "Return"}));
        QVERIFY(waitUntil([] { return windowVisible("Software update"); }, kAppearMs));
        QVERIFY(waitUntil([&] { return server.hits("/updates.xml") == 1; }, kAppearMs));
        QVERIFY(waitSubWindowFocus(nestrel, opened, "Software update"));
        paintedShot("update-checking", xWindowGeometry(windowId("Software update")));
        key("Escape");
        QVERIFY(waitUntil([] { return !windowVisible("Software update"); }, kAppearMs));
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(\[main\] subwnd destroyed "Update")"),
                                   kAppearMs));
        QTest::qWait(500); // a crash would have come by now
        QVERIFY2(nestrel.isRunning(), qPrintable(nestrel.log().right(2000)));

        server.answer("/updates.xml", feed("2.1.0", server.url("/notes.html")));
        QVERIFY(trayMenu(nestrel, {"Down", "Down", "Down", "Right", "Down", "Down", "Return"}));
        QVERIFY(waitUntil([] { return windowVisible("Software update"); }, kAppearMs));
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(\[updater\] no updates)"), kAppearMs));
        QCOMPARE(server.hits("/updates.xml"), 2);
        QVERIFY(!nestrel.log().contains("duplicate requests"));
        key("Escape");
        QVERIFY(nestrel.terminate());
    }

    void aboutAndUpdateWindows_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void aboutAndUpdateWindows()
    {
        QFETCH(bool, dark);
        const QString theme = dark ? "dark" : "light";
        FeedServer server;
        TestEnv env;
        seedSettings(env, dark ? "[%General]\ntheme_style=true\n" : "");
        QProcessEnvironment extra;
        extra.insert("NESTREL_TEST_UPDATE_FEED", server.url("/updates.xml"));

        // A failing feed, then the same version: the small window says so.
        server.answer("/updates.xml", "gone", 500);
        NestrelRun first(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, first, extra));
        qsizetype opened = first.log().size();
        QVERIFY(trayMenu(first, {"Down", "Down", "Down", "Right", "Return"}));
        QVERIFY(waitUntil([] { return windowVisible("About"); }, kAppearMs));
        // Esc closes it once it has the keyboard; before, the key goes to another window.
        QVERIFY(waitSubWindowFocus(first, opened, "About"));
        QTest::qWait(2000); // the logo's spin ends
        screenshot("about-" + theme);
        key("Escape");
        QVERIFY(waitUntil([] { return !windowVisible("About"); }, kAppearMs));

        opened = first.log().size();
        QVERIFY(trayMenu(first, {"Down", "Down", "Down", "Right", "Down", "Down", "Return"}));
        QVERIFY(waitUntil([] { return windowVisible("Software update"); }, kAppearMs));
        // The window's check ends: the feed's answer is refused.
        const QRegularExpression refused(R"(\[updater\] start to check[\s\S]*checkUpdateRes)");
        QVERIFY(waitUntil([&] { return refused.match(first.log().mid(opened)).hasMatch(); },
                          kAppearMs));
        QVERIFY(waitSubWindowFocus(first, opened, "Software update"));
        paintedShot("update-failed-" + theme, xWindowGeometry(windowId("Software update")));
        const int smallWidth = xWindowGeometry(windowId("Software update")).width();
        key("Escape");
        QVERIFY(waitUntil([] { return !windowVisible("Software update"); }, kAppearMs));

        server.answer("/updates.xml", feed("2.1.0", server.url("/notes.html")));
        opened = first.log().size();
        QVERIFY(trayMenu(first, {"Down", "Down", "Down", "Right", "Down", "Down", "Return"}));
        QVERIFY(waitUntil([] { return windowVisible("Software update"); }, kAppearMs));
        QVERIFY(first.waitForLog(QRegularExpression(R"(\[updater\] no updates)"), kAppearMs));
        QVERIFY(waitSubWindowFocus(first, opened, "Software update"));
        paintedShot("update-uptodate-" + theme, xWindowGeometry(windowId("Software update")));
        QCOMPARE(xWindowGeometry(windowId("Software update")).width(), smallWidth);
        key("Escape");
        QVERIFY(first.terminate());

        // A newer version: the window grows to the notes, which load nothing remote.
        server.answer("/updates.xml", feed("2.2.0", server.url("/notes.html")));
        server.answer("/notes.html", hostileNotes(server));
        server.answer("/remote.png", "not an image");
        NestrelRun second(env, env.root() + "/prog/Nestrel");
        QVERIFY(startNestrel(env, second, extra));
        QVERIFY(trayMenu(second, {"Down", "Down", "Down", "Right", "Down", "Down", "Return"}));
        QVERIFY(waitUntil([] { return windowVisible("Software update"); }, kAppearMs));
        QVERIFY(second.waitForLog(QRegularExpression(R"(\[updater\] new update was found)"),
                                  kAppearMs));
        // The growth is animated; a window that never grows stays small.
        QRect grown;
        QVERIFY2(waitUntil(
                     [&] {
                         grown = xWindowGeometry(windowId("Software update"));
                         return grown.width() > smallWidth + 250;
                     },
                     kAppearMs),
                 qPrintable(placement(grown, {})));
        paintedShot("update-found-" + theme, grown);
        QCOMPARE(server.hits("/notes.html"), 1);
        // The notes' remote image is never fetched.
        QCOMPARE(server.hits("/remote.png"), 0);
        // Asked again while open, the window comes to the front; no second check.
        const int checks = second.log().count("[updater] checkUpdatesSilently");
        const QString raised = QStringLiteral(R"([main] raise sub wnd "Update")");
        const int raises = second.log().count(raised);
        QVERIFY(trayMenu(second, {"Down", "Down", "Down", "Right", "Down", "Down", "Return"}));
        QVERIFY2(waitUntil([&] { return second.log().count(raised) == raises + 1; }, kAppearMs),
                 qPrintable(second.log().right(1500)));
        QTest::qWait(500); // a second check would have started by now
        QCOMPARE(second.log().count("[updater] checkUpdatesSilently"), checks);
        QVERIFY(second.isRunning());
        QVERIFY(second.terminate());
    }

    // The first start's message shows at the tray icon, not in a corner of the screen.
    void greetingShowsAtTrayIcon_data()
    {
        QTest::addColumn<QString>("trayEdge");
        QTest::newRow("tray at the top") << "top";
        QTest::newRow("tray at the bottom") << "bottom";
    }
    void greetingShowsAtTrayIcon()
    {
        QFETCH(QString, trayEdge);
        OwnScreen own(QSize(1280, 800), trayEdge);
        QVERIFY(own.isOk());
        TestEnv env;
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));
        QRect tip;
        QVERIFY(waitUntil([&] { return (tip = popupRect()).isValid(); }, kAppearMs));
        paintedShot("greeting-" + trayEdge, tip);
        const QRect icon = trayIconRect();
        QVERIFY2(tip.adjusted(-40, -40, 40, 40).intersects(icon),
                 qPrintable(QString("message %1,%2 %3x%4, icon %5,%6")
                                .arg(tip.x())
                                .arg(tip.y())
                                .arg(tip.width())
                                .arg(tip.height())
                                .arg(icon.x())
                                .arg(icon.y())));
        QVERIFY(nestrel.terminate());
    }

    void updateWindowOnSmallScreens_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("1366x768 at 1.5") << QSize(1366, 768) << "1.5";
        QTest::newRow("1024x600 at 1.5") << QSize(1024, 600) << "1.5";
        QTest::newRow("1280x800") << QSize(1280, 800) << "1";
        QTest::newRow("1024x600") << QSize(1024, 600) << "1";
        // A free area of 640 x 368: narrower than the found page wants.
        QTest::newRow("640x400") << QSize(640, 400) << "1";
    }

    // The update window grows to the found page: it ends wholly on the screen and centred on its
    // free area, its buttons in reach.
    void updateWindowOnSmallScreens()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        OwnScreen own(screen);
        QVERIFY(own.isOk());
        FeedServer server;
        server.answer("/updates.xml", feed("2.2.0", server.url("/notes.html")));
        server.answer("/notes.html",
                      "<h2>Nestrel 2.2.0</h2><p>Faster. <a href=\"https://nestrel."
                      "example/notes\">All changes</a></p>");
        TestEnv env;
        seedSettings(env);
        QProcessEnvironment extra;
        extra.insert("NESTREL_TEST_UPDATE_FEED", server.url("/updates.xml"));
        extra.insert("QT_SCALE_FACTOR", scale);
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel, extra));
        QVERIFY(trayMenu(nestrel, {"Down", "Down", "Down", "Right", "Down", "Down", "Return"}));
        QVERIFY(waitUntil([] { return windowVisible("Software update"); }, kAppearMs));
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(\[updater\] new update was found)"),
                                   kAppearMs));
        const QRect area = OwnScreen::workArea();
        QRect wnd;
        // Grown and settled.
        waitUntil(
            [&] {
                wnd = xWindowGeometry(windowId("Software update"));
                return wnd.width() > 500 * scale.toDouble() && area.contains(wnd)
                    && (wnd.center() - area.center()).manhattanLength() <= 6;
            },
            kAppearMs);
        const QString name
            = QString("update-%1x%2-at-%3").arg(screen.width()).arg(screen.height()).arg(scale);
        paintedShot(name, wnd);
        const QString where = placement(wnd, area);
        QVERIFY2(wnd.width() > 500 * scale.toDouble(), qPrintable(where));
        QVERIFY2(area.contains(wnd), qPrintable(where));
        QVERIFY2((wnd.center() - area.center()).manhattanLength() <= 6, qPrintable(where));
        QVERIFY(nestrel.terminate());
    }

    // An update found by a silent check opens the update window while the user types in another
    // program (at a first start, with the greeting at the tray icon): the keyboard stays there, so
    // a Tab and a Space typed there reach that program, not the window's buttons, and Nestrel
    // runs on. A click on the window gives it the keyboard.
    void backgroundUpdateWindowLeavesTheFocus()
    {
        FeedServer server;
        server.answer("/updates.xml", feed("2.2.0", server.url("/notes.html")));
        server.answer("/notes.html", "<h2>Nestrel 2.2.0</h2><p>Faster.</p>");
        PasteTargetProcess editor;
        QVERIFY(editor.start());
        const QString editorId = QString::fromLatin1(editor.windowId());
        // Large, under where the update window opens.
        xdotool({"windowsize", "--sync", editorId, "1100", "900"});
        xdotool({"windowmove", "--sync", editorId, "90", "60"});
        QVERIFY(editor.activate());
        const auto focused = [] { return xdotool({"getwindowfocus"}); };
        QCOMPARE(focused(), editorId);

        TestEnv env;
        QProcessEnvironment extra;
        extra.insert("NESTREL_TEST_UPDATE_FEED", server.url("/updates.xml"));
        extra.insert("NESTREL_TEST_UPDATE_CHECK_MS", "500");
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel, extra));
        QVERIFY(waitUntil([] { return popupRect().isValid(); }, kAppearMs));
        QVERIFY(waitUntil([] { return windowVisible("Software update"); }, kAppearMs));
        // The window's own check answers at once from what was found; then it has the found page.
        QVERIFY(waitUntil(
            [&] { return nestrel.log().count("[updater] checkUpdatesSilently") >= 2; }, kAppearMs));
        const QString id = windowId("Software update");
        QVERIFY2(waitUntil([&] { return xWindowGeometry(id).width() > 500; }, kAppearMs),
                 qPrintable(placement(xWindowGeometry(id), {}) + nestrel.log().right(3000)));
        paintedShot("update-found-in-background", xWindowGeometry(id));
        // In sight: above the program the user types in.
        const QStringList stacking = OwnScreen::xprop({"-root", "_NET_CLIENT_LIST_STACKING"})
                                         .section('#', 1)
                                         .split(',', Qt::SkipEmptyParts);
        const auto at = [&](const QString& wid) {
            for (int i = 0; i < stacking.size(); ++i) {
                if (stacking[i].trimmed().toULong(nullptr, 16) == wid.toULong())
                    return i;
            }
            return -1;
        };
        QVERIFY2(at(editorId) >= 0 && at(id) > at(editorId), qPrintable(stacking.join(',')));
        // A request for the focus would land within this.
        for (int i = 0; i < 15; ++i) {
            QCOMPARE(focused(), editorId);
            QTest::qWait(100);
        }
        xdotool({"key", "--clearmodifiers", "Tab", "space"});
        QVERIFY2(waitUntil([&] { return editor.lastText() == " "; }, kAppearMs),
                 qPrintable(editor.output()));
        QTest::qWait(500); // a quit would have come by now
        QVERIFY2(nestrel.isRunning(), qPrintable(nestrel.log().right(2000)));
        QVERIFY(windowVisible("Software update"));

        // On the found page's title: nothing there but the window itself.
        xdotool({"mousemove", "--window", id, "60", "24", "click", "1"});
        QVERIFY(waitUntil([&] { return focused() == id; }, kAppearMs));
        key("Escape");
        QVERIFY(waitUntil([] { return !windowVisible("Software update"); }, kAppearMs));
        QVERIFY(nestrel.isRunning());
        QCOMPARE(editor.lastText(), QByteArray(" "));
        QVERIFY(nestrel.terminate());
    }

    // Tab and Shift+Tab leave a hotkey field as they leave any other: nothing is recorded, and
    // the focus moves on to the next or previous field, where a combination is recorded.
    void tabMovesOnFromHotkeyFields()
    {
        TestEnv env;
        seedSettings(env);
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));
        QVERIFY(openSettingsFromTray(nestrel));
        SettingsWindow wnd;
        QVERIFY(wnd.find(nestrel));
        QVERIFY(wnd.openTab(3));
        wnd.click(kShowWindow);
        key("shift+Tab");
        key("Tab");
        key("Tab");
        key("Tab");
        wnd.click(kOk);
        QVERIFY(wnd.waitClosed());
        QCOMPARE(ini(env, "keyboard/key_show_clip").toString(), QStringLiteral("Ctrl+Shift+C"));
        QCOMPARE(ini(env, "keyboard/key_show_pin").toString(), QString());
        QCOMPARE(ini(env, "keyboard/key_pause_monitor").toString(), QString());

        QVERIFY(openSettingsFromTray(nestrel));
        QVERIFY(wnd.find(nestrel));
        QVERIFY(wnd.openTab(3));
        wnd.click(kShowPin);
        key("shift+Tab"); // to Show Window
        key("ctrl+alt+j");
        key("Tab");
        key("Tab"); // to Pause
        key("ctrl+alt+m");
        key("shift+Tab");
        screenshot("settings-keyboard-tab");
        wnd.click(kOk);
        QVERIFY(wnd.waitClosed());
        QVERIFY(nestrel.terminate());
        QCOMPARE(ini(env, "keyboard/key_show_clip").toString(), QStringLiteral("Ctrl+Alt+J"));
        QCOMPARE(ini(env, "keyboard/key_show_pin").toString(), QString());
        QCOMPARE(ini(env, "keyboard/key_pause_monitor").toString(), QStringLiteral("Ctrl+Alt+M"));
        QVERIFY2(!nestrel.log().contains("Modifier key required."), qPrintable(nestrel.log()));
    }

    // The main window on small scaled screens, at its first start and with a stored size larger
    // than the screen: it lies inside the free area, centred at first. The free area may shrink
    // after the start (a panel that comes up later, as at log-in): before the window first shows,
    // or while it shows and has not been moved.
    void mainWindowFitsSmallScaledScreens_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("panelLate");
        QTest::newRow("first start, 1024x600 at 1.5")
            << QSize(1024, 600) << "1.5" << QByteArray() << QString();
        QTest::newRow("first start, 1366x768 at 2")
            << QSize(1366, 768) << "2" << QByteArray() << QString();
        QTest::newRow("stored too large, 1024x600 at 1.5")
            << QSize(1024, 600) << "1.5"
            << QByteArray("wnd_size=@Size(1200 900)\nwnd_pos=@Point(82 -50)\n") << QString();
        QTest::newRow("panel up after the start, 1024x600 at 1.5")
            << QSize(1024, 600) << "1.5" << QByteArray() << "before the show";
        QTest::newRow("panel up while shown, 1024x600 at 1.5")
            << QSize(1024, 600) << "1.5" << QByteArray() << "while shown";
        QTest::newRow("stored too large, panel up after the start, 1024x600 at 1.5")
            << QSize(1024, 600) << "1.5"
            << QByteArray("wnd_size=@Size(1200 900)\nwnd_pos=@Point(82 -50)\n")
            << "before the show";
    }
    void mainWindowFitsSmallScaledScreens()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);
        QFETCH(QByteArray, stored);
        QFETCH(QString, panelLate);
        OwnScreen own(screen, panelLate.isEmpty() ? QStringLiteral("top") : QString());
        QVERIFY(own.isOk());
        TestEnv env;
        seedSettings(env, stored);
        QProcessEnvironment extra;
        extra.insert("QT_SCALE_FACTOR", scale);
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel, extra, false));
        if (panelLate == "before the show")
            QVERIFY(own.startPanel("bottom"));
        key("ctrl+shift+c");
        QVERIFY(waitUntil([] { return windowVisible("Nestrel"); }, kAppearMs));
        if (panelLate == "while shown")
            QVERIFY(own.startPanel("bottom"));
        const QRect area = OwnScreen::workArea();
        // Fractional scaling may round the window one pixel past the area.
        const auto fits = [&](const QRect& wnd) {
            return wnd.isValid() && area.adjusted(-1, -1, 1, 1).contains(wnd)
                && (!stored.isEmpty() || (wnd.center() - area.center()).manhattanLength() <= 6);
        };
        // A loaded machine may keep the program on its first frame for seconds before it sees
        // the panel's strut ("[main] free area changed"); a window never fitted stays put.
        QRect wnd;
        const bool fitted = waitUntil(
            [&] { return fits(wnd = xWindowGeometry(windowId("Nestrel"))); }, kAppearMs);
        paintedShot(QString("main-%1x%2-at-%3%4%5")
                        .arg(screen.width())
                        .arg(screen.height())
                        .arg(scale, stored.isEmpty() ? "" : "-stored",
                             panelLate.isEmpty() ? "" : "-panel-late"),
                    wnd);
        QVERIFY2(fitted, qPrintable(placement(wnd, area) + "\n" + nestrel.log().right(2500)));
        QVERIFY(nestrel.terminate());
    }

    // A window the user has moved keeps its place when the free area changes afterwards.
    void mainWindowMovedByUserKeepsItsPlace()
    {
        OwnScreen own(QSize(1024, 600), QString());
        QVERIFY(own.isOk());
        TestEnv env;
        seedSettings(env);
        QProcessEnvironment extra;
        extra.insert("QT_SCALE_FACTOR", "1.5");
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel, extra, false));
        key("ctrl+shift+c");
        QString id;
        QVERIFY(waitUntil([&] { return !(id = windowId("Nestrel")).isEmpty(); }, kAppearMs));
        xdotool({"windowmove", "--sync", id, "30", "120"});
        QRect moved;
        QVERIFY2(
            waitUntil([&] { return (moved = xWindowGeometry(id)).topLeft() == QPoint(30, 120); },
                      kAppearMs),
            qPrintable(placement(moved, {}) + "\n" + nestrel.log().right(2500)));
        QVERIFY(own.startPanel("bottom"));
        // What the window does about the new free area; a refit is asked for right after.
        QVERIFY(
            nestrel.waitForLog(QRegularExpression(R"(\[main\] free area: window )"), kAppearMs));
        QVERIFY2(!nestrel.log().contains("[main] free area: window fitted again"),
                 qPrintable(nestrel.log().right(1500)));
        QCOMPARE(xWindowGeometry(id), moved);
        QVERIFY(nestrel.terminate());
    }

    // With a compositor on a screen with no room for the settings window's shadow margin beside
    // its content, the margin goes and the content keeps the room: the window is drawn to its
    // edges. Without a compositor there is no margin anyway.
    void settingsContentFitsSmallScreens_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("compositor") << true;
        QTest::newRow("no compositor") << false;
    }
    void settingsContentFitsSmallScreens()
    {
        QFETCH(bool, compositor);
        OwnScreen own(QSize(1024, 600));
        QVERIFY(own.isOk());
        QProcess cm;
        if (compositor) {
            cm.start(binPath("nestrel_cmowner"));
            QVERIFY(cm.waitForReadyRead(5000));
            QCOMPARE(cm.readAllStandardOutput().trimmed(), QByteArray("owned"));
        }
        TestEnv env;
        seedSettings(env);
        QProcessEnvironment extra;
        extra.insert("QT_SCALE_FACTOR", "1.5");
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel, extra));
        QVERIFY(openSettingsFromTray(nestrel));
        QString id;
        QVERIFY(waitUntil([&] { return !(id = windowId("Settings")).isEmpty(); }, kAppearMs));
        const QRect area = OwnScreen::workArea();
        QRect wnd;
        QVERIFY(waitUntil(
            [&] { return area.adjusted(-1, -1, 1, 1).contains(wnd = xWindowGeometry(id)); },
            kAppearMs));
        const QString shot
            = compositor ? "settings-1024x600-at-1.5-compositor" : "settings-1024x600-at-1.5";
        // Just inside the top-left corner: the panel's colour (light theme), not the see-through
        // margin, which shows black without a real compositor.
        const QColor corner = lightShotColor(shot, [&] { return wnd.topLeft() + QPoint(8, 8); });
        QVERIFY2(corner.lightness() > 160, qPrintable(corner.name()));
        QVERIFY(nestrel.terminate());
        if (compositor) {
            cm.kill();
            cm.waitForFinished(3000);
        }
    }

    // Return on a focused Export or Import button opens that button's file dialog; Settings
    // stays open (Return is OK only where no button has the focus).
    void returnPressesTheFocusedBackupButton_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("Export") << "Export";
        QTest::newRow("Import") << "Import";
    }
    void returnPressesTheFocusedBackupButton()
    {
        QFETCH(QString, title);
        TestEnv env;
        seedSettings(env);
        NestrelRun nestrel(env, stage(env) + "/Nestrel");
        QVERIFY(startNestrel(env, nestrel));
        QVERIFY(openSettingsFromTray(nestrel));
        SettingsWindow wnd;
        QVERIFY(wnd.find(nestrel));
        QVERIFY(wnd.openTab(1));
        // Pressed and released off the button: the focus without a click.
        const Spot button = title == "Export" ? kExport : kImport;
        wnd.hover(button);
        xdotool({"mousedown", "1"});
        QTest::qWait(200);
        wnd.hover({button.x, button.y + 60});
        xdotool({"mouseup", "1"});
        QTest::qWait(300);
        QVERIFY(!windowVisible(title));
        key("Return");
        QVERIFY(waitActive(title));
        QVERIFY(windowVisible("Settings"));
        key("Escape");
        QVERIFY(waitUntil([&] { return !windowVisible(title); }, kAppearMs));
        QTest::qWait(300);
        QVERIFY(windowVisible("Settings"));
        wnd.click(kCancel);
        QVERIFY(wnd.waitClosed());
        QVERIFY(nestrel.terminate());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
