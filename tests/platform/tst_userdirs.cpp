/*
 * Tests the per-user folder helpers inside a TestEnv whose root and runtime folder belong to the
 * test: choosing between the runtime folder and a fallback under the root's tmp, creating and
 * checking private folders, narrowing the modes of an existing data folder and its files, and
 * removing trees while keeping named entries. Link cases check that nothing behind the link
 * changed. Cases needing a folder of another user run only as root and chown to 65534.
 */
#include "common/platform/userdirs.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestUserDirs : public QObject
{
    Q_OBJECT

private:
    // lstat reports a link itself rather than its target; masking with 07777 keeps the permission,
    // setuid, setgid and sticky bits and drops the type bits. -1 means the path cannot be read.
    static int modeOf(const QString& path)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return st.st_mode & 07777;
    }

private Q_SLOTS:
    // Only a 0700 runtime folder is used; group or other access, as in 0755 or 0770, makes it fall
    // back.
    void runtimeDirMustBePrivate_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("usable");
        QTest::newRow("0700") << 0700 << true;
        QTest::newRow("0755") << 0755 << false;
        QTest::newRow("0770") << 0770 << false;
    }
    void runtimeDirMustBePrivate()
    {
        QFETCH(int, mode);
        QFETCH(bool, usable);
        TestEnv env;
        ::chmod(QFile::encodeName(env.runtimeDir()).constData(), static_cast<mode_t>(mode));
        // The fallback is "<root>/tmp/Nestrel-<euid>/", for euid 1000 "<root>/tmp/Nestrel-1000/";
        // both answers end in a slash.
        const QString fallback = env.root() + QStringLiteral("/tmp/Nestrel-%1/").arg(::geteuid());
        QCOMPARE(platform::privateTempDir(QStringLiteral("Nestrel")),
                 usable ? env.runtimeDir() + "/Nestrel/" : fallback);
    }

    void unsetRuntimeDirFallsBackToTmp()
    {
        TestEnv env;
        qunsetenv("XDG_RUNTIME_DIR");
        // With XDG_RUNTIME_DIR unset there is no runtime folder, and the fallback is used.
        QCOMPARE(platform::userRuntimeDir(), QString());
        QCOMPARE(platform::privateTempDir(QStringLiteral("Nestrel")),
                 env.root() + QStringLiteral("/tmp/Nestrel-%1/").arg(::geteuid()));
    }

    void ensureCreatesPrivateFolder()
    {
        TestEnv env;
        const QString dir = env.root() + "/a/b/Nestrel";
        QString why;
        // The missing parents a and b are made too, and the folder ends up 0700.
        QVERIFY2(platform::ensurePrivateDir(dir, &why), qPrintable(why));
        QCOMPARE(modeOf(dir), 0700);
        // An existing private folder is accepted, and the reason argument may be left out.
        QVERIFY(platform::ensurePrivateDir(dir));
    }

    void refusesLinkedWideOrForeignFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symlink") << "symlink";
        QTest::newRow("mode 0755") << "wide";
        QTest::newRow("plain file") << "file";
        QTest::newRow("foreign owner") << "foreign";
    }
    // Each kind must be refused with a reason, and the private, empty target shows whether
    // anything was written through a link.
    void refusesLinkedWideOrForeignFolder()
    {
        QFETCH(QString, kind);
        TestEnv env;
        const QString target = env.root() + "/elsewhere";
        QDir().mkpath(target);
        ::chmod(QFile::encodeName(target).constData(), 0700);
        const QString dir = env.root() + "/Nestrel";
        if (kind == "symlink") {
            QVERIFY(QFile::link(target, dir));
        } else if (kind == "wide") {
            QDir().mkpath(dir);
            ::chmod(QFile::encodeName(dir).constData(), 0755);
        } else if (kind == "file") {
            QVERIFY(writeFile(dir, "x"));
        } else {
            if (::geteuid() != 0)
                QSKIP("needs root to create a folder of another user");
            QDir().mkpath(dir);
            ::chmod(QFile::encodeName(dir).constData(), 0700);
            QVERIFY(::chown(QFile::encodeName(dir).constData(), 65534, 65534) == 0);
        }
        QString why;
        QVERIFY(!platform::ensurePrivateDir(dir, &why));
        QVERIFY(!why.isEmpty());
        // Nothing was changed through it.
        QVERIFY(QDir(target).isEmpty());
        // Refusing a wide folder does not narrow it.
        if (kind == "wide")
            QCOMPARE(modeOf(dir), 0755);
    }

    // The data folder of an older install (0755, files 0644) is made private at start; the owner's
    // own bits stay, links are not followed and other users' files are left alone.
    void privateFolderTightensAnOlderInstall_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("expected");
        QTest::newRow("0755") << 0755 << 0700;
        QTest::newRow("0777") << 0777 << 0700;
        QTest::newRow("read-only 0555 stays read-only") << 0555 << 0500;
        QTest::newRow("already private") << 0700 << 0700;
    }
    // Group and other bits go while the owner's stay: 0755 or 0777 becomes 0700 and 0555 becomes
    // 0500, config.ini goes from 0664 to 0600 and nestrel.db from 0444 to 0400, and outside.txt,
    // reached only through the link, keeps 0644.
    void privateFolderTightensAnOlderInstall()
    {
        QFETCH(int, folderMode);
        QFETCH(int, expected);
        TestEnv env;
        const QString outside = env.root() + "/outside.txt";
        QVERIFY(writeFile(outside, "not ours to change"));
        QVERIFY(::chmod(QFile::encodeName(outside).constData(), 0644) == 0);
        const QString dir = env.root() + "/Nestrel";
        QVERIFY(writeFile(dir + "/config.ini", "[stack]\n"));
        QVERIFY(writeFile(dir + "/nestrel.db", "db"));
        QVERIFY(writeFile(dir + "/sub/deeper.txt", "x"));
        QVERIFY(QFile::link(outside, dir + "/link"));
        QVERIFY(::chmod(QFile::encodeName(dir + "/config.ini").constData(), 0664) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir + "/nestrel.db").constData(), 0444) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), mode_t(folderMode)) == 0);

        QString why;
        QVERIFY2(platform::makePrivateFolder(dir, &why), qPrintable(why));
        QCOMPARE(modeOf(dir), expected);
        QCOMPARE(modeOf(dir + "/config.ini"), 0600);
        QCOMPARE(modeOf(dir + "/nestrel.db"), 0400);
        // The folder is set back to 0700 after these checks, since in the 0555 row its entries
        // could not be removed afterwards.
        QCOMPARE(modeOf(outside), 0644);
        ::chmod(QFile::encodeName(dir).constData(), 0700);
    }

    void privateFolderIsMadeWhenMissing()
    {
        TestEnv env;
        const QString dir = env.root() + "/a/b/Nestrel";
        // Under umask 022 an ordinary mkdir gives 0755, so 0700 shows the mode is set explicitly;
        // the umask is put back before any check can return early.
        const mode_t old = ::umask(022);
        QString why;
        const bool made = platform::makePrivateFolder(dir, &why);
        ::umask(old);
        QVERIFY2(made, qPrintable(why));
        QCOMPARE(modeOf(dir), 0700);
        // A folder of another user is not made private.
        if (::geteuid() != 0)
            return;
        const QString foreign = env.root() + "/foreign";
        QDir().mkpath(foreign);
        QVERIFY(::chmod(QFile::encodeName(foreign).constData(), 0755) == 0);
        QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
        // A 0755 folder owned by uid 65534 is refused and left at 0755.
        QVERIFY(!platform::makePrivateFolder(foreign, &why));
        QCOMPARE(modeOf(foreign), 0755);
    }

    void privateFileIsMadeOrTightened()
    {
        TestEnv env;
        const QString dir = env.root() + "/Nestrel";
        QVERIFY(platform::ensurePrivateDir(dir));
        const mode_t old = ::umask(022);
        // The second argument allows creation: true makes new.ini at 0600 despite umask 022, false
        // on an absent file fails and creates nothing, and an existing 0644 file is narrowed to
        // 0600.
        const bool made = platform::makePrivateFile(dir + "/new.ini", true);
        ::umask(old);
        QVERIFY(made);
        QCOMPARE(modeOf(dir + "/new.ini"), 0600);
        QVERIFY(!platform::makePrivateFile(dir + "/absent.ini", false));
        QVERIFY(!QFileInfo::exists(dir + "/absent.ini"));
        QVERIFY(writeFile(dir + "/old.ini", "x"));
        QVERIFY(::chmod(QFile::encodeName(dir + "/old.ini").constData(), 0644) == 0);
        QVERIFY(platform::makePrivateFile(dir + "/old.ini", false));
        QCOMPARE(modeOf(dir + "/old.ini"), 0600);
        // Never through a link.
        QVERIFY(writeFile(env.root() + "/target.ini", "x"));
        QVERIFY(::chmod(QFile::encodeName(env.root() + "/target.ini").constData(), 0644) == 0);
        QVERIFY(QFile::link(env.root() + "/target.ini", dir + "/link.ini"));
        // A link is refused even when creation is allowed, and its target keeps 0644.
        QVERIFY(!platform::makePrivateFile(dir + "/link.ini", true));
        QCOMPARE(modeOf(env.root() + "/target.ini"), 0644);
    }

    void removalKeepsNamedFilesAndNeverFollowsLinks()
    {
        TestEnv env;
        const QString outside = env.root() + "/outside";
        QVERIFY(writeFile(outside + "/precious.txt", "keep me"));
        const QString dir = env.root() + "/Nestrel";
        QVERIFY(platform::ensurePrivateDir(dir));
        QVERIFY(writeFile(dir + "/Nestrel.log", "log"));
        QVERIFY(writeFile(dir + "/Nestrel.1.log", "old log"));
        QVERIFY(writeFile(dir + "/sub/deeper/file.png", "png"));
        QVERIFY(QFile::link(outside, dir + "/sub/link-to-outside"));
        QVERIFY(QFile::link(outside + "/precious.txt", dir + "/file-link"));

        // Everything but the two log names goes, links included, yet the file behind file-link and
        // the folder behind sub/link-to-outside keep their content.
        QVERIFY(platform::removeTreeNoFollow(dir, {"Nestrel.log", "Nestrel.1.log"}));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList({"Nestrel.1.log", "Nestrel.log"}));
        QCOMPARE(readAll(outside + "/precious.txt"), QByteArray("keep me"));

        // Without a keep list the folder itself is removed.
        QVERIFY(platform::removeTreeNoFollow(dir));
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(platform::removeTreeNoFollow(dir)); // already gone
    }

    // A folder swapped for a link to elsewhere while the walk runs is not followed; kept names
    // stay, names asked for last go last, failures reach the caller.
    void walkFollowsNoLinkSwappedInAndReportsFailures()
    {
        TestEnv env;
        const QString dir = env.root() + "/tree";
        const QString outside = env.root() + "/outside";
        QVERIFY(writeFile(dir + "/sub/a", "x"));
        QVERIFY(writeFile(dir + "/keep.ini", "k"));
        QVERIFY(writeFile(dir + "/z-last", "l"));
        QVERIFY(writeFile(outside + "/precious", "keep"));

        QStringList order;
        // keep names entries to leave in place, last names entries to remove after the others, and
        // onEnter runs on each folder as it is entered; here it swaps "sub" for a link to outside.
        platform::TreeRemoval how;
        how.keep = {"keep.ini"};
        how.last = {"sub"};
        how.onEnter = [&](const QString& folder) {
            order << QFileInfo(folder).fileName();
            // The attacker's move: the folder becomes a link to another place.
            QDir().rename(folder, env.root() + "/moved");
            QFile::link(outside, folder);
        };
        QStringList failures;
        // Collects each failure as name/kind number; the callback returns true in every case here.
        how.onFailure = [&](const QString& path, platform::TreeRemoval::Kind kind) {
            failures << QFileInfo(path).fileName() + "/" + QString::number(int(kind));
            return true;
        };
        QVERIFY(!platform::removeTreeNoFollow(dir, how)); // it could not walk "sub"
        QCOMPARE(order, QStringList {"sub"});
        QCOMPARE(readAll(outside + "/precious"), QByteArray("keep"));
        // The swapped-in link could not be removed as a folder; it is reported, not followed.
        QCOMPARE(failures, QStringList {"sub/2"});
        // z-last is gone before "sub" was reached, since entries in last are handled after the
        // rest.
        QVERIFY(!QFileInfo::exists(dir + "/z-last"));
        // keep.ini stays, and "sub" remains as the link that was swapped in.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList {"keep.ini", "sub"}));
    }
};

QTEST_GUILESS_MAIN(TestUserDirs)
#include "tst_userdirs.moc"
