// First start, first run after an update and a downgrade, as the real Nestrel greets them.
#include "nestrelrun.h"
#include "testenv.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTest>

namespace {
// Matches the line the app logs once startup is done; each run waits for it before reading the
// log.
const QRegularExpression kReady(QStringLiteral(R"(\[main\] ready)"));
}

class TestGreeting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the ver_num stored before launch (empty means no config.ini is written), a
    // line the log must contain, lines it must not contain, and whether config.ini may change
    // before quit. For example, "2.0.3" expects the update greeting, while "9.0.0" gets neither
    // greeting yet may still be rewritten.
    void greetsByStoredVersion_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedLine");
        QTest::addColumn<QStringList>("absentLines");
        QTest::addColumn<bool>("written");
        QTest::newRow("first start") << QString() << "---------first startup------------"
                                     << QStringList {"first run after update"} << true;
        QTest::newRow("after update")
            << "2.0.3"
            << "first run after update" << QStringList {"first startup"} << true;
        QTest::newRow("same version")
            << "2.1.0"
            << R"(checkVersion QVersionNumber(2.1.0))"
            << QStringList {"first startup", "first run after update"} << false;
        QTest::newRow("downgrade")
            << "9.0.0"
            << R"(checkVersion QVersionNumber(9.0.0))"
            << QStringList {"first startup", "first run after update"} << true;
    }
    void greetsByStoredVersion()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expectedLine);
        QFETCH(QStringList, absentLines);
        QFETCH(bool, written);
        TestEnv env;
        const QString config = env.dataDir() + "config.ini";
        if (!stored.isEmpty())
            QVERIFY(writeFile(config, "[other]\nver_num=" + stored.toUtf8() + "\n"));
        // Taken before launch so that the "same version" row compares against the file exactly as
        // written here; for first start the file does not exist yet.
        const QDateTime before = QFileInfo(config).lastModified();

        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady));
        // The full log is the failure message, so a missed greeting shows what was printed
        // instead.
        QVERIFY2(nestrel.log().contains(expectedLine), qPrintable(nestrel.log()));
        for (const QString& absent : absentLines)
            QVERIFY(!nestrel.log().contains(absent));
        // The version check writes nothing; at quit the window stores its geometry.
        if (!written)
            QCOMPARE(QFileInfo(config).lastModified(), before);
        // Termination comes after the unchanged-file check, since quitting stores the window
        // geometry and would change the file.
        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);

        // Read only after the process has exited, so the values written at quit are on disk. Every
        // row, including first start and downgrade, must end with ver_num 2.1.0.
        QSettings ini(config, QSettings::IniFormat);
        QCOMPARE(ini.value("other/ver_num").toString(), QString("2.1.0"));
    }
};

QTEST_GUILESS_MAIN(TestGreeting)
#include "tst_greeting.moc"
