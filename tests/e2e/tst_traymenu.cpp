// The real Nestrel in a tray (trayer): a left click shows the window, the context menu's
// "Quit" ends the program in order.
#include "nestrelrun.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

namespace {

const QRegularExpression kReady(QStringLiteral(R"(\[main\] ready)"));
// Bound of every wait: the program, the tray host and the window manager each take seconds on a
// loaded machine.
constexpr int kWaitMs = 30000;

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(3000);
    return QString::fromLatin1(p.readAllStandardOutput());
}

// Whether a tray message (a tooltip-type window of Nestrel's) is on the screen.
bool balloonVisible()
{
    const QStringList ids = visibleWindowIds({"--class", "Nestrel"});
    for (const QString& id : ids) {
        QProcess xprop;
        xprop.start("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"});
        xprop.waitForFinished(3000);
        if (xprop.readAllStandardOutput().contains("_NET_WM_WINDOW_TYPE_TOOLTIP"))
            return true;
    }
    return false;
}

bool mainWindowVisible()
{
    return nestrelWindowVisible();
}

} // namespace

class TestTrayMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Elevation is wanted and the helper is missing: the program runs on and says so in a tray
    // message, which must wait until the icon is up.
    void elevationFailureMessageArrives()
    {
        TestEnv env;
        const QString dir = env.root() + "/prog";
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::copy(binPath("Nestrel"), dir + "/Nestrel"));
        // The running version is stored: no greeting comes in between.
        QVERIFY(writeFile(env.dataDir() + "config.ini",
                          "[%General]\nrun_as_admin=true\n[other]\nver_num=2.1.0\n"));
        QProcessEnvironment penv = env.processEnvironment();
        QStringList prefix;
        if (::geteuid() == 0) {
            // Elevation is only missing for an ordinary user: run as nobody, with a copy of
            // the display's cookie.
            const QString xauth = penv.value("XAUTHORITY");
            if (!xauth.isEmpty()) {
                QVERIFY(QFile::copy(xauth, env.root() + "/xauth"));
                penv.insert("XAUTHORITY", env.root() + "/xauth");
            }
            QVERIFY(env.chownTree(65534, 65534));
            prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        NestrelRun nestrel(env, dir + "/Nestrel");
        nestrel.setEnvironment(penv);
        QVERIFY(nestrel.start({}, prefix));
        QVERIFY2(nestrel.waitForLog(kReady, kWaitMs), qPrintable(nestrel.output()));
        QVERIFY(nestrel.log().contains("running unelevated"));
        QVERIFY2(waitUntil(balloonVisible, kWaitMs), qPrintable(nestrel.log()));
        QVERIFY(nestrel.terminate(kWaitMs));
        QCOMPARE(nestrel.exitCode(), 0);
    }

    void clickShowsAndQuitEndsInOrder()
    {
        TestEnv env;
        // The running version is stored: no greeting stands by the icon, so the only popup of
        // Nestrel's is the menu.
        QVERIFY(writeFile(env.dataDir() + "config.ini", "[other]\nver_num=2.1.0\n"));
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady, kWaitMs));
        // Clicked once the tray has taken the icon in and laid it out: a click before then
        // goes to where the icon stood.
        const QRect icon = waitTrayIconSettled(kWaitMs);
        QVERIFY2(icon.isValid(), qPrintable(nestrel.log()));
        const QString x = QString::number(icon.center().x());
        const QString y = QString::number(icon.center().y());

        xdotool({"mousemove", x, y, "click", "1"});
        QVERIFY2(waitUntil(mainWindowVisible, kWaitMs), qPrintable(nestrel.log()));

        xdotool({"mousemove", x, y, "click", "3"});
        QRect menu;
        QVERIFY2(waitUntil([&] { return (menu = popupRect()).isValid(); }, kWaitMs),
                 qPrintable(nestrel.log()));
        // "Quit", the last of its four entries, by the pointer: keys go to the menu only once
        // it holds the keyboard, which cannot be seen from here.
        xdotool({"mousemove", QString::number(menu.center().x()),
                 QString::number(menu.top() + menu.height() * 7 / 8), "click", "1"});
        QVERIFY2(nestrel.waitForExit(kWaitMs), qPrintable(nestrel.log()));
        QCOMPARE(nestrel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(nestrel.exitCode(), 0);

        const QString log = nestrel.log();
        int at = 0;
        for (const char* line :
             {"+++++++++++++++++++++++++++++++++++++  quit from  menu", "[main] onSigQuitApp",
              "[main] main wnd closing", "[main] app aboutToQuit, hide tray",
              "[app] rm temp folder true"}) {
            const int next = log.indexOf(QLatin1String(line), at);
            QVERIFY2(next >= 0, line);
            at = next;
        }
    }
};

QTEST_GUILESS_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
