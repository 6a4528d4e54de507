// NestrelHelper: started by Nestrel when it quits for a restart; waits a second for it to go,
// then starts it again from this program's own folder, plainly ("1") or as root ("2").

#include "common/platform/processtable.h"
#include "common/winadminaccess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <unistd.h>

namespace {

enum Mode { StartPlain = 1, StartElevated = 2 };
enum ExitCode { StartFailed = 0, Started = 1, BadArguments = -1 };

// Always beside the helper, never by bare name: PATH must not decide what runs.
const QLatin1String kProgram("/Nestrel");

// Empty when /proc cannot tell.
QString ownFolder()
{
    const QString self = platform::processExecutable(::getpid());
    return self.isEmpty() ? QString() : QFileInfo(self).absolutePath();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return BadArguments;
    const int mode = QString::fromLocal8Bit(argv[1]).toInt(nullptr, 10);

    if (mode == StartPlain) {
        QThread::sleep(1);
        const QString folder = ownFolder();
        return !folder.isEmpty() && QProcess::startDetached(folder + kProgram, {}) ? Started
                                                                                   : StartFailed;
    }
    if (mode == StartElevated) {
        QCoreApplication app(argc, argv);
        QThread::sleep(1);
        return runWithAdmin(QCoreApplication::applicationDirPath() + kProgram, {}) ? Started
                                                                                   : StartFailed;
    }
    return BadArguments;
}
