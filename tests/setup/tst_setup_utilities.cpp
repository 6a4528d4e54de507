// The installer's utilities: path tests, finding an installation from the machine records, the
// removal walk, the pending-delete list, system tools and stopping Nestrel's processes.
#include "setupsandbox.h"

#include "utilities.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes one value below the uninstall key of the given INI file. The file's folder is made first,
// and each call adds to the keys the file already holds.
void writeRecord(const QString& file, const QString& key, const QString& value)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue("Software/Microsoft/Windows/CurrentVersion/Uninstall/Nestrel/" + key, value);
}

// Makes a folder holding an executable named Nestrel that exits 0, which the checks below accept
// as the marker of an installation.
void makeInstallation(const QString& dir)
{
    QDir().mkpath(dir);
    writeScript(dir + "/Nestrel", "exit 0\n");
}

} // namespace

class TestSetupUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each test starts with an empty cache, because findInstalledDir keeps its first answer for
    // the rest of the process.
    void init() { resetInstalledDirCache(); }

    // normalizeDir turns backslashes into slashes, drops doubled slashes and a trailing "." and
    // ends the result with exactly one slash, while an empty path stays empty. isUnder compares
    // whole components: "/opt/a" is under itself and under "/opt/a/b", but not under "/opt/ab",
    // and a parent is not under its child.
    void normalizeDirAndIsUnder()
    {
        QCOMPARE(normalizeDir(""), QString());
        QCOMPARE(normalizeDir("/opt//Nestrel/."), QString("/opt/Nestrel/"));
        QCOMPARE(normalizeDir("\\opt\\Nestrel\\"), QString("/opt/Nestrel/"));
        QCOMPARE(normalizeDir("/"), QString("/"));
        QVERIFY(isUnder("/opt/a", "/opt/a"));
        QVERIFY(isUnder("/opt/a/", "/opt/a/b"));
        // Linux paths: letter case counts.
        QVERIFY(!isUnder("/opt/a/", "/OPT/A/B"));
        QVERIFY(!isUnder("/home/al", "/home/AL"));
        QVERIFY(!isUnder("/opt/a", "/opt/ab"));
        QVERIFY(!isUnder("/opt/a", "/opt"));
    }

    // Each row gives a path, whether a marker must be present, and the expected verdict. The last
    // component must be Nestrel in any letter case, and a path that is itself a link is refused.
    void safeInstallRoot_data()
    {
        QTest::addColumn<QString>("path"); // "@" = the sandbox root
        QTest::addColumn<bool>("requireMarker");
        QTest::addColumn<bool>("safe");
        QTest::newRow("/") << "/" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("relative") << "Nestrel" << false << false;
        QTest::newRow("/usr") << "/usr" << false << false;
        QTest::newRow("home") << "@/home" << false << false;
        QTest::newRow("other name") << "@/opt/Other" << false << false;
        // Here the name match ignores case and a trailing slash, unlike isUnder.
        QTest::newRow("any case, trailing /") << "@/opt/NESTREL/" << false << true;
        // The link leads to a real installation, yet the path is refused because its last
        // component is a link.
        QTest::newRow("link named Nestrel") << "@/link/Nestrel" << false << false;
        QTest::newRow("marker missing") << "@/empty/Nestrel" << true << false;
        // A link to /bin/true in the place of the Nestrel executable does not count as a marker.
        QTest::newRow("marker is a link") << "@/fake/Nestrel" << true << false;
        QTest::newRow("marker present") << "@/opt/Nestrel" << true << true;
        // A file named uninst is accepted as the marker in place of the Nestrel executable.
        QTest::newRow("uninstaller as marker") << "@/un/Nestrel" << true << true;
    }
    // Builds every layout the rows refer to, then puts the sandbox root in place of "@" in the
    // row's path.
    void safeInstallRoot()
    {
        QFETCH(QString, path);
        QFETCH(bool, requireMarker);
        SetupSandbox box;
        const QString root = box.env().root();
        makeInstallation(root + "/opt/Nestrel");
        QDir().mkpath(root + "/opt/NESTREL");
        QDir().mkpath(root + "/empty/Nestrel");
        QDir().mkpath(root + "/fake/Nestrel");
        QFile::link("/bin/true", root + "/fake/Nestrel/Nestrel");
        QDir().mkpath(root + "/un/Nestrel");
        writeScript(root + "/un/Nestrel/uninst", "exit 0\n");
        QDir().mkpath(root + "/link");
        QFile::link(root + "/opt/Nestrel", root + "/link/Nestrel");
        // replace changes path in place, and QTEST compares the result with the row's "safe"
        // column.
        QTEST(isSafeInstallRoot(path.replace("@", root), requireMarker), "safe");
    }

    // Machine records only: the program folders first, then the 32-bit and 64-bit records; a
    // per-user settings file never counts.
    void findInstalledDirOrder()
    {
        SetupSandbox box;
        QDir().mkpath(box.env().dataDir());
        // A per-user config.ini whose app_path points at an existing program still yields an empty
        // answer.
        writeFile(box.env().dataDir() + "config.ini", "[Others]\napp_path=/usr/bin/true\n");
        QCOMPARE(findInstalledDir(), QString());

        // With only the 64-bit record present, its InstallLocation is returned with a trailing
        // slash added.
        writeRecord(box.path("/var/lib/Maelor/registry/HKLM64.ini"), "InstallLocation",
                    box.path("/srv/b/Nestrel"));
        QCOMPARE(findInstalledDir(), box.path("/srv/b/Nestrel/"));
        // Without this reset the cached first answer would come back and hide the new record.
        resetInstalledDirCache();
        // Once it exists, the 32-bit record wins over the 64-bit one.
        writeRecord(box.path("/var/lib/Maelor/registry/HKLM32.ini"), "InstallLocation",
                    box.path("/srv/a/Nestrel"));
        QCOMPARE(findInstalledDir(), box.path("/srv/a/Nestrel/"));
        resetInstalledDirCache();
        // An installation in /opt wins over both records, and one in /usr/local then wins over
        // /opt.
        makeInstallation(box.path("/opt/Nestrel"));
        QCOMPARE(findInstalledDir(), box.path("/opt/Nestrel/"));
        resetInstalledDirCache();
        makeInstallation(box.path("/usr/local/Nestrel"));
        QCOMPARE(findInstalledDir(), box.path("/usr/local/Nestrel/"));
        // Cached for the rest of the process.
        QDir(box.path("/usr/local/Nestrel")).removeRecursively();
        QCOMPARE(findInstalledDir(), box.path("/usr/local/Nestrel/"));
    }

    // With no InstallLocation, the folder comes from the quoted path in UninstallString. The
    // quotes, the file name and the --uninstall argument are dropped, and the space in the path
    // survives. readInstallDirFromRegistry gives the folder without a trailing slash, while
    // findInstalledDir and defaultInstallDir add one.
    void uninstallStringAlone()
    {
        SetupSandbox box;
        writeRecord(box.path("/var/lib/Maelor/registry/HKLM64.ini"), "UninstallString",
                    "\"" + box.path("/srv/My Apps/Nestrel/uninst") + "\" --uninstall");
        QCOMPARE(readInstallDirFromRegistry(RegistryView::View64),
                 box.path("/srv/My Apps/Nestrel"));
        QCOMPARE(findInstalledDir(), box.path("/srv/My Apps/Nestrel/"));
        QCOMPARE(defaultInstallDir(), box.path("/srv/My Apps/Nestrel/"));
    }

    void removalWalkStaysInsideAndFollowsNoLink()
    {
        SetupSandbox box;
        const QString root = box.env().root();
        const QString dir = root + "/opt/Nestrel";
        makeInstallation(dir);
        writeFile(dir + "/sub/deep/file", "x");
        writeFile(dir + "/data/nestrel.db", "kept");
        writeFile(root + "/outside/precious", "keep");
        // These links inside the install folder point outside it, so a walk that followed them
        // would remove "precious".
        QFile::link(root + "/outside", dir + "/sub/dirlink");
        QFile::link(root + "/outside/precious", dir + "/filelink");

        // A path outside the root: nothing happens.
        deleteFilesRecursively(dir, root + "/outside");
        QCOMPARE(readAll(root + "/outside/precious"), QByteArray("keep"));

        // The first argument is the root the walk must stay under and the second is what to
        // remove. The third lists top-level names to keep. Everything else goes, the two links
        // included but not their targets.
        deleteFilesRecursively(dir, dir, {"data"});
        // treeOf lists relative paths, so only the kept folder and its file remain.
        QCOMPARE(treeOf(dir), (QStringList {"data", "data/nestrel.db"}));
        QCOMPARE(readAll(root + "/outside/precious"), QByteArray("keep"));
    }

    // retireFile reports success when no file exists and frees the name when one does.
    // removeFileIfExists then also succeeds on the missing file.
    void retireFileFreesTheName()
    {
        SetupSandbox box;
        const QString file = box.env().root() + "/f";
        QVERIFY(retireFile(file)); // none there
        writeFile(file, "x");
        QVERIFY(retireFile(file));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(removeFileIfExists(file));
    }

    // Entries are removed by the next run; a name that now belongs to another file is not.
    void pendingDeletes()
    {
        SetupSandbox box;
        const QString root = box.env().root();
        writeFile(root + "/a/old", "scheduled");
        writeFile(root + "/b/reused", "scheduled");
        QVERIFY(scheduleRebootDelete(root + "/a/old"));
        QVERIFY(scheduleRebootDelete(root + "/a"));
        QVERIFY(scheduleRebootDelete(root + "/b/reused"));
        // The replacement keeps the name but is a different file, so its scheduled entry must not
        // touch it.
        QFile::remove(root + "/b/reused");
        writeFile(root + "/b/reused", "new install"); // another file, same name
        // A name containing a newline must survive being written to the list and read back.
        writeFile(root + "/c/odd\nname", "x");
        QVERIFY(scheduleRebootDelete(root + "/c/odd\nname"));

        // The count of 3 covers a/old, the folder a and the odd name, while b/reused is skipped.
        QCOMPARE(runPendingDeletes(), 3);
        QVERIFY(!QFileInfo::exists(root + "/a"));
        QCOMPARE(readAll(root + "/b/reused"), QByteArray("new install"));
        QVERIFY(!QFileInfo::exists(root + "/c/odd\nname"));
        // A run removes the list file itself, so a second run finds nothing and returns 0.
        QVERIFY(!QFileInfo::exists(pendingDeleteListPath()));
        QCOMPARE(runPendingDeletes(), 0);
    }

    // Root deletes what the pending-delete list names, and takes the install location from the
    // records, only while root alone can change them.
    void recordsOthersCanChangeAreNotActedOn_data()
    {
        // Each row weakens the protection of the pending-delete list and of the 64-bit record in
        // one way, and the first row weakens nothing.
        QTest::addColumn<QString>("tamper");
        QTest::newRow("root's alone") << QString();
        QTest::newRow("files writable by others") << "mode";
        QTest::newRow("files owned by a user") << "owner";
        QTest::newRow("records folder writable by others") << "folder";
    }
    void recordsOthersCanChangeAreNotActedOn()
    {
        QFETCH(QString, tamper);
        SetupSandbox box;
        const QString victim = box.env().root() + "/secret";
        writeFile(victim, "root's");
        // The victim can be read and written only by its owner, so deleting it is a real act of
        // the owner.
        QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0600), 0);
        QVERIFY(scheduleRebootDelete(victim));
        const QString records = QFileInfo(pendingDeleteListPath()).absolutePath();
        const QString ini = registryFile(RegistryView::View64);
        writeRecord(ini, "InstallLocation", box.path("/srv/Nestrel"));
        // Both files get mode 0644, or 0666 in the "mode" row. In the "owner" row they go to uid
        // and gid 65534, and lchown changes a link itself rather than what it points to.
        for (const QString& file : {pendingDeleteListPath(), ini}) {
            const QByteArray native = QFile::encodeName(file);
            QCOMPARE(::chmod(native.constData(), tamper == "mode" ? 0666 : 0644), 0);
            if (tamper == "owner")
                QCOMPARE(::lchown(native.constData(), 65534, 65534), 0);
        }
        // 01777 lets anyone create entries in the records folder, with the sticky bit set.
        if (tamper == "folder")
            QCOMPARE(::chmod(QFile::encodeName(records).constData(), 01777), 0);

        const bool trusted = tamper.isEmpty();
        // Only the untouched row deletes the victim and yields the recorded location. Any single
        // change makes both refuse.
        QCOMPARE(runPendingDeletes(), trusted ? 1 : 0);
        QCOMPARE(QFileInfo::exists(victim), !trusted);
        QCOMPARE(readInstallDirFromRegistry(RegistryView::View64),
                 trusted ? box.path("/srv/Nestrel") : QString());
    }

    void systemToolsOnlyFromRootFolders()
    {
        SetupSandbox box;
        // The tool names are tried in order, and a hit is returned as its canonical path.
        QCOMPARE(findSystemTool({"7zz", "7z"}), QFileInfo("/usr/bin/7zz").canonicalFilePath());
        QVERIFY(box.removeTool("7zz"));
        QCOMPARE(findSystemTool({"7zz", "7z"}), QString());
        // 7z as the fallback name; a tool in /bin counts too.
        QDir().mkpath(box.path("/bin"));
        // With 7zz gone, the second name is found, this time in /bin.
        QVERIFY(writeScript(box.path("/bin/7z"), "exit 0\n"));
        QCOMPARE(findSystemTool({"7zz", "7z"}), box.path("/bin/7z"));
        // Writable by the group: refused.
        QFile::setPermissions(box.path("/bin/7z"),
                              QFileInfo(box.path("/bin/7z")).permissions() | QFile::WriteGroup);
        QCOMPARE(findSystemTool({"7zz", "7z"}), QString());
        // In a folder anyone may write to: refused.
        QVERIFY(writeScript(box.path("/usr/bin/7zz"), "exit 0\n"));
        // The tool file is fine, but the folder holding it now lets anyone write to it.
        QFile::setPermissions(box.path("/usr/bin"),
                              QFileInfo(box.path("/usr/bin")).permissions() | QFile::WriteOther);
        QCOMPARE(findSystemTool({"7zz", "7z"}), QString());
    }

    // Both folders follow the sandbox's environment. With SUDO_UID set, the home of that uid is
    // looked up instead. SUDO_UID is unset before the checks so that a failure cannot leave it set
    // for later tests.
    void desktopUserFolders()
    {
        SetupSandbox box;
        QCOMPARE(desktopUserHome(), box.env().home());
        QCOMPARE(desktopUserConfigDir(), box.env().configHome());
        qputenv("SUDO_UID", "65534");
        const QString nobodyHome = desktopUserHome();
        qunsetenv("SUDO_UID");
        QVERIFY(!nobodyHome.isEmpty());
        QVERIFY(nobodyHome != box.env().home());
    }

    // The work folder: made for root alone below folders only root may change, whatever the
    // umask; below a folder others may write it is refused.
    void rootOnlyFolder()
    {
        SetupSandbox box;
        // A mask of 002 would leave group write on new folders, so the modes checked below prove
        // they are set explicitly. umask returns the old mask, which is restored right after the
        // call.
        const mode_t mask = ::umask(002);
        const bool made = ensureRootOnlyDir(box.path("/var/lib/Maelor/NestrelSetup"));
        ::umask(mask);
        QVERIFY(made);
        // Reads the permission bits with lstat, so a link is not followed; a missing path gives 0.
        const auto mode = [&](const char* folder) {
            struct stat st
            {
            };
            return ::lstat(QFile::encodeName(box.path(folder)).constData(), &st) == 0
                ? st.st_mode & 07777
                : 0u;
        };
        // Folders made on the way get 0755 and the work folder gets 0700.
        for (const char* folder : {"/var", "/var/lib", "/var/lib/Maelor"})
            QCOMPARE(mode(folder), 0755u);
        QCOMPARE(mode("/var/lib/Maelor/NestrelSetup"), 0700u);
        QVERIFY(QDir().mkpath(box.path("/shared")));
        QCOMPARE(::chmod(QFile::encodeName(box.path("/shared")).constData(), 01777), 0);
        // /shared can be written by anyone, so nothing is made below it.
        QVERIFY(!ensureRootOnlyDir(box.path("/shared/work")));
        QVERIFY(!QFileInfo::exists(box.path("/shared/work")));
    }

    // Folders looked at on their real paths: a link, last in the path or inside it, is
    // followed, and the folders it leads to count. Empty when root alone controls them all,
    // else the first that others control; nothing is made below one.
    void folderOthersControlFollowsLinks_data()
    {
        QTest::addColumn<QString>("linkTo"); // where /var/lib/Maelor leads, below the machine
        QTest::addColumn<QString>("path"); // what is looked at
        QTest::addColumn<QString>("expected"); // "" or the folder others control
        QTest::newRow("last, to a user's folder") << "/home/user/maelor"
                                                  << "/var/lib/Maelor"
                                                  << "/home/user/maelor";
        QTest::newRow("inside, to a user's folder") << "/home/user/maelor"
                                                    << "/var/lib/Maelor/NestrelSetup"
                                                    << "/home/user/maelor";
        // The target folder belongs to root, but its parent belongs to uid 65534, so that parent
        // is reported as the first folder others control.
        QTest::newRow("to root's folder below a user's one") << "/home/user/roots"
                                                             << "/var/lib/Maelor/registry"
                                                             << "/home/user";
        QTest::newRow("to a folder everyone may write (sticky)") << "/shared"
                                                                 << "/var/lib/Maelor"
                                                                 << "/shared";
        // The only row where root owns everything on the way: the result is empty and both makers
        // succeed through the link.
        QTest::newRow("to root's folder") << "/srv/maelor"
                                          << "/var/lib/Maelor/registry"
                                          << "";
        // A dangling link: the link itself is reported.
        QTest::newRow("to nothing") << "/srv/gone"
                                    << "/var/lib/Maelor"
                                    << "/var/lib/Maelor";
    }
    void folderOthersControlFollowsLinks()
    {
        QFETCH(QString, linkTo);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        SetupSandbox box;
        // Makes a folder, gives owner and group to the uid, and sets its mode. A failing QVERIFY
        // or QCOMPARE returns only from this lambda.
        const auto folder = [&](const char* name, uid_t owner, mode_t mode) {
            QVERIFY(QDir().mkpath(box.path(name)));
            QCOMPARE(::chown(QFile::encodeName(box.path(name)).constData(), owner, owner), 0);
            QCOMPARE(::chmod(QFile::encodeName(box.path(name)).constData(), mode), 0);
        };
        folder("/srv/maelor", 0, 0755);
        folder("/home", 0, 0755);
        folder("/home/user/maelor", 65534, 0755);
        folder("/home/user/roots", 0, 0755);
        folder("/home/user", 65534, 0755);
        folder("/shared", 0, 01777);
        QVERIFY(QDir().mkpath(box.path("/var/lib")));
        QVERIFY(QFile::link(box.path(linkTo), box.path("/var/lib/Maelor")));
        // Snapshot of the whole sandbox, to prove that refused calls create nothing.
        const QStringList before = treeOf(box.root());

        QCOMPARE(folderOthersControl(box.path(path)),
                 expected.isEmpty() ? QString() : box.path(expected));
        // Both calls go through the link, and only when it leads to /srv/maelor do they succeed
        // and make the folders there.
        const bool made = makeRootFolders(box.path("/var/lib/Maelor/registry"));
        const bool madeWork = ensureRootOnlyDir(box.path("/var/lib/Maelor/NestrelSetup"));
        if (linkTo == "/srv/maelor") {
            QVERIFY(made && madeWork);
            QVERIFY(QFileInfo(box.path("/srv/maelor/registry")).isDir());
            return;
        }
        QVERIFY(!made && !madeWork);
        QCOMPARE(treeOf(box.root()), before);
    }

    // While the lock is held, flock -n on the same file fails with exit code 1. After release it
    // gets the lock and exits 0.
    void uninstallLockIsExclusive()
    {
        SetupSandbox box;
        QVERIFY(acquireInstallerLock());
        const QString lock = box.path("/run/NestrelSetup_SingleInstance_Mutex.lock");
        QCOMPARE(QProcess::execute("flock", {"-n", lock, "true"}), 1);
        releaseInstallerLock();
        QCOMPARE(QProcess::execute("flock", {"-n", lock, "true"}), 0);
    }

    // Only the programs of the install folder are stopped; one that ignores SIGTERM is killed.
    void stoppingProcesses()
    {
        SetupSandbox box;
        const QString dir = box.installDir();
        QDir().mkpath(dir);
        QDir().mkpath(box.env().root() + "/other");
        // Copies of sleep and sh run from the install folder, and a copy with the same name runs
        // from another folder.
        QVERIFY(QFile::copy("/bin/sleep", dir + "Nestrel"));
        QVERIFY(QFile::copy("/bin/sh", dir + "NestrelHelper"));
        QVERIFY(QFile::copy("/bin/sleep", box.env().root() + "/other/Nestrel"));
        QProcess ours, stubborn, theirs;
        ours.start(dir + "Nestrel", {"60"});
        // This shell ignores SIGTERM and keeps looping, so only a kill ends it.
        stubborn.start(dir + "NestrelHelper", {"-c", "trap '' TERM; while :; do sleep 0.1; done"});
        theirs.start(box.env().root() + "/other/Nestrel", {"60"});
        QVERIFY(ours.waitForStarted() && stubborn.waitForStarted() && theirs.waitForStarted());
        // Short pause so the started processes can be found when they are looked up.
        QTest::qWait(200);

        // Names match regardless of letter case, and the program in /other is not reported
        // although it has the same name.
        QStringList found = findAndTerminate(dir, {"nestrel", "NESTRELHELPER"}, false);
        found.sort();
        QCOMPARE(found, (QStringList {"Nestrel", "NestrelHelper"}));
        // An empty list means nothing named is left running in the folder.
        QCOMPARE(stopNestrelProcesses(dir, {"Nestrel", "NestrelHelper"}), QStringList());
        QVERIFY(ours.waitForFinished(2000) && stubborn.waitForFinished(2000));
        // CrashExit shows the program was ended by a signal.
        QCOMPARE(ours.exitStatus(), QProcess::CrashExit);
        QVERIFY(theirs.state() == QProcess::Running);
        // The unrelated program was left alone and is ended here so it does not outlive the test.
        theirs.kill();
        theirs.waitForFinished();
    }

    // A program that keeps coming back (restarted by something outside the install folder) is
    // still running after the last round: a silent install ends with 1 and changes nothing.
    void processThatWillNotStopEndsASilentInstall()
    {
        SetupSandbox box;
        const QString dir = box.installDir();
        QDir().mkpath(dir);
        QVERIFY(QFile::copy("/bin/sleep", dir + "Nestrel"));
        QProcess supervisor;
        // The shell restarts the copied sleep with argument 30 each time it ends, taking the
        // program's path as $0.
        supervisor.start("/bin/sh", {"-c", "while :; do \"$0\" 30; done", dir + "Nestrel"});
        QVERIFY(supervisor.waitForStarted());
        // Polls until the restarted program can be found running.
        QVERIFY(waitUntil([&] { return !findAndTerminate(dir, {"Nestrel"}, false).isEmpty(); }));

        // Runs the staged installer silently with /S inside the sandbox.
        const SetupSandbox::Run run = box.run(box.stageInstaller(), {"/S"});
        // The supervisor is killed first, so the final stop does not race a restart.
        supervisor.kill();
        supervisor.waitForFinished();
        stopNestrelProcesses(dir, {"Nestrel"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(box.log().contains("\"Nestrel processes still running:\" \"Nestrel\""),
                 qPrintable(box.log().right(1500)));
        QCOMPARE(treeOf(dir), QStringList {"Nestrel"});
        // The install folder still holds only the original copy, byte for byte.
        QCOMPARE(readAll(dir + "Nestrel"), readAll("/bin/sleep"));
    }

    // waitMs runs the event loop while it waits, so a 10 ms timer fires within a 50 ms wait. The
    // elapsed check allows 1 ms of rounding.
    void waitKeepsEventsFlowing()
    {
        int fired = 0;
        QTimer::singleShot(10, [&] { ++fired; });
        QElapsedTimer timer;
        timer.start();
        waitMs(50);
        QCOMPARE(fired, 1);
        QVERIFY(timer.elapsed() >= 49);
        // No pause for none: nothing waiting runs meanwhile.
        for (int none : {0, -5}) {
            bool ran = false;
            QTimer::singleShot(0, [&] { ran = true; });
            // For zero or a negative value it returns at once without running events. QTRY_VERIFY
            // then runs the loop until the timer fires.
            waitMs(none);
            QVERIFY2(!ran, qPrintable(QString::number(none)));
            QTRY_VERIFY(ran);
        }
    }
};

QTEST_GUILESS_MAIN(TestSetupUtilities)
#include "tst_setup_utilities.moc"
