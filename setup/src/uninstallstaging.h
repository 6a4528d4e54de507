#pragma once

#include <QString>
#include <QStringList>

struct AppContext;

enum class HelperLaunchResult { NotNeeded = 0, Launched = 1, Failed = 2 };

// An uninstall started outside the work folder copies the program (with the files of
// ":/depends.json") into a fresh numbered folder of the work folder, starts that copy as root with
// the uninstall option and ends; the copy does the work. A silent uninstall waits for the copy
// and gives its exit code in stagedExitCode (0 otherwise).
HelperLaunchResult launchUninstallHelperIfNeeded(const AppContext& context, const QString& workDir,
                                                 int* stagedExitCode = nullptr);

// The files of ":/depends.json", relative to the program folder; ok is false when the resource is
// missing or not a JSON object.
QStringList uninstallDependencies(bool* ok);
