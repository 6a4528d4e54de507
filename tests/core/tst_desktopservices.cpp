/*
 * Tests the autostart and launcher helpers, which write and read XDG .desktop files. Each test
 * gets a fresh TestEnv, so the autostart folder lies under its config home. Entries written by the
 * code are checked with desktopFileValidates, and resolveShortcut reads back the program an entry
 * starts. Portable mode is turned on with a portable.cfg marker and setProgramFolder, and
 * cleanup() returns to the executable's folder.
 */
#include "appfolders.h"
#include "desktopservices.h"

#include "desktopfilecheck.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

// Start at log-in and launcher files: no X display or session bus needed.
class TestDesktopServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Maelor");
        QCoreApplication::setApplicationName("Nestrel");
    }

    void cleanup() { appfolders_testing::setProgramFolder(QCoreApplication::applicationDirPath()); }

    void autostartFileLiesInTheXdgAutostartFolder()
    {
        TestEnv env;
        QCOMPARE(startupShortcutPath(), env.configHome() + "/autostart/Nestrel.desktop");
    }

    void autostartOnOff()
    {
        TestEnv env;
        const QString file = startupShortcutPath();
        QVERIFY(!isAutoStart());

        setAutoStart(true); // creates the missing autostart folder
        QVERIFY(isAutoStart());
        QString complaints;
        QVERIFY2(desktopFileValidates(file, &complaints), qPrintable(complaints));
        // The entry starts this test executable, so the path read back is applicationFilePath().
        QCOMPARE(resolveShortcut(file), QCoreApplication::applicationFilePath());

        // Twice on leaves one fresh file; off removes it.
        QVERIFY(writeFile(file, "[Desktop Entry]\nType=Application\nName=Old\nExec=/old\n"));
        // The stale entry pointing at /old is overwritten, not kept beside a new one.
        setAutoStart(true);
        QCOMPARE(resolveShortcut(file), QCoreApplication::applicationFilePath());
        // Exactly one file remains in the autostart folder.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files).size(), 1);

        setAutoStart(false);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!isAutoStart());
        // A second off with no file present changes nothing.
        setAutoStart(false);
        QVERIFY(!isAutoStart());
    }

    // Installed or portable, a copy counts only an entry that starts it: the two share the file.
    void whoseEntryCounts_data()
    {
        QTest::addColumn<bool>("portable");
        QTest::addColumn<QString>("exec");
        QTest::addColumn<bool>("on");
        const QString self = QCoreApplication::applicationFilePath();
        const QString dir = QCoreApplication::applicationDirPath();
        const QString name = QFileInfo(self).fileName();
        // exec goes into the Exec line; on says whether isAutoStart() should claim the entry.
        QTest::newRow("installed, this copy") << false << self << true;
        QTest::newRow("installed, other program") << false << "/elsewhere/Nestrel" << false;
        // An unterminated quote cannot be parsed, so the entry belongs to no copy.
        QTest::newRow("installed, broken entry") << false << "\"/unterminated" << false;
        QTest::newRow("portable, this copy") << true << self << true;
        // A non-normalised path to this copy still matches, while a path that differs only in
        // letter case does not.
        QTest::newRow("portable, this copy unclean") << true << dir + "/./" + name << true;
        QTest::newRow("portable, another copy") << true << "/other/copy/" + name << false;
        QTest::newRow("portable, other case") << true << self.toUpper() << false;
        QTest::newRow("portable, broken entry") << true << "\"/unterminated" << false;
    }
    void whoseEntryCounts()
    {
        QFETCH(bool, portable);
        QFETCH(QString, exec);
        QFETCH(bool, on);
        TestEnv env;
        if (portable) {
            const QString program = env.root() + "/prog";
            QVERIFY(writeFile(program + "/portable.cfg", ""));
            appfolders_testing::setProgramFolder(program);
            QVERIFY(isPortable());
        }
        QVERIFY(QDir().mkpath(QFileInfo(startupShortcutPath()).absolutePath()));
        QByteArray value = exec.toUtf8();
        // Unquoted paths are wrapped in quotes; the broken entry keeps its lone opening quote.
        if (!exec.startsWith(u'"'))
            value = '"' + value + '"';
        QVERIFY(writeFile(startupShortcutPath(),
                          "[Desktop Entry]\nType=Application\nName=Nestrel\nExec=" + value + "\n"));
        QCOMPARE(isAutoStart(), on);

        // Off removes only this copy's entry.
        setAutoStart(false);
        // An entry of another program survives setAutoStart(false).
        QCOMPARE(QFileInfo::exists(startupShortcutPath()), !on);
    }

    // Quoted, so a folder with blanks, quotes or '$' comes back whole and the file stays valid.
    void shortcutRoundTrip_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "apps";
        QTest::newRow("blanks") << "My Apps/Nestrel 2";
        // Each folder name holds characters that the Exec and Path lines must quote or escape.
        QTest::newRow("quotes and dollar") << "it's \"$HOME\"";
        QTest::newRow("backslash and percent") << "a\\b 100%";
    }
    void shortcutRoundTrip()
    {
        QFETCH(QString, folder);
        TestEnv env;
        const QString programDir = env.root() + "/" + folder;
        const QString target = programDir + "/Nestrel";
        QVERIFY(writeFile(target, "#!/bin/sh\n"));
        const QString link = env.root() + "/Nestrel.desktop";

        QVERIFY(createShortcut(target, link));
        QCOMPARE(resolveShortcut(link), target);
        QString complaints;
        QVERIFY2(desktopFileValidates(link, &complaints), qPrintable(complaints));
        // The Path line holds the program folder with each backslash doubled, as escapedPath
        // builds it.
        QVERIFY2(readAll(link).contains("\nPath=" + escapedPath(programDir) + "\n"),
                 readAll(link).constData());
        QVERIFY(readAll(link).contains("\nName=Nestrel\n"));

        // Also as the autostart file of a program installed there.
        QVERIFY(QDir().mkpath(QFileInfo(startupShortcutPath()).absolutePath()));
        // The autostart folder is made first: createShortcut fails when the target folder is
        // missing, as shortcutFailures shows.
        QVERIFY(createShortcut(target, startupShortcutPath()));
        QVERIFY2(desktopFileValidates(startupShortcutPath(), &complaints), qPrintable(complaints));
        QCOMPARE(resolveShortcut(startupShortcutPath()), target);
    }

    void shortcutFailures()
    {
        TestEnv env;
        // A missing file resolves to an empty string.
        QCOMPARE(resolveShortcut(env.root() + "/missing.desktop"), QString());
        QVERIFY(!createShortcut(env.root() + "/prog", env.root() + "/no/folder/x.desktop"));
        // An empty target is refused.
        QVERIFY(!createShortcut(QString(), env.root() + "/x.desktop"));
    }

private:
    static QByteArray escapedPath(const QString& path)
    {
        // Only backslashes are doubled; every other character of the expected Path line is taken
        // as written.
        return QString(path).replace(u'\\', QLatin1String("\\\\")).toUtf8();
    }
};

QTEST_GUILESS_MAIN(TestDesktopServices)
#include "tst_desktopservices.moc"
