#include "cmain.h"
#include "disposablework.h"
#include "inihelper.h"
#include "nestrelapp.h"

#include "common/logger.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char* argv[])
{
    NestrelApp::preInit();
    int result = 0;
    {
        NestrelApp app(argc, argv);
        NestrelApp::waitForRestartingProcess();
        if (app.isAppExist()) {
            qWarning() << NESTREL_LOC
                       << "another instance is running; shown:" << app.sendMsgToIns();
            return -1;
        }
        app.init();

        bool elevationFailed = false;
        if (!app.isAdminMatched()) {
            if (app.restart(app.ini()->getIniBl(app.ini()->run_as_admin()) != 0))
                return -2;
            // Exiting at every start while the helper cannot run would lock the user out.
            qWarning() << NESTREL_LOC << "cannot restart elevated; running unelevated";
            elevationFailed = true;
        }

        {
            CMain cmain;
            if (!cmain.init()) {
                // Nothing could be stored; the user was told why.
                result = EXIT_FAILURE;
            } else {
                if (elevationFailed) {
                    cmain.showTrayMsg(QCoreApplication::translate(
                        "main", "Could not restart with administrator rights."));
                }
                app.setStarted();
                result = NestrelApp::exec();
                if (app.needRestart())
                    app.restart(app.ini()->getIniBl(app.ini()->run_as_admin()) != 0);
            }
        }
        app.shutDown();
        // A file being written for the user is completed, not cut short.
        DisposableWork::finishKeptFiles();
        if (DisposableWork::running()) {
            // Work nobody waits for is still running (an image being made, a look-up stuck on a
            // mount): the rest of the teardown would wait for it, or pull the fonts and image
            // formats it uses from under it.
            qDebug() << "return" << result << "leaving work behind";
            std::fflush(nullptr);
            _exit(result);
        }
    }
    qDebug() << "return" << result;
    return result;
}
