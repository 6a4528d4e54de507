// Started by an ordinary user, NestrelSetup runs an elevated copy of itself through the elevator
// (a test script here) with the arguments as given, and ends with the copy's exit code.
#include "setupsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

class TestSetupElevation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relaunch_data()
    {
        QTest::addColumn<int>("elevatorExit");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("copy ends with 7") << 7 << 7;
        QTest::newRow("copy ends with 0") << 0 << 0;
        QTest::newRow("elevation refused (126)") << 126 << 1;
        QTest::newRow("not authorised (127)") << 127 << 1;
    }
    void relaunch()
    {
        QFETCH(int, elevatorExit);
        SetupSandbox box;
        const QString setup = box.stageInstaller();
        const QString elevator = box.env().root() + "/elevator";
        QVERIFY(writeScript(elevator,
                            "printf '%s\\n' \"$@\" > \"$0.args\"\nexit "
                                + QByteArray::number(elevatorExit) + "\n"));

        QProcessEnvironment env = box.environment();
        env.insert("NESTREL_ELEVATOR", elevator);
        QStringList command {setup, "/S", "/D=/srv/My Apps"};
        if (::geteuid() == 0) {
            // Elevation is only missing for an ordinary user.
            QVERIFY(box.env().chownTree(65534, 65534));
            command
                = QStringList {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}
                + command;
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        QVERIFY(process.waitForFinished(30000));
        const QByteArray output = process.readAll();
        QTEST(process.exitCode(), "exitCode");

        // The elevated copy gets the program and the arguments unchanged, as an argument list.
        const QStringList args
            = QString::fromUtf8(readAll(elevator + ".args")).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(args.size() >= 4, output.constData());
        QCOMPARE(args.mid(args.size() - 3), (QStringList {setup, "/S", "/D=/srv/My Apps"}));
        QVERIFY(output.contains(elevatorExit == 7 || elevatorExit == 0
                                    ? "relaunch succeeded, exiting with code:"
                                    : "relaunch failed or user cancelled UAC, exiting"));
        // The unelevated process did nothing else.
        QVERIFY(!QFileInfo::exists(box.path("/run")));
        QVERIFY(!QFileInfo::exists(box.installDir()));
    }
};

QTEST_GUILESS_MAIN(TestSetupElevation)
#include "tst_setup_elevation.moc"
