// The real Nestrel in a tray (trayer): a left click shows the window, the context menu's
// "Quit" ends the program in order.
#include "nestrelrun.h"
#include "testenv.h"

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

namespace {

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start("xdotool", args);
    p.waitForFinished(3000);
    return QString::fromLatin1(p.readAllStandardOutput());
}

// The embedded icon: the small visible window of Nestrel's class.
QRect trayIconGeometry()
{
    const QStringList ids = xdotool({"search", "--onlyvisible", "--class", "Nestrel"})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString shell = xdotool({"getwindowgeometry", "--shell", id});
        const QRegularExpression re(R"(X=(\d+)\s+Y=(\d+)\s+WIDTH=(\d+)\s+HEIGHT=(\d+))");
        const QRegularExpressionMatch m = re.match(shell);
        if (m.hasMatch() && m.captured(3).toInt() <= 40 && m.captured(4).toInt() <= 40)
            return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                    m.captured(4).toInt()};
    }
    return {};
}

bool mainWindowVisible()
{
    return !xdotool({"search", "--onlyvisible", "--name", "^Nestrel$"}).isEmpty();
}

} // namespace

class TestTrayMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clickShowsAndQuitEndsInOrder()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(QRegularExpression(R"(\[main\] ready)")));
        QRect icon;
        QVERIFY(waitUntil([&] { return (icon = trayIconGeometry()).isValid(); }, 8000));
        const QString x = QString::number(icon.center().x());
        const QString y = QString::number(icon.center().y());

        xdotool({"mousemove", x, y, "click", "1"});
        QVERIFY(waitUntil(mainWindowVisible));

        xdotool({"mousemove", x, y, "click", "3"});
        QTest::qWait(700);
        xdotool({"key", "Up", "Return"}); // the last entry: "Quit"
        QVERIFY(nestrel.waitForExit());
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
