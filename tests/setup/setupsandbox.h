#pragma once

#include "testenv.h"

#include <QProcess>
#include <QStringList>

// A machine of its own for the installer: a fresh HOME (TestEnv) and a sandbox root that
// NESTREL_SYSROOT points at, with the system's 7-Zip linked into its program folder and an
// empty /opt. Also set in this process's environment, for the in-process tests.
class SetupSandbox
{
public:
    SetupSandbox();
    ~SetupSandbox();
    SetupSandbox(const SetupSandbox&) = delete;
    SetupSandbox& operator=(const SetupSandbox&) = delete;

    const TestEnv& env() const { return m_env; }
    bool isValid() const { return m_env.isValid(); }
    // The sandbox root and a machine path below it.
    QString root() const { return m_root; }
    QString path(const QString& machinePath) const { return m_root + machinePath; }
    QString installDir() const { return path(QStringLiteral("/opt/Nestrel/")); }
    QString launcher() const
    {
        return path(QStringLiteral("/usr/local/share/applications/Nestrel.desktop"));
    }
    QString registry() const { return path(QStringLiteral("/var/lib/Maelor/registry/HKLM64.ini")); }
    QString logPath() const { return path(QStringLiteral("/run/Nestrel/setup.log")); }
    QString log() const;

    // Links the system's program (from /usr/bin) into the sandbox's /usr/bin.
    bool linkTool(const QString& name) const;
    bool removeTool(const QString& name) const;

    // A copy of the built NestrelSetup in folder (default: <root>/dl), with payload as
    // Nestrel.7z beside it (default: the built payload; "" leaves none).
    QString stageInstaller(const QString& payload = QStringLiteral("built"),
                           const QString& folder = {}) const;

    struct Run
    {
        bool finished = false;
        int exitCode = -1;
        QByteArray output;
    };
    Run run(const QString& program, const QStringList& args, int timeoutMs = 60000) const;
    QProcessEnvironment environment() const;

    // Waits for the staged uninstaller that a run started to end; its exit line in the log.
    bool waitForStagedExit(int exitsBefore, int timeoutMs = 30000) const;
    int exitLines() const;

private:
    TestEnv m_env;
    QString m_root;
};

// Every entry below dir (relative, links not followed), sorted.
QStringList treeOf(const QString& dir);

// A 7-Zip archive at archive of the entries of folder (extra 7-Zip switches in options).
bool makeArchive(const QString& archive, const QString& folder, const QStringList& options = {});
