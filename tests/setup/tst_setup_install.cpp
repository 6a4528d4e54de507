// Silent installs and updates by the real NestrelSetup, as root, in a sandbox root: what lands in
// the install folder, the machine records and the launcher, and what bad targets and bad
// archives leave behind.
#include "desktopfilecheck.h"
#include "setupsandbox.h"

#include "common/platform/desktopentry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <grp.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Key prefix of the Nestrel uninstall entry in the INI file that stands in for the machine
// records. The trailing slash lets callers append a value name directly, as in kUninstallGroup +
// "InstallLocation".
const QString kUninstallGroup = QStringLiteral("Software/Microsoft/Windows/CurrentVersion/"
                                               "Uninstall/Nestrel/");

// Opens the registry file afresh on every call, so it reads what the installer process wrote. A
// missing key or file yields an empty string, and tests use that as "not recorded".
QString record(const SetupSandbox& box, const QString& key)
{
    QSettings settings(box.registry(), QSettings::IniFormat);
    return settings.value(key).toString();
}

// The installer's own folders (log and lock under /run, the work folder), relative to the test
// root, and the parents made for them.
bool isInstallerOwnFolder(const QString& p)
{
    // Paths are relative to the test root, where the sandbox's machine root is "sys". The prefix
    // matches cover the log and lock folders and the work folder with everything below them. The
    // three exact matches are the bare parents the installer creates on its way to the work
    // folder.
    return p.startsWith("sys/run") || p.startsWith("sys/var/lib/Maelor/NestrelSetup")
        || p == "sys/var" || p == "sys/var/lib" || p == "sys/var/lib/Maelor";
}

// chmod after mkpath makes the mode exact whatever the umask. Only the last component gets it;
// parents made by mkpath keep the umask's mode. Neither result is checked.
void makeFolder(const QString& path, mode_t mode)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Every entry below dir with its mode and its bytes (a link: its target).
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    // Keys are the relative names from treeOf. Each value is the octal st_mode, a space, then the
    // file's bytes or the link's target, and a folder gets its mode alone. A 0755 script holding
    // "exit 0" becomes "100755 exit 0". Comparing two snapshots therefore catches added or removed
    // entries and changed modes, contents or link targets.
    QMap<QString, QByteArray> entries;
    for (const QString& name : treeOf(dir)) {
        const QString path = dir + u'/' + name;
        struct stat st
        {
        };
        // lstat, not stat, so a link is recorded as the link itself and never followed. An entry
        // that vanished after the listing is skipped.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QByteArray value = QByteArray::number(st.st_mode, 8) + ' ';
        if (S_ISLNK(st.st_mode))
            value += QFile::encodeName(QFileInfo(path).symLinkTarget());
        else if (S_ISREG(st.st_mode))
            value += readAll(path);
        entries.insert(name, value);
    }
    return entries;
}

// What a run that ended may not leave: entries beside the install folder and payload copies.
QStringList runLeftovers(const SetupSandbox& box)
{
    // Any entry in /opt except the install folder counts, hidden ones included, such as a staging
    // folder left beside it. So does any "payload*" file left in the work folder.
    QStringList left;
    for (const QString& name :
         QDir(box.path("/opt"))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name != "Nestrel")
            left << "/opt/" + name;
    }
    for (const QString& name : QDir(box.path("/var/lib/Maelor/NestrelSetup"))
                                   .entryList({"payload*"}, QDir::AllEntries | QDir::Hidden))
        left << "work folder: " + name;
    return left;
}

