/*
 * Builds a sandbox root under the TestEnv root, creates its /usr/bin and /opt, and sets
 * NESTREL_SYSROOT to it for this process and for child processes. stageInstaller copies a built
 * setup program and payload into a folder, run starts a program with the sandbox environment and a
 * timeout, and the log helpers read the setup log written under the root.
 */
#include "setupsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// m_env is declared before m_root, so it is already built when m_root is derived from its root.
SetupSandbox::SetupSandbox()
    : m_root(m_env.root() + QStringLiteral("/sys"))
{
    QDir().mkpath(path("/usr/bin"));
    QDir().mkpath(path("/opt"));
    // Links 7zz into the sandbox's /usr/bin so the archiver is found there.
    linkTool(QStringLiteral("7zz"));
    qputenv("NESTREL_SYSROOT", QFile::encodeName(m_root));
}

SetupSandbox::~SetupSandbox()
{
    qunsetenv("NESTREL_SYSROOT");
}

QString SetupSandbox::log() const
{
    return QString::fromUtf8(readAll(logPath()));
}

bool SetupSandbox::linkTool(const QString& name) const
{
    // Makes a symlink at the sandbox path that points to the system's program; it fails when the
    // name already exists in the sandbox.
    return QFile::link(QStringLiteral("/usr/bin/") + name, path("/usr/bin/") + name);
}

bool SetupSandbox::removeTool(const QString& name) const
{
    return QFile::remove(path("/usr/bin/") + name);
}

QString SetupSandbox::stageInstaller(const QString& payload, const QString& folder) const
{
    const QString dir = folder.isEmpty() ? m_env.root() + QStringLiteral("/dl") : folder;
    QDir().mkpath(dir);
    const QString program = dir + QStringLiteral("/NestrelSetup");
    // QFile::copy does not overwrite, so any earlier copy is removed first; the payload is handled
    // the same way.
    QFile::remove(program);
    QFile::copy(binPath(QStringLiteral("NestrelSetup")), program);
    QFile::remove(dir + QStringLiteral("/Nestrel.7z"));
    // "built" copies the built payload, any other non-empty value is a path to copy, and an empty
    // value leaves no payload.
    if (payload == QLatin1String("built"))
        QFile::copy(binPath(QStringLiteral("Nestrel.7z")), dir + QStringLiteral("/Nestrel.7z"));
    else if (!payload.isEmpty())
        QFile::copy(payload, dir + QStringLiteral("/Nestrel.7z"));
    return program;
}

QProcessEnvironment SetupSandbox::environment() const
{
    QProcessEnvironment env = m_env.processEnvironment();
    env.insert(QStringLiteral("NESTREL_SYSROOT"), m_root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Removes both variables so that neither one, if inherited from the test's own environment,
    // reaches the child.
    env.remove(QStringLiteral("PKEXEC_UID"));
    env.remove(QStringLiteral("SUDO_UID"));
    return env;
}

SetupSandbox::Run SetupSandbox::run(const QString& program, const QStringList& args,
                                    int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    // Stdout and stderr go into one stream, so output holds both, interleaved.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    Run result;
    // finished is false when the program does not start within 5 s or runs past timeoutMs; the
    // process is then killed and reaped.
    result.finished = process.waitForStarted(5000) && process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(3000);
    }
    // A crash or a kill gives -1 instead of an exit code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll();
    return result;
}

int SetupSandbox::exitLines() const
{
    // Counts the "[main] exit:" markers in the log; waitForStagedExit compares this count with one
    // taken earlier.
    return log().count(QStringLiteral("[main] exit:"));
}

bool SetupSandbox::waitForStagedExit(int exitsBefore, int timeoutMs) const
{
    // With exitsBefore 1, the wait ends once a second marker appears.
    return waitUntil([&] { return exitLines() > exitsBefore; }, timeoutMs);
}

QStringList treeOf(const QString& dir)
{
    QStringList entries;
    // Hidden and system entries are included; without FollowSymlinks, linked folders are listed
    // but not entered.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(dir).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

bool makeArchive(const QString& archive, const QString& folder, const QStringList& options)
{
    // 7zz "a" adds to an existing archive, so any old file is removed first.
    QFile::remove(archive);
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(folder);
    // Working in folder and archiving "." stores entries relative to folder; -bd turns off the
    // progress indicator and -y answers any prompt with yes.
    sevenZip.start(QStringLiteral("7zz"),
                   QStringList {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-y")}
                       + options + QStringList {archive, QStringLiteral(".")});
    return sevenZip.waitForFinished(60000) && sevenZip.exitCode() == 0;
}
