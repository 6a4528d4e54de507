#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace platform {

// One live process of the system, as the process table shows it.
struct ProcessInfo
{
    qint64 pid = 0;
    uint uid = 0; // real uid
    QString name; // executable file name, without folder
};

// Every process that is not a zombie. ok (optional) is false when /proc cannot be read.
QList<ProcessInfo> processList(bool* ok = nullptr);

// Processes whose name equals name ignoring case, only those of uid when one is given.
// ok as for processList.
int countProcesses(const QString& name, std::optional<uint> uid = std::nullopt, bool* ok = nullptr);

// Absolute path of the process's executable, or empty when it cannot be read
// (another user's process without the rights to look, or a kernel thread).
QString processExecutable(qint64 pid);

// CPU time (user and system, all threads) the process has used so far, in milliseconds; none when
// it cannot be read.
std::optional<qint64> processCpuTimeMs(qint64 pid);

// Whether pid names a process that has not exited yet (a zombie has).
bool isProcessAlive(qint64 pid);

// Waits up to timeoutMs for pid to exit; true when it is gone.
bool waitForProcessExit(qint64 pid, int timeoutMs);

} // namespace platform

// Whether more than one process of the program name runs as the current user
// (the calling process counts itself).
bool isAppExist4Uwp(const QString& name);