// Runs the installer with its own umask.
SetupSandbox::Run runWithUmask(const SetupSandbox& box, const QString& program,
                               const QStringList& args, mode_t mask)
{
    // The child modifier runs in the forked child before exec, so the umask applies only to the
    // installer and never to the test process.
    QProcess process;
    process.setProcessEnvironment(box.environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([mask] { ::umask(mask); });
    process.start(program, args);
    SetupSandbox::Run result;
    // finished stays false when the 60 s wait runs out. A crash gives exitCode -1, so it can never
    // pass for a clean exit code.
    result.finished = process.waitForFinished(60000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll();
    return result;
}

// A fake program tree: an executable "Nestrel" and a helper in folder (below prefix when given).
void makeProgramTree(const QString& folder, const QString& prefix = {})
{
    // With a prefix the whole tree sits under one top folder, which is the layout the installer
    // has to flatten (see archiveLayouts).
    const QString dir = prefix.isEmpty() ? folder : folder + u'/' + prefix;
    QDir().mkpath(dir + "/lib");
    writeScript(dir + "/Nestrel", "exit 0\n");
    writeScript(dir + "/NestrelHelper", "exit 0\n");
    writeFile(dir + "/lib/data.bin", "payload");
}

} // namespace

// Each slot is one scenario against a fresh SetupSandbox. Table-driven slots take their rows from
// targetCases() and archiveCases() by index.
class TestSetupInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void silentInstallWritesFolderRecordsAndLauncher()
    {
        SetupSandbox box;
        // Without update-desktop-database in the sandbox, the mimeinfo.cache check below could
        // never pass.
        QVERIFY(box.linkTool("update-desktop-database"));
        const QString setup = box.stageInstaller();
        const SetupSandbox::Run run = box.run(setup, {"/S"});
        QVERIFY2(run.finished, run.output.constData());
        QCOMPARE(run.exitCode, 0);

        const QString dir = box.installDir();
        // An exact, name-sorted listing, so any extra or missing top-level entry fails.
        // installDir() ends in a slash, which is why names are appended directly.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList {"Nestrel", "Nestrel.png", "NestrelHelper", "i18n", "uninst"}));
        for (const char* name : {"Nestrel", "NestrelHelper", "uninst"})
            QVERIFY(QFileInfo(dir + name).isExecutable());
        // The program finds its translations beside it.
        QCOMPARE(readAll(dir + "i18n/zh_CN.qm"), readAll(binPath("i18n/zh_CN.qm")));
        // The uninstaller is a byte-for-byte copy of the installer that ran.
        QCOMPARE(readAll(dir + "uninst"), readAll(setup));

        QCOMPARE(record(box, "Software/Microsoft/Windows/CurrentVersion/App Paths/Nestrel/Default"),
                 dir + "Nestrel");
        QCOMPARE(record(box, kUninstallGroup + "InstallLocation"), dir);
        // The path is quoted so that an install folder with spaces still forms a single command
        // word.
        QCOMPARE(record(box, kUninstallGroup + "UninstallString"),
                 "\"" + dir + "uninst\" --uninstall");
        QCOMPARE(record(box, kUninstallGroup + "DisplayName"), QString("Nestrel 2.1.0"));
        QCOMPARE(record(box, kUninstallGroup + "DisplayIcon"), dir + "Nestrel");
        QCOMPARE(record(box, kUninstallGroup + "DisplayVersion"), QString("2.1.0"));
        QCOMPARE(record(box, kUninstallGroup + "Publisher"), QString("Maelor"));
        QVERIFY(!record(box, kUninstallGroup + "URLInfoAbout").isEmpty());

        QString complaints;
        QVERIFY2(desktopFileValidates(box.launcher(), &complaints), qPrintable(complaints));
        platform::DesktopEntry entry;
        QVERIFY(platform::readDesktopEntry(box.launcher(), &entry));
        // Exactly one Exec word: the program with no arguments.
        QCOMPARE(entry.exec, QStringList {dir + "Nestrel"});
        // cleanPath drops installDir()'s trailing slash, which the launcher's working folder does
        // not carry.
        QCOMPARE(entry.workingDir, QDir::cleanPath(dir));
        // Checked on the raw bytes with the newlines on both sides, so the whole Icon line must
        // match exactly.
        QVERIFY(
            readAll(box.launcher()).contains("\nIcon=" + QFile::encodeName(dir) + "Nestrel.png\n"));
        // The desktop was told about the new launcher.
        QVERIFY(QFileInfo::exists(box.path("/usr/local/share/applications/mimeinfo.cache")));
        QVERIFY(box.log().contains("[main] mode: silent install"));
        QVERIFY(box.log().contains("[main] exit: 0"));
    }

    void archiveLayouts_data()
    {
        // Every layout has to end in the same installed tree, so the exit code column is 0 in each
        // row.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("files at the top") << QString() << 0;
        QTest::newRow("one top folder named Nestrel") << "Nestrel" << 0;
        QTest::newRow("one top folder of another name") << "nestrel-2.1.0" << 0;
    }
    void archiveLayouts()
    {
        QFETCH(QString, prefix);
        QFETCH(int, exitCode);
        SetupSandbox box;
        const QString content = box.env().root() + "/content";
        makeProgramTree(content, prefix);
        QVERIFY(makeArchive(box.env().root() + "/p.7z", content));
        // "--silent" is one more spelling of the silent switch, next to "/S" and "-silent".
        const SetupSandbox::Run run
            = box.run(box.stageInstaller(box.env().root() + "/p.7z"), {"--silent"});
        QCOMPARE(run.exitCode, exitCode);
        // Unlike the default payload, this one has no translations or icon. Any prefix folder must
        // be gone from the result.
        QCOMPARE(treeOf(box.installDir()),
                 (QStringList {"Nestrel", "NestrelHelper", "lib", "lib/data.bin", "uninst"}));
    }

    // Links that stay inside the folder are fine where the archive shows their target.
    void archiveWithLinksInside()
    {
        SetupSandbox box;
        const QString content = box.env().root() + "/content";
        makeProgramTree(content);
        // A relative link, so it resolves inside the install folder once it is unpacked there.
        QVERIFY(QFile::link("lib/data.bin", content + "/data.link"));
        // Written by tar under a .7z name. The listed entries leave out NestrelHelper, and
        // data.link is stored as a link.
        QVERIFY(tar(box.env().root() + "/p.7z", content, {"Nestrel", "lib", "data.link"}));
        QCOMPARE(box.run(box.stageInstaller(box.env().root() + "/p.7z"), {"/S"}).exitCode, 0);
        // symLinkTarget gives the absolute path, which must lie inside the install folder.
        QCOMPARE(QFileInfo(box.installDir() + "data.link").symLinkTarget(),
                 box.installDir() + "lib/data.bin");
        QCOMPARE(readAll(box.installDir() + "data.link"), QByteArray("payload"));
    }

    void archiveWithoutNestrelFails()
    {
        SetupSandbox box;
        const QString content = box.env().root() + "/content";
        QDir().mkpath(content + "/sub");
        writeFile(content + "/sub/readme.txt", "no program here");
        QVERIFY(makeArchive(box.env().root() + "/p.7z", content));
        const SetupSandbox::Run run
            = box.run(box.stageInstaller(box.env().root() + "/p.7z"), {"-silent"});
        // A payload without the program fails the run, and neither the launcher nor the records
        // file is created.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(box.log().contains("onInstallError: \"Installation failed.\""),
                 qPrintable(box.log()));
        QVERIFY(!QFileInfo::exists(box.launcher()));
        QVERIFY(!QFileInfo::exists(box.registry()));
    }

    // --update=1 with --silent is a silent install; a second install over the first is an update
    // of the files, the uninstaller and the records, with the user's portable data kept.
    void reinstallRewritesAndKeepsPortableData_data()
    {
        QTest::addColumn<QStringList>("secondArgs");
        QTest::newRow("--update=1 --silent") << QStringList {"--update=1", "--silent"};
        QTest::newRow("second /S") << QStringList {"/S"};
    }
    void reinstallRewritesAndKeepsPortableData()
    {
        QFETCH(QStringList, secondArgs);
        SetupSandbox box;
        const QString setup = box.stageInstaller();
        QCOMPARE(box.run(setup, {"/S"}).exitCode, 0);
        const QString dir = box.installDir();
        // Kept to check that the update restores the real program over the damaged one.
        const QByteArray program = readAll(dir + "Nestrel");

        // Damage what an update must rewrite; add what it must keep.
        writeFile(dir + "Nestrel", "old");
        writeFile(dir + "uninst", "old");
        writeFile(dir + "stale.so", "from an older version");
        {
            QSettings settings(box.registry(), QSettings::IniFormat);
            settings.setValue(kUninstallGroup + "DisplayVersion", "1.0");
            settings.remove(kUninstallGroup + "InstallLocation");
        }
        // User data and settings files that an update must leave in place.
        QDir().mkpath(dir + "data");
        writeFile(dir + "data/nestrel.db", "history");
        writeFile(dir + "config.ini", "[General]\n");
        writeFile(dir + "user.ini", "[General]\n");
        writeFile(dir + "portable.cfg", "");

        // The first row uses "--update=1" together with "--silent", which must still run in silent
        // install mode.
        const SetupSandbox::Run run = box.run(setup, secondArgs);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(box.log().contains("[main] mode: silent install"));
        QCOMPARE(readAll(dir + "Nestrel"), program);
        QCOMPARE(readAll(dir + "uninst"), readAll(setup));
        // A file from the old installation that the new payload lacks is removed.
        QVERIFY(!QFileInfo::exists(dir + "stale.so"));
        QCOMPARE(record(box, kUninstallGroup + "DisplayVersion"), QString("2.1.0"));
        QCOMPARE(record(box, kUninstallGroup + "InstallLocation"), dir);
        QCOMPARE(readAll(dir + "data/nestrel.db"), QByteArray("history"));
        for (const char* name : {"config.ini", "user.ini", "portable.cfg"})
            QVERIFY(QFileInfo::exists(dir + name));
        // One launcher, not two.
        QCOMPARE(
            QDir(box.path("/usr/local/share/applications")).entryList({"*.desktop"}, QDir::Files),
            QStringList {"Nestrel.desktop"});
    }

    // Targets refused or rewritten by the checks; nothing outside the install folder changes.
    void targets_data()
    {
        QTest::addColumn<int>("index");
        // Rows carry only an index into the static case vector. Each row is named after its case.
        for (int i = 0; i < int(targetCases().size()); ++i)
            QTest::newRow(targetCases().at(i).name) << i;
    }
    void targets()
    {
        QFETCH(int, index);
        const TargetCase& c = targetCases().at(index);
        SetupSandbox box;
        const QString setup = box.stageInstaller();
        if (c.prepare)
            c.prepare(box);
        // Taken after prepare, so only what the run itself changed is compared.
        const QStringList before = treeOf(box.env().root());
        const SetupSandbox::Run run = box.run(c.program ? c.program(box) : setup, c.args(box));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, c.exitCode);
        QVERIFY2(box.log().contains(c.logText(box)),
                 qPrintable(c.logText(box) + " not in\n" + box.log()));
        // Refusals must change nothing outside the installer's own folders. Accepted targets are
        // judged by their verify function.
        if (c.exitCode != 0) {
            // Only the installer's own folders may have changed.
            QStringList after = treeOf(box.env().root());
            after.removeIf(isInstallerOwnFolder);
            QStringList expected = before;
            expected.removeIf(isInstallerOwnFolder);
            QCOMPARE(after, expected);
        }
        if (c.verify)
            c.verify(box);
    }

    // A bad payload fails the run before anything reaches the install folder: a fresh install
    // leaves no folder, an update leaves the installation byte for byte as it was, portable data
    // and all; neither leaves what it unpacked nor a copy of the payload.
    void badArchives_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("update");
        for (int i = 0; i < int(archiveCases().size()); ++i) {
            // Every archive case gives two rows, one for a fresh install and one for an update
            // over a working installation.
            QTest::addRow("fresh: %s", archiveCases().at(i).name) << i << false;
            QTest::addRow("update: %s", archiveCases().at(i).name) << i << true;
        }
    }
    void badArchives()
    {
        QFETCH(int, index);
        QFETCH(bool, update);
        const ArchiveCase& c = archiveCases().at(index);
        SetupSandbox box;
        const QString dir = box.installDir();
        if (update) {
            QCOMPARE(box.run(box.stageInstaller(), {"/S"}).exitCode, 0);
            // Portable data added before the snapshot, so the byte-for-byte comparison also covers
            // it.
            QVERIFY(writeFile(dir + "data/nestrel.db", "history"));
            QVERIFY(writeFile(dir + "config.ini", "[General]\n"));
        }
        // Both snapshots are taken before the bad archive is made, so it is the state the failed
        // run must restore or keep.
        const QMap<QString, QByteArray> installed = snapshot(dir);
        const QByteArray records = readAll(box.registry());
        const QString archive = box.env().root() + "/bad.7z";
        QVERIFY(c.make(box, archive));
        // Taken after c.make, so the maker's "in" and "outside" folders do not count as the run's
        // additions.
        const QStringList before = treeOf(box.env().root());
        const SetupSandbox::Run run = box.run(box.stageInstaller(archive), {"/S"});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(box.log().contains("onInstallError: \"Installation failed.\""),
                 qPrintable(box.log()));
        QVERIFY2(box.log().contains(c.logText), qPrintable(box.log()));
        QCOMPARE(runLeftovers(box), QStringList());
        // The absolute-entry case creates this file and removes it again before the run. If it
        // exists now, an entry escaped the target.
        QVERIFY(!QFileInfo::exists(box.env().root() + "/outside/pwned"));
        if (update) {
            QCOMPARE(snapshot(dir), installed);
            QCOMPARE(readAll(box.registry()), records);
            return;
        }
        // New entries only in the installer's own folder.
        QStringList added = treeOf(box.env().root());
        for (const QString& entry : before)
            added.removeAll(entry);
        added.removeIf([](const QString& p) {
            // "dl" holds the staged installer and its payload, which staging the bad archive
            // changes. The installer's own folders may change too.
            return isInstallerOwnFolder(p) || p == "dl" || p.startsWith("dl/");
        });
        QVERIFY2(added.isEmpty(), qPrintable(added.join(' ')));
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(!QFileInfo::exists(box.registry()));
    }

    void withoutSevenZipNothingIsWritten()
    {
        SetupSandbox box;
        // With 7zz gone the run must stop before anything is unpacked. In the log the message is a
        // quoted string with its line break escaped as "\n".
        QVERIFY(box.removeTool("7zz"));
        const SetupSandbox::Run run = box.run(box.stageInstaller(), {"/S"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(box.log().contains("onInstallError: \"Missing required files:\\n7zz\""),
                 qPrintable(box.log()));
        QVERIFY(!QFileInfo::exists(box.installDir()));
    }

    void missingPayloadIsNamed()
    {
        SetupSandbox box;
        // Staged without a payload beside the installer.
        const SetupSandbox::Run run = box.run(box.stageInstaller(QString()), {"/S"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(box.log().contains("onInstallError: \"Missing required files:\\nNestrel.7z\""));
    }

    // A tool that others may change is never run.
    void sevenZipWritableByOthersIsRefused()
    {
        SetupSandbox box;
        QVERIFY(box.removeTool("7zz"));
        // The wrapper would pass every call on to /usr/bin/7zz. It is refused for its mode alone.
        QVERIFY(writeScript(box.path("/usr/bin/7zz"), "exec /usr/bin/7zz \"$@\"\n"));
        // Adds group and other write bits to the mode it already has.
        QFile::setPermissions(box.path("/usr/bin/7zz"),
                              QFileInfo(box.path("/usr/bin/7zz")).permissions() | QFile::WriteGroup
                                  | QFile::WriteOther);
        QCOMPARE(box.run(box.stageInstaller(), {"/S"}).exitCode, 1);
        QVERIFY(box.log().contains("tool not taken, writable by others"));
        QVERIFY(!QFileInfo::exists(box.installDir()));
    }

    // A silent install never starts Nestrel, not even when a desktop user started it; a shown
    // update of the same installation does, as that user, with the umask it came with and with
    // standard streams that lead nowhere.
    void silentInstallNeverStartsNestrel()
    {
        SetupSandbox box;
        const QString top = box.env().root();
        // The run as uid 65534 has to reach reports below this root, so the root must be
        // searchable by others.
        QCOMPARE(::chmod(QFile::encodeName(top).constData(), 0755), 0);
        const QString reports = top + "/reports";
        // 0777, so the started program can write its reports whatever uid it runs as.
        makeFolder(reports, 0777);
        const QString payload = top + "/payload";
        // It also reports its standard streams: nothing of root's (the installer's output).
        QVERIFY(writeScript(payload + "/Nestrel",
                            "umask > " + QFile::encodeName(reports) + "/umask\n"
                                + "echo $(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2) > "
                                + QFile::encodeName(reports) + "/streams\n" + "id -u > "
                                + QFile::encodeName(reports) + "/started\n"));
        QVERIFY(makeArchive(top + "/Nestrel.7z", payload));
        const QString setup = box.stageInstaller(top + "/Nestrel.7z");
        QProcessEnvironment env = box.environment();
        // Named as the desktop user who asked for the run. The shown update has to start Nestrel
        // as this uid.
        env.insert("PKEXEC_UID", "65534");

        QProcess silent;
        silent.setProcessEnvironment(env);
        silent.start(setup, {"/S"});
        QVERIFY(silent.waitForFinished(60000));
        QCOMPARE(silent.exitCode(), 0);
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
        // The silent run must not even try to launch the program.
        QVERIFY(!box.log().contains("Attempting to launch"));

        QProcess update;
        update.setProcessEnvironment(env);
        // The user's umask, not the one the installer writes with.
        update.setChildProcessModifier([] { ::umask(027); });
        // "/update" without a silent switch is the shown update, which does start the program.
        update.start(setup, {"/update"});
        QVERIFY(update.waitForFinished(60000));
        QCOMPARE(update.exitCode(), 0);
        // The file is there before the id is in it.
        QVERIFY(waitUntil([&] { return !readAll(reports + "/started").trimmed().isEmpty(); }));
        QCOMPARE(readAll(reports + "/started").trimmed(), QByteArray("65534"));
        // The shell's umask prints four octal digits, so 027 reads back as "0027".
        QCOMPARE(readAll(reports + "/umask").trimmed(), QByteArray("0027"));
        QCOMPARE(readAll(reports + "/streams").trimmed(),
                 QByteArray("/dev/null /dev/null /dev/null"));
        // Only the update's start: the silent run started nothing.
        QCOMPARE(box.log().count("Successfully launched"), 1);
    }

    // The payload beside the installer is swapped right after it was listed: what is unpacked
    // is still what was listed, from the installer's own copy, which is gone afterwards.
    void payloadSwappedAfterTheListingIsNotUsed()
    {
        SetupSandbox box;
        const QString setup = box.stageInstaller();
        const QString evil = box.env().root() + "/evil";
        // A valid program tree plus a "planted" file. Its presence after the run would show that
        // the swapped archive was unpacked.
        makeProgramTree(evil);
        writeFile(evil + "/planted", "x");
        QVERIFY(makeArchive(box.env().root() + "/evil.7z", evil));
        const QString calls = box.env().root() + "/calls";
        QVERIFY(box.removeTool("7zz"));
        // The wrapper logs each call's arguments. After a real listing ("l") it copies evil.7z
        // over the payload beside the installer and keeps the listing's exit status. Every other
        // call goes straight to 7-Zip.
        QVERIFY(writeScript(box.path("/usr/bin/7zz"),
                            QFile::encodeName(QString("echo \"$*\" >> '%1'\n"
                                                      "if [ \"$1\" = l ]; then\n"
                                                      "  /usr/bin/7zz \"$@\"; s=$?\n"
                                                      "  cp '%2' '%3'\n"
                                                      "  exit $s\n"
                                                      "fi\n"
                                                      "exec /usr/bin/7zz \"$@\"\n")
                                                  .arg(calls, box.env().root() + "/evil.7z",
                                                       QFileInfo(setup).path() + "/Nestrel.7z"))));
        const SetupSandbox::Run run = box.run(setup, {"/S"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
        QVERIFY(!QFileInfo::exists(box.installDir() + "planted"));
        const QStringList lines = QString::fromUtf8(readAll(calls)).split('\n', Qt::SkipEmptyParts);
        // Exactly one listing and one extraction, both of a file in the work folder and neither of
        // the payload beside the installer.
        QCOMPARE(lines.size(), 2);
        const QString work = box.path("/var/lib/Maelor/NestrelSetup/");
        QVERIFY2(lines.at(0).startsWith("l -slt -- " + work) && lines.at(1).startsWith("x " + work),
                 qPrintable(lines.join('\n')));
        // The installer's working copy of the payload is removed after the run.
        QCOMPARE(QDir(work).entryList({"payload*"}, QDir::Files), QStringList());
    }

    // A 7-Zip that prints a line break in a name as it is: the line after it cannot hide a "../".
    void listingWithALineBreakInANameIsRefused()
    {
        SetupSandbox box;
        QVERIFY(box.removeTool("7zz"));
        // After each "Path = Nestrel" line sed adds a line "../../outside", as a 7-Zip would print
        // it for a name holding a line break. exit 0 makes the listing look successful.
        QVERIFY(writeScript(box.path("/usr/bin/7zz"),
                            "if [ \"$1\" = l ]; then\n"
                            "  /usr/bin/7zz \"$@\" | sed 's,^Path = Nestrel$,&\\n../../outside,'\n"
                            "  exit 0\n"
                            "fi\n"
                            "exec /usr/bin/7zz \"$@\"\n"));
        const SetupSandbox::Run run = box.run(box.stageInstaller(), {"/S"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(box.log().contains("archive entry name with a control character"),
                 qPrintable(box.log()));
        QVERIFY(!QFileInfo::exists(box.installDir() + "Nestrel"));
    }

    // The disk fills up while 7-Zip unpacks: the run fails and says so.
    void fullDiskDuringExtraction()
    {
        SetupSandbox box;
        const QString content = box.env().root() + "/content";
        makeProgramTree(content);
        QFile big(content + "/zeros.bin");
        // resize fills the new file with 240 MiB of zeros. These compress to a small archive, so
        // only unpacking needs the space.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(240LL * 1024 * 1024));
        big.close();
        QVERIFY(makeArchive(box.env().root() + "/p.7z", content, {"-mx=1"}));
        // Removed once archived; only the archive needs it.
        QFile::remove(content + "/zeros.bin");
        const QByteArray opt = QFile::encodeName(box.path("/opt"));
        // A 210 MiB tmpfs over /opt, smaller than the 240 MiB file, so extraction runs out of
        // space. Mounting needs privilege, and without it the test is skipped.
        if (::mount("tmpfs", opt.constData(), "tmpfs", 0, "size=210m,mode=0755") != 0)
            QSKIP("no tmpfs mount here (needs CAP_SYS_ADMIN)");
        // The guard unmounts even when a check fails and returns early. MNT_DETACH lets the
        // unmount go through even while the mount is busy.
        const auto unmount = qScopeGuard([&] { ::umount2(opt.constData(), MNT_DETACH); });
        const SetupSandbox::Run run
            = box.run(box.stageInstaller(box.env().root() + "/p.7z"), {"/S"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(box.log().contains("copyFiles: extraction failed"));
        QVERIFY(box.log().contains("onInstallError: \"Installation failed.\""));
        QVERIFY(!QFileInfo::exists(box.registry()));
        // What it unpacked is gone, and the next run installs.
        QCOMPARE(treeOf(box.path("/opt")), QStringList());
        QCOMPARE(runLeftovers(box), QStringList());
        // The default payload then installs on the same small mount, which shows the failed run
        // freed its space.
        QCOMPARE(box.run(box.stageInstaller(), {"/S"}).exitCode, 0);
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
        QCOMPARE(runLeftovers(box), QStringList());
    }

    // An install killed while 7-Zip unpacks: 7-Zip dies with it (here it is stopped at that
    // moment, so it could not end by itself), and the next run removes what the killed one left
    // and installs the whole tree.
    void killedInstallIsCompletedByTheNextRun_data()
    {
        QTest::addColumn<int>("delayMs");
        // Each delay kills at a different point in the unpacking.
        for (int ms : {0, 10, 20, 30, 40})
            QTest::addRow("killed %d ms after 7-Zip starts", ms) << ms;
    }
    void killedInstallIsCompletedByTheNextRun()
    {
        QFETCH(int, delayMs);
        SetupSandbox box;
        // Built once and shared by all rows. An empty path means building it failed.
        const QString payload = bigPayload();
        QVERIFY(!payload.isEmpty());
        const QString setup = box.stageInstaller(payload);
        const QString unpacking = box.env().root() + "/unpacking";
        QVERIFY(box.removeTool("7zz"));
        // The marker names the process that becomes 7-Zip.
        QVERIFY(writeScript(box.path("/usr/bin/7zz"),
                            "[ \"$1\" = x ] && echo $$ > '" + QFile::encodeName(unpacking)
                                + ".part' && mv '" + QFile::encodeName(unpacking) + ".part' '"
                                + QFile::encodeName(unpacking) + "'\nexec /usr/bin/7zz \"$@\"\n"));
        QProcess killed;
        killed.setProcessEnvironment(box.environment());
        killed.start(setup, {"/S"});
        QVERIFY(killed.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        // Polls every 200 µs for up to 30 s.
        while (!QFileInfo::exists(unpacking) && clock.elapsed() < 30000)
            ::usleep(200);
        QVERIFY(QFileInfo::exists(unpacking));
        ::usleep(useconds_t(delayMs) * 1000);
        const pid_t sevenZip = readAll(unpacking).trimmed().toInt();
        QVERIFY(sevenZip > 0);
        // Dead, or a zombie that nobody of ours reaps: it does nothing more.
        const auto isDead = [sevenZip] {
            const QList<QByteArray> stat
                = readAll(QStringLiteral("/proc/%1/stat").arg(sevenZip)).split(' ');
            return stat.size() < 3 || stat.at(2) == "Z" || stat.at(2) == "X";
        };
        // Leaves no 7-Zip behind if a check fails. The comm check keeps a reused pid of some other
        // process from being killed.
        const auto reap = qScopeGuard([&] {
            if (!isDead() && readAll(QStringLiteral("/proc/%1/comm").arg(sevenZip)) == "7zz\n")
                ::kill(sevenZip, SIGKILL);
        });
        // Stopped, 7-Zip cannot finish by itself, so its end can only follow from the installer
        // being killed. If the signal failed, the process was already gone and the wait below is
        // skipped.
        const bool stopped = ::kill(sevenZip, SIGSTOP) == 0;
        killed.kill();
        QVERIFY(killed.waitForFinished());
        QVERIFY2(!stopped || waitUntil(isDead, 10000), "7-Zip outlives the killed installer");

        // The wrapper is replaced with a link to the real tool, so the next run unpacks normally.
        QVERIFY(box.removeTool("7zz"));
        QVERIFY(box.linkTool("7zz"));
        const SetupSandbox::Run next = box.run(setup, {"/S"});
        QVERIFY2(next.exitCode == 0, qPrintable(box.log().right(3000)));
        // Whole-tree equality: every file of the payload with its mode and bytes, plus an
        // uninstaller equal in mode and bytes to the staged installer, and nothing left from the
        // killed run.
        QMap<QString, QByteArray> expected = snapshot(m_bigContent);
        expected.insert("uninst", snapshot(QFileInfo(setup).path()).value("NestrelSetup"));
        QCOMPARE(snapshot(box.installDir()), expected);
        QCOMPARE(runLeftovers(box), QStringList());
    }

    // Root's umask decides nothing: what the installer writes only root can change, and every
    // user can run the program.
    void modesWhateverTheUmask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        // Two extremes: one mask that would let everyone write, and one that would lock out
        // everyone but root.
        QTest::newRow("umask 077") << 077;
    }
    void modesWhateverTheUmask()
    {
        QFETCH(int, mask);
        SetupSandbox box;
        QVERIFY(box.linkTool("update-desktop-database"));
        const QString top = box.env().root();
        // The program is later run as uid 65534, which needs to traverse the root.
        QCOMPARE(::chmod(QFile::encodeName(top).constData(), 0755), 0);
        const QString content = top + "/content";
        makeProgramTree(content);
        // Running the program reads lib/data.bin, so a successful run as a user proves read access
        // through the whole tree.
        QVERIFY(writeScript(content + "/Nestrel", "cat \"$(dirname \"$0\")/lib/data.bin\"\n"));
        // An archive may carry modes that leave users out: they are not taken over.
        for (const auto& [entry, mode] : {std::pair {"/Nestrel", 0700}, std::pair {"/lib", 0700},
                                          std::pair {"/lib/data.bin", 0600}}) {
            QCOMPARE(::chmod(QFile::encodeName(content + entry).constData(), mode_t(mode)), 0);
        }
        QVERIFY(makeArchive(top + "/p.7z", content));
        const QString setup = box.stageInstaller(top + "/p.7z");
        // Entries that existed before the run are not judged.
        const QStringList before = treeOf(top);
        const SetupSandbox::Run run = runWithUmask(box, setup, {"/S"}, mode_t(mask));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFileInfo::exists(box.registry()));
        QVERIFY(QFileInfo::exists(box.launcher()));

        QStringList writable;
        // Each new non-link entry with group or other write is reported with its octal mode, as in
        // "sys/opt/Nestrel 775". Links are skipped because their own mode bits carry no meaning on
        // Linux.
        for (const QString& entry : treeOf(top)) {
            struct stat st
            {
            };
            if (before.contains(entry)
                || ::lstat(QFile::encodeName(top + u'/' + entry).constData(), &st) != 0
                || S_ISLNK(st.st_mode)) {
                continue;
            }
            if (st.st_mode & (S_IWGRP | S_IWOTH))
                writable << entry + " " + QString::number(st.st_mode & 07777, 8);
        }
        QVERIFY2(writable.isEmpty(), qPrintable(writable.join('\n')));

        // One command runs the program and the other reads the launcher, each as an ordinary user.
        for (const QStringList& command : {QStringList {box.installDir() + "Nestrel"},
                                           QStringList {"/bin/cat", box.launcher()}}) {
            QProcess user;
            // setgroups and setgid have to come before setuid, since after setuid the process can
            // no longer change its groups. Any failure ends the child with 126, so the command
            // fails visibly.
            user.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(126);
            });
            user.start(command.first(), command.mid(1));
            QVERIFY(user.waitForFinished(10000));
            QVERIFY2(user.exitStatus() == QProcess::NormalExit && user.exitCode() == 0,
                     qPrintable(command.join(' ') + ": " + user.readAllStandardError()));
        }
    }

    // A FIFO in the payload's place is no payload: the run says so instead of hanging.
    void payloadThatIsNoRegularFileIsRefused()
    {
        SetupSandbox box;
        const QString setup = box.stageInstaller(QString());
        const QByteArray fifo = QFile::encodeName(QFileInfo(setup).path() + "/Nestrel.7z");
        // Opening a FIFO for reading blocks until a writer comes, so a run that reads it would
        // hang. The 20 s limit turns a hang into a failure.
        QCOMPARE(::mkfifo(fifo.constData(), 0666), 0);
        const SetupSandbox::Run run = box.run(setup, {"/S"}, 20000);
        QVERIFY2(run.finished, "the installer hangs on the FIFO");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(box.log().contains("onInstallError: \"Missing required files:\\nNestrel.7z\""),
                 qPrintable(box.log()));
        QVERIFY(!QFileInfo::exists(box.installDir()));
    }

    // A folder root writes to or runs from, replaced by a link to a folder elsewhere: when an
    // ordinary user owns that folder, an install, a rerun and an uninstall are refused with 1
    // and write nothing (the user could move root's folders away and put their own, between
    // root's copy of the uninstaller and its start); a link to a folder of root's works (the
    // records folder itself is never a link: see the interrupted runs).
    void rootsFoldersBehindLinks_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("usersFolder");
        QTest::addColumn<QString>("run");
        // Five folders for each kind of run get a user's-folder row, and four of them also get a
        // root's-folder row: 27 rows in all.
        for (const char* run : {"install", "rerun", "uninstall"}) {
            for (const char* folder : {"/var/lib/Maelor", "/var/lib/Maelor/registry", "/run",
                                       "/usr/local/share/applications", "/opt"}) {
                QTest::addRow("%s, %s, a user's folder", folder, run) << folder << true << run;
                if (QByteArray(folder) != "/var/lib/Maelor/registry")
                    QTest::addRow("%s, %s, root's folder", folder, run) << folder << false << run;
            }
        }
    }
    void rootsFoldersBehindLinks()
    {
        QFETCH(QString, folder);
        QFETCH(bool, usersFolder);
        QFETCH(QString, run);
        SetupSandbox box;
        const QString setup = box.stageInstaller();
        // An installation made first.
        if (run != "install")
            QCOMPARE(box.run(setup, {"/S"}).exitCode, 0);
        // Then the folder moves elsewhere (as to another disk), a link in its place.
        const QString linked = box.path("/srv/linked");
        makeFolder(box.path("/srv"), 0755);
        // An existing folder is moved, contents and all, so the installation keeps its data behind
        // the link. If it did not exist yet, an empty folder is made.
        if (QFileInfo::exists(box.path(folder)))
            QVERIFY(QFile::rename(box.path(folder), linked));
        makeFolder(linked, 0755);
        QVERIFY(QDir().mkpath(QFileInfo(box.path(folder)).absolutePath()));
        QVERIFY(QFile::link(linked, box.path(folder)));
        // chown to uid 65534 makes the link lead to a folder owned by a user other than root.
        if (usersFolder)
            QCOMPARE(::chown(QFile::encodeName(linked).constData(), 65534, 65534), 0);
        const QMap<QString, QByteArray> before = snapshot(linked);
        const QMap<QString, QByteArray> machineBefore = snapshot(box.root());
        // Resolved through any link now, so the installation is found at its real place.
        const QString installed = QDir(box.installDir()).canonicalPath();

        const SetupSandbox::Run result
            = box.run(run == "uninstall" ? box.installDir() + "uninst" : setup, {"/S"});
        QVERIFY(result.finished);
        if (usersFolder) {
            QCOMPARE(result.exitCode, 1);
            QCOMPARE(snapshot(linked), before);
            // An installation stays whole; none is begun.
            QCOMPARE(QFileInfo(installed + "/Nestrel").isExecutable(), run != "install");
            QCOMPARE(QFileInfo(installed + "/uninst").isExecutable(), run != "install");
            // For /opt the refusal comes only once the target is known, after the log is opened.
            if (folder == "/opt") {
                // Refused once the target is known: the log says why.
                QVERIFY2(box.log().contains(run == "uninstall" ? "safety check failed"
                                                               : "not controlled by root alone"),
                         qPrintable(box.log().right(3000)));
                return;
            }
            // Refused before the lock and the log: nothing at all is written.
            QVERIFY2(result.output.contains("not controlled by root alone"),
                     result.output.constData());
            QCOMPARE(snapshot(box.root()), machineBefore);
            return;
        }
        // A link to a folder of root's is followed: the run succeeds and the link itself stays in
        // place.
        QVERIFY2(result.exitCode == 0, qPrintable(box.log().right(3000)));
        QCOMPARE(QFileInfo(box.installDir() + "Nestrel").isExecutable(), run != "uninstall");
        QCOMPARE(record(box, kUninstallGroup + "InstallLocation").isEmpty(), run == "uninstall");
        QCOMPARE(QFileInfo::exists(box.launcher()), run != "uninstall");
        QVERIFY(QFileInfo(box.path(folder)).isSymLink());
    }

    // The log's folder a link (to a folder of root's): the run writes no log, and says so and
    // why on standard error.
    void logFolderBehindALinkIsSaid()
    {
        SetupSandbox box;
        const QString folder = box.path("/srv/log");
        makeFolder(box.path("/srv"), 0755);
        makeFolder(folder, 0755);
        makeFolder(box.path("/run"), 0755);
        QVERIFY(QFile::link(folder, box.path("/run/Nestrel")));
        // A relative --dir is a refused target (see the relative path case), so the run ends with
        // 1. The check is that the log message names the link and where it leads.
        const SetupSandbox::Run run = box.run(box.stageInstaller(), {"/S", "--dir=relative"});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(
                     "writing no log file: " + QFile::encodeName(box.path("/run/Nestrel"))
                     + " is a link to " + QFile::encodeName(folder) + ", not a folder of its own."),
                 run.output.constData());
        // Nothing is written through the link.
        QCOMPARE(treeOf(folder), QStringList());
    }

    // Four silent installs started together: one installs, the other three are told that another
    // installer runs and end with 1 while it still works. The winner is kept busy by a helper
    // of the old installation that ignores SIGTERM (about 2 s of stop rounds).
    void fourSilentInstallsAtOnce()
    {
        SetupSandbox reference;
        // A clean install in a separate sandbox gives the full list of names to compare against.
        QCOMPARE(reference.run(reference.stageInstaller(), {"/S"}).exitCode, 0);
        const QStringList complete = treeOf(reference.installDir());

        SetupSandbox box;
        const QString dir = box.installDir();
        QDir().mkpath(dir);
        QVERIFY(QFile::copy("/bin/sleep", dir + "Nestrel"));
        QVERIFY(QFile::copy("/bin/sh", dir + "NestrelHelper"));
        QProcess stubborn;
        stubborn.start(dir + "NestrelHelper", {"-c", "trap '' TERM; while :; do sleep 0.1; done"});
        QVERIFY(stubborn.waitForStarted());
        const QString setup = box.stageInstaller();

        QElapsedTimer clock;
        clock.start();
        // unique_ptr keeps each QProcess at a fixed address while the vector grows.
        std::vector<std::unique_ptr<QProcess>> runs;
        // -1 marks a run not yet finished. Each slot is filled by that run's finished signal.
        QList<qint64> endedAt(4, -1);
        for (int i = 0; i < 4; ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(box.environment());
            process->setProcessChannelMode(QProcess::MergedChannels);
            QObject::connect(process.get(), &QProcess::finished,
                             [&endedAt, &clock, i] { endedAt[i] = clock.elapsed(); });
            process->start(setup, {"/S"});
            runs.push_back(std::move(process));
        }
        // The event loop runs meanwhile, so each end is timed when it happens.
        QVERIFY(waitUntil([&] { return !endedAt.contains(-1); }, 60000));
        stubborn.kill();
        stubborn.waitForFinished();

        // Exactly one run may end with 0. A second success fails the QCOMPARE.
        int winner = -1;
        for (int i = 0; i < 4; ++i) {
            if (runs[i]->exitCode() == 0) {
                QCOMPARE(winner, -1);
                winner = i;
            }
        }
        QVERIFY(winner >= 0);
        for (int i = 0; i < 4; ++i) {
            if (i == winner)
                continue;
            const QByteArray output = runs[i]->readAll();
            QCOMPARE(runs[i]->exitCode(), 1);
            QVERIFY2(output.contains("Another Nestrel installer is running."), output.constData());
            // Every loser has to end before the winner does, so it was turned away while the
            // winner still worked.
            QVERIFY2(
                endedAt[i] < endedAt[winner],
                qPrintable(QString("%1 ms, winner %2 ms").arg(endedAt[i]).arg(endedAt[winner])));
        }
        QCOMPARE(treeOf(dir), complete);
        QCOMPARE(record(box, kUninstallGroup + "InstallLocation"), dir);
        QVERIFY(QFileInfo::exists(box.launcher()));
    }

private:
    // A payload that takes 7-Zip a while to unpack (incompressible blobs), made once.
    QString bigPayload()
    {
        // Cached in the test object, so all rows of the killed-install test share one archive.
        if (!m_bigPayload.isEmpty())
            return m_bigPayload;
        m_bigContent = m_shared.path() + "/big";
        makeProgramTree(m_bigContent);
        // A 1 MiB buffer refilled with random words (size / 4 quint32 values) for each of 24
        // files. The blobs differ and do not compress, so unpacking takes a while.
        QByteArray blob(1 << 20, '\0');
        for (int i = 0; i < 24; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(blob.data()),
                                                  blob.size() / 4);
            // On a write failure the cache stays empty and the next call tries again.
            if (!writeFile(m_bigContent + QString("/lib/blob%1.bin").arg(i), blob))
                return {};
        }
        if (makeArchive(m_shared.path() + "/big.7z", m_bigContent, {"-mx=1"}))
            m_bigPayload = m_shared.path() + "/big.7z";
        return m_bigPayload;
    }
    // Lives as long as the test object and holds the shared payload and its content.
    QTemporaryDir m_shared;
    QString m_bigContent;
    QString m_bigPayload;

    struct TargetCase
    {
        // Row name of the case in targets_data.
        const char* name;
        // Optional setup in the sandbox before the run.
        std::function<void(const SetupSandbox&)> prepare;
        std::function<QString(const SetupSandbox&)> program; // null: the staged installer
        // Command line for the run, built from the sandbox's paths.
        std::function<QStringList(const SetupSandbox&)> args;
        // Expected exit code. Non-zero cases must also leave the machine tree unchanged.
        int exitCode;
        // Text that must appear in the log.
        std::function<QString(const SetupSandbox&)> logText;
        // Optional extra checks after the run.
        std::function<void(const SetupSandbox&)> verify;
    };

    // Built once on first use. The lambdas take the sandbox as a parameter, so one vector serves
    // every row. notRootsAlone is static, so the lambdas use it without capturing it.
    static const std::vector<TargetCase>& targetCases()
    {
        static const QString notRootsAlone = QStringLiteral("not controlled by root alone: ");
        const auto unsafe = [](const SetupSandbox&) {
            return QStringLiteral("Installation safety check failed");
        };
        static const std::vector<TargetCase> cases {
            {"relative path",
             {},
             {},
             [](const SetupSandbox&) {
                 // The value is relative, and the log shows it with "/" appended.
                 return QStringList {"/S", "/D=Nestrel"};
             },
             1,
             [](const SetupSandbox&) { return QStringLiteral("path must be absolute: Nestrel/"); },
             {}},
            {"parent missing",
             {},
             {},
             [](const SetupSandbox& b) {
                 return QStringList {"/S", "--dir=" + b.path("/nowhere/apps")};
             },
             1,
             [](const SetupSandbox& b) {
                 return "parent dir not found: " + b.path("/nowhere/apps");
             },
             {}},
            // The missing parent named is the link that leads nowhere, with where it leads.
            {"parent a link that leads nowhere",
             [](const SetupSandbox& b) {
                 // rmdir removes /opt only if it is empty. Then /opt becomes a link to a path that
                 // does not exist.
                 QDir().rmdir(b.path("/opt"));
                 QFile::link(b.path("/gone"), b.path("/opt"));
             },
             {},
             [](const SetupSandbox&) { return QStringList {"/S"}; },
             1,
             [](const SetupSandbox& b) {
                 // In the log the message is quoted with its line break escaped. The closing quote
                 // checks that the message ends with the link's target.
                 return "parent dir not found: " + b.path("/opt") + "\\n(a link to "
                     + b.path("/gone") + ")\"";
             },
             {}},
            {"temp folder in another letter case",
             [](const SetupSandbox& b) { QDir().mkpath(b.path("/TMP/apps")); },
             {},
             [](const SetupSandbox& b) {
                 // The value is the parent, and the log names the target with "Nestrel/" appended.
                 // The path is refused although it differs from a temp folder only in letter case.
                 return QStringList {"/S", "-d=" + b.path("/TMP/apps")};
             },
             1,
             [](const SetupSandbox& b) {
                 return "temp dir rejected: " + b.path("/TMP/apps/Nestrel/");
             },
             {}},
            {"the installer's work folder",
             [](const SetupSandbox& b) {
                 // Any run makes the work folder.
                 b.run(b.env().root() + "/dl/NestrelSetup", {"--version"});
             },
             {},
             [](const SetupSandbox& b) {
                 return QStringList {"/S", "/dir=" + b.path("/var/lib/Maelor/NestrelSetup")};
             },
             1,
             [](const SetupSandbox&) { return QStringLiteral("temp dir rejected: "); },
             {}},
            {"inside the installer's folder",
             [](const SetupSandbox& b) {
                 // Stages another installer into the sandbox's /dl. That copy is the one run, with
                 // a target inside its own folder.
                 b.stageInstaller(QStringLiteral("built"), b.path("/dl"));
                 QDir().mkpath(b.path("/dl/sub"));
             },
             [](const SetupSandbox& b) { return b.path("/dl/NestrelSetup"); },
             [](const SetupSandbox& b) {
                 return QStringList {"/S", "/D=" + b.path("/dl/sub")};
             },
             1,
             unsafe,
             {}},
            {"holding the installer",
             [](const SetupSandbox& b) {
                 // The installer sits in the target folder itself.
                 b.stageInstaller(QStringLiteral("built"), b.installDir());
             },
             [](const SetupSandbox& b) { return b.installDir() + "NestrelSetup"; },
             [](const SetupSandbox&) { return QStringList {"/S"}; }, 1, unsafe,
             [](const SetupSandbox& b) {
                 // The refused run leaves the payload beside the installer in place.
                 QVERIFY(QFileInfo::exists(b.installDir() + "Nestrel.7z"));
             }},
            {"folder holding other files",
             [](const SetupSandbox& b) {
                 // A folder with foreign files and no program in it is refused, and the file stays
                 // untouched.
                 QDir().mkpath(b.installDir());
                 writeFile(b.installDir() + "notes.txt", "mine");
             },
             {},
             [](const SetupSandbox&) { return QStringList {"/S"}; },
             1,
             unsafe,
             [](const SetupSandbox& b) {
                 QCOMPARE(readAll(b.installDir() + "notes.txt"), QByteArray("mine"));
             }},
            // To a folder of root's alone: a link is refused as such (one to a folder others
            // control is refused for that).
            {"target is a symbolic link",
             [](const SetupSandbox& b) {
                 QDir().mkpath(b.path("/elsewhere"));
                 writeFile(b.path("/elsewhere/keep.txt"), "keep");
                 QFile::link(b.path("/elsewhere"), b.path("/opt/Nestrel"));
             },
             {},
             [](const SetupSandbox&) { return QStringList {"/S"}; },
             1,
             unsafe,
             [](const SetupSandbox& b) {
                 QCOMPARE(readAll(b.path("/elsewhere/keep.txt")), QByteArray("keep"));
             }},
            {"holds a link to a folder outside",
             [](const SetupSandbox& b) {
                 // This folder holds the program, so it is taken as an installation and updated.
                 // Its link to a folder outside is removed without being followed.
                 QDir().mkpath(b.installDir());
                 writeScript(b.installDir() + "Nestrel", "exit 0\n");
                 QDir().mkpath(b.env().root() + "/outside");
                 writeFile(b.env().root() + "/outside/precious", "keep");
                 QFile::link(b.env().root() + "/outside", b.installDir() + "ext");
             },
             {},
             [](const SetupSandbox&) { return QStringList {"/S"}; },
             0,
             [](const SetupSandbox&) { return QStringLiteral("[main] exit: 0"); },
             [](const SetupSandbox& b) {
                 QCOMPARE(readAll(b.env().root() + "/outside/precious"), QByteArray("keep"));
                 QVERIFY(!QFileInfo(b.installDir() + "ext").isSymLink());
                 QVERIFY(QFileInfo(b.installDir() + "NestrelHelper").isExecutable());
             }},
            {"path with ..",
             {},
             {},
             [](const SetupSandbox& b) {
                 // Normalises to /opt, so the program lands in the standard folder and nothing
                 // else appears in /opt.
                 return QStringList {"/S", "--dir=" + b.path("/opt/../opt/./Nestrel/..")};
             },
             0,
             [](const SetupSandbox&) { return QStringLiteral("[main] exit: 0"); },
             [](const SetupSandbox& b) {
                 QVERIFY(QFileInfo(b.installDir() + "Nestrel").isExecutable());
                 QCOMPARE(QDir(b.path("/opt")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                          QStringList {"Nestrel"});
             }},
            {"last component in another case",
             {},
             {},
             [](const SetupSandbox& b) {
                 // The program still ends up in the standard install folder.
                 return QStringList {"/S", "--dir=" + b.path("/opt/nestrel")};
             },
             0,
             [](const SetupSandbox&) { return QStringLiteral("[main] exit: 0"); },
             [](const SetupSandbox& b) {
                 QVERIFY(QFileInfo(b.installDir() + "Nestrel").isExecutable());
             }},
            {"spaces and non-ASCII",
             [](const SetupSandbox& b) { QDir().mkpath(b.path("/my apps/Ünïcödé")); },
             {},
             [](const SetupSandbox& b) {
                 // The switch and its value as two words. The installer appends "Nestrel" to the
                 // given parent.
                 return QStringList {"/S", "--dir", b.path("/my apps/Ünïcödé")};
             },
             0,
             [](const SetupSandbox&) { return QStringLiteral("[main] exit: 0"); },
             [](const SetupSandbox& b) {
                 const QString dir = b.path("/my apps/Ünïcödé/Nestrel/");
                 QVERIFY(QFileInfo(dir + "Nestrel").isExecutable());
                 QString complaints;
                 QVERIFY2(desktopFileValidates(b.launcher(), &complaints), qPrintable(complaints));
                 platform::DesktopEntry entry;
                 QVERIFY(platform::readDesktopEntry(b.launcher(), &entry));
                 QCOMPARE(entry.exec, QStringList {dir + "Nestrel"});
                 // The record keeps the spaces and non-ASCII characters as they are.
                 QCOMPARE(record(b, kUninstallGroup + "InstallLocation"), dir);
             }},
            // Folders that users other than root can change: refused before anything is written.
            {"parent writable by everyone (sticky)",
             [](const SetupSandbox& b) { makeFolder(b.path("/shared"), 01777); },
             {},
             [](const SetupSandbox& b) {
                 // Sticky or not, a folder everyone may write to is refused.
                 return QStringList {"/S", "/D=" + b.path("/shared")};
             },
             1,
             [](const SetupSandbox& b) { return notRootsAlone + b.path("/shared"); },
             {}},
            {"parent writable by its group",
             [](const SetupSandbox& b) { makeFolder(b.path("/srv/team"), 0775); },
             {},
             [](const SetupSandbox& b) {
                 return QStringList {"/S", "/D=" + b.path("/srv/team")};
             },
             1,
             [](const SetupSandbox& b) { return notRootsAlone + b.path("/srv/team"); },
             {}},
            {"target owned by another user",
             [](const SetupSandbox& b) {
                 // Mode 0755, but owned by uid 65534, so it is refused for its owner alone.
                 makeFolder(b.path("/srv/Nestrel"), 0755);
                 QVERIFY(
                     ::chown(QFile::encodeName(b.path("/srv/Nestrel")).constData(), 65534, 65534)
                     == 0);
             },
             {},
             [](const SetupSandbox& b) {
                 // The parent is given, and the refusal names the existing target below it.
                 return QStringList {"/S", "/D=" + b.path("/srv")};
             },
             1,
             [](const SetupSandbox& b) { return notRootsAlone + b.path("/srv/Nestrel"); },
             {}},
            {"parent is a link into a folder everyone may write",
             [](const SetupSandbox& b) {
                 makeFolder(b.path("/shared"), 01777);
                 makeFolder(b.path("/srv"), 0755);
                 // The link itself is root's, but the refusal names the folder it resolves to.
                 QVERIFY(QFile::link(b.path("/shared"), b.path("/srv/apps")));
             },
             {},
             [](const SetupSandbox& b) {
                 return QStringList {"/S", "/D=" + b.path("/srv/apps")};
             },
             1,
             [](const SetupSandbox& b) { return notRootsAlone + b.path("/shared"); },
             {}},
            {"outside the machine root, below /tmp",
             [](const SetupSandbox& b) { makeFolder(b.env().root() + "/apps", 0755); },
             {},
             [](const SetupSandbox& b) {
                 // The test root lies below /tmp, and the refusal names /tmp as the folder others
                 // control.
                 return QStringList {"/S", "/D=" + b.env().root() + "/apps"};
             },
             1,
             [](const SetupSandbox&) { return notRootsAlone + "/tmp"; },
             {}},
            {"parent owned by root, mode 0755",
             [](const SetupSandbox& b) { makeFolder(b.path("/srv/apps"), 0755); },
             {},
             [](const SetupSandbox& b) {
                 return QStringList {"/S", "/D=" + b.path("/srv/apps")};
             },
             0,
             [](const SetupSandbox&) { return QStringLiteral("[main] exit: 0"); },
             [](const SetupSandbox& b) {
                 // The folder the installer creates is root's, with mode 0755.
                 const QString dir = b.path("/srv/apps/Nestrel/");
                 QVERIFY(QFileInfo(dir + "Nestrel").isExecutable());
                 struct stat st
                 {
                 };
                 QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &st), 0);
                 QCOMPARE(st.st_mode & 07777, 0755u);
                 QCOMPARE(st.st_uid, 0u);
             }},
        };
        return cases;
    }

    // A way to build one bad payload and the log text that must explain the refusal.
    struct ArchiveCase
    {
        const char* name;
        const char* logText; // why it was refused
        std::function<bool(const SetupSandbox&, const QString&)> make;
    };

    // Run from inside the folder, so entry names are relative unless args say otherwise. The
    // output is a plain tar, whatever the file is named.
    static bool tar(const QString& archive, const QString& folder, const QStringList& args)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start("tar", QStringList {"-cf", archive} + args);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    // A 7-Zip archive of a program tree with one more file named name.
    static std::function<bool(const SetupSandbox&, const QString&)>
    programTreeWithFile(const QString& name)
    {
        // Captures the name by value, so the maker outlives the call that built it.
        return [name](const SetupSandbox& b, const QString& a) {
            const QString in = b.env().root() + "/in";
            makeProgramTree(in);
            writeFile(in + "/" + name, "x");
            return makeArchive(a, in);
        };
    }

    static const std::vector<ArchiveCase>& archiveCases()
    {
        static const std::vector<ArchiveCase> cases {
            {"empty file", "copyFiles: archive cannot be listed",
             [](const SetupSandbox&, const QString& a) { return writeFile(a, ""); }},
            {"random bytes", "copyFiles: archive cannot be listed",
             [](const SetupSandbox&, const QString& a) {
                 // A fixed 4096-byte pattern, the same on every run, that is not a readable
                 // archive.
                 QByteArray noise;
                 for (int i = 0; i < 4096; ++i)
                     noise += char((i * 7919 + 13) % 251);
                 return writeFile(a, noise);
             }},
            {"truncated", "copyFiles: extraction failed",
             [](const SetupSandbox&, const QString& a) {
                 // Half of the built payload: the listing still works, but extraction fails.
                 const QByteArray full = readAll(binPath("Nestrel.7z"));
                 return writeFile(a, full.left(full.size() / 2));
             }},
            {"entry ../x", "archive entry leaves the target",
             [](const SetupSandbox& b, const QString& a) {
                 const QString in = b.env().root() + "/in";
                 makeProgramTree(in);
                 // --transform renames the "lib" entries to "../lib", which would climb out of the
                 // target.
                 return tar(a, in, {"--transform", "s,^lib,../lib,", "Nestrel", "lib"});
             }},
            {"absolute entry", "archive entry leaves the target",
             [](const SetupSandbox& b, const QString& a) {
                 const QString in = b.env().root() + "/in";
                 makeProgramTree(in);
                 QDir().mkpath(b.env().root() + "/outside");
                 writeFile(b.env().root() + "/outside/pwned", "x");
                 // -P keeps the absolute name. The file is removed right after, so its return
                 // would prove the entry was unpacked outside.
                 const bool ok = tar(a, in, {"-P", "Nestrel", b.env().root() + "/outside/pwned"});
                 QFile::remove(b.env().root() + "/outside/pwned");
                 return ok;
             }},
            {"link out and a file through it", "archive link leaves the target",
             [](const SetupSandbox& b, const QString& a) {
                 const QString in = b.env().root() + "/in";
                 makeProgramTree(in);
                 QDir().mkpath(b.env().root() + "/outside");
                 QFile::link(b.env().root() + "/outside", in + "/ext");
                 if (!tar(a, in, {"Nestrel", "ext"}))
                     return false;
                 // The link goes first, then is replaced by a real folder whose file is appended
                 // with -r. The archive ends up with a link out followed by a file that would be
                 // written through it.
                 QFile::remove(in + "/ext");
                 QDir().mkpath(in + "/ext");
                 writeFile(in + "/ext/pwned", "x");
                 QProcess append;
                 append.setWorkingDirectory(in);
                 append.start("tar", {"-rf", a, "ext/pwned"});
                 return append.waitForFinished(10000) && append.exitCode() == 0;
             }},
            {"name with a tab", "archive entry name with a control character",
             programTreeWithFile("a\tb")},
            // 7-Zip lists the line break as "_"; the unpacked name shows it.
            {"name with a line break", "archive entry name with a control character",
             programTreeWithFile("a\n..")},
            {"without Nestrel", "verification failed (missing required files)",
             [](const SetupSandbox& b, const QString& a) {
                 const QString in = b.env().root() + "/in";
                 QDir().mkpath(in + "/lib");
                 writeFile(in + "/lib/data.bin", "no program here");
                 return makeArchive(a, in);
             }},
            // The program's folder cannot be moved up: "lib" is there already.
            {"flatten fails", "rename failed during flattening",
             [](const SetupSandbox& b, const QString& a) {
                 const QString in = b.env().root() + "/in";
                 // Two top entries, pkg and lib. The program is in pkg, and a lib exists at the
                 // top as well.
                 makeProgramTree(in, "pkg");
                 writeFile(in + "/lib/other.bin", "x");
                 return makeArchive(a, in);
             }},
            {"7z link out", "archive link leaves the target",
             [](const SetupSandbox& b, const QString& a) {
                 const QString in = b.env().root() + "/in";
                 makeProgramTree(in);
                 QDir().mkpath(b.env().root() + "/outside");
                 QFile::link(b.env().root() + "/outside", in + "/ext");
                 // -snl stores the link as a link instead of following it.
                 return makeArchive(a, in, {"-snl"});
             }},
        };
        return cases;
    }
};

// A QCoreApplication without GUI, whose event loop delivers QProcess signals while waitUntil
// waits. The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSetupInstall)
#include "tst_setup_install.moc"
