/*
 * Checks the folder helpers in normal and portable mode. Each test builds a TestEnv for fresh
 * folders. Portable mode is turned on by writing a portable.cfg marker into a fake program folder
 * and passing that folder to appfolders_testing::setProgramFolder. cleanup() points the program
 * folder back at the executable's folder after every test, so a portable setting never reaches the
 * next one. The tests expect only the data folder to move in portable mode, and expect the write
 * test to create that folder and leave no probe file behind.
 */
#include "appfolders.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <unistd.h>

class TestAppFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Maelor");
        QCoreApplication::setApplicationName("Nestrel");
    }

    void cleanup() { appfolders_testing::setProgramFolder(QCoreApplication::applicationDirPath()); }

    void programFolderIsTheExecutablesFolder()
    {
        QCOMPARE(portableBaseDir(), QCoreApplication::applicationDirPath());
        // No trailing slash here, unlike dataDir(), which ends in '/' in portable mode.
        QVERIFY(!portableBaseDir().endsWith('/'));
        QVERIFY(!isPortable());
    }

    void normalMode()
    {
        TestEnv env;
        QCOMPARE(dataDir(), env.dataDir());
        QCOMPARE(documentsDir(), env.documentsDir());
        QCOMPARE(tempDir(), env.tempDir());
        QCOMPARE(tempDirPath(), tempDir());
        // Outside portable mode the write test touches nothing.
        QVERIFY(checkPortableWritable());
        QVERIFY(!QFileInfo::exists(env.dataDir()));
    }

    void portableModeMovesOnlyTheDataFolder()
    {
        TestEnv env;
        const QString program = env.root() + "/prog";
        QVERIFY(writeFile(program + "/portable.cfg", ""));
        appfolders_testing::setProgramFolder(program);
        QVERIFY(isPortable());
        QCOMPARE(dataDir(), program + "/data/");
        QCOMPARE(documentsDir(), env.documentsDir());
        QCOMPARE(tempDir(), env.tempDir());

        QVERIFY(!QFileInfo::exists(program + "/data"));
        QVERIFY(checkPortableWritable());
        QVERIFY(QFileInfo(program + "/data").isDir());
        // The probe file written by the write test is removed again.
        QVERIFY(!QFileInfo::exists(program + "/data/.nestrel_write_test.tmp"));

        // The flag is worked out once: removing the marker changes nothing until restart.
        QFile::remove(program + "/portable.cfg");
        QVERIFY(isPortable());
    }

    void portableWriteTestFailsOnReadOnlyFolder()
    {
        // Root ignores the permission bits, so the read-only folder would still be writable and
        // the check would wrongly pass.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        TestEnv env;
        const QString program = env.root() + "/prog";
        QVERIFY(writeFile(program + "/portable.cfg", ""));
        QDir().mkpath(program + "/data");
        QFile::setPermissions(program + "/data", QFile::ReadOwner | QFile::ExeOwner);
        appfolders_testing::setProgramFolder(program);
        QVERIFY(!checkPortableWritable());
        // Write permission is given back so the folder can be removed afterwards.
        QFile::setPermissions(program + "/data",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void emptyProgramFolderIsNeverPortable()
    {
        appfolders_testing::setProgramFolder(QString());
        QVERIFY(!isPortable());
    }

    void tempFolderCheck()
    {
        TestEnv env;
        QString why;
        QVERIFY(!checkTempDir(&why)); // not created yet
        QDir().mkpath(tempDir());
        // Owner-only rights on an existing folder are expected to pass; on failure, why carries
        // the reason into the test message.
        QFile::setPermissions(tempDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(checkTempDir(&why), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestAppFolders)
#include "tst_appfolders.moc"
