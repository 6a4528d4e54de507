/*
 * Runs desktop-file-validate on one file with merged output and counts a pass only for a normal
 * exit with code 0 and no output, within ten seconds.
 */
#include "desktopfilecheck.h"

#include "testenv.h"

#include <QProcess>

bool desktopFileValidates(const QString& path, QString* complaints)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    const bool finished = validator.waitForFinished(10000);
    const QString output = QString::fromUtf8(validator.readAll());
    *complaints = output + QString::fromUtf8(readAll(path));
    return finished && validator.exitStatus() == QProcess::NormalExit && validator.exitCode() == 0
        && output.isEmpty();
}
