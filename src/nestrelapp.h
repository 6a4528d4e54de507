#pragma once

#include <QApplication>

class IniHelper;

// The process-wide anchor of Nestrel: owns the settings object and the quit and restart flags.
class NestrelApp : public QApplication
{
    Q_OBJECT
public:
    NestrelApp(int& argc, char** argv);
    ~NestrelApp() override;

    static void preInit();
    // Before the single-instance check: a restarted Nestrel waits (bounded) for the process
    // that asked for the restart to be gone.
    static void waitForRestartingProcess();

    bool isAppExist();
    bool sendMsgToIns();
    void init();
    bool initLog();
    bool isAdminMatched();
    bool isRunningAsAdmin();
    bool restart(bool asAdmin);
    static QObject* getUpdater();
    // Ends the run while the application is whole (once; the destructor does it when main did
    // not): work whose result goes away with the program is abandoned, the temp folder removed
    // (when started), the clipboard store writes the captures still coming and closes the
    // database, the settings are written and the log file closed.
    void shutDown();

    IniHelper* ini() const { return m_ini; }
    void setStarted() { m_started = true; }
    void setQuitting() { m_quitting = true; }
    bool isQuitting() const { return m_quitting; }
    void setNeedRestart(bool restart) { m_needRestart = restart; }
    bool needRestart() const;

private:
    IniHelper* m_ini = nullptr;
    bool m_started = false;
    bool m_needRestart = false;
    bool m_quitting = false;
    bool m_shutDown = false;
};

// The running NestrelApp (null in programs without one).
NestrelApp* nestrelApp();
// The settings object: the application's, or in programs without the application object
// (tests, benchmarks) an IniHelper child of the core application.
IniHelper* appIni();
