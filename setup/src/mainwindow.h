#pragma once

#include "appcontext.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class SetupWorker;

// The installer's window and the controller of its flows: install (shown or silent), update
// (shown) and uninstall (shown or silent). It checks the target folder, stops running Nestrel
// processes, runs one SetupWorker and ends the event loop when the run is over.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(const AppContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool init();

    // Mode entry points (main queues them on a zero-delay timer).
    void installSilent();
    void uninstallSilent();
    void startUpdate();

    void startInstall(const QString& path, bool allowPrompt);
    void startUninstall();
    void uninstallHelper(bool clearSettings, bool allowPrompt);
    bool stopRunningProcesses(bool allowPrompt);

    // 0, or 1 after a reported error; main returns it when the event loop returned 0.
    int exitCode = 0;

public Q_SLOTS:
    void onRequestRetryOrAbort(QString msg, bool& outRetry);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fail(const QString& logText, const QString& message);
    void wireWorker(SetupWorker* worker);
    void onInstallError(const QString& message);
    void onInstallFinished();
    void onUninstallFinished();
    void showProgress(bool uninstall);
    void setStatusText(const QString& text);
    void setStep(int index);

    QLabel* titleLabel = nullptr;
    QLabel* subtitleLabel = nullptr;
    QStackedWidget* pageStack = nullptr;
    QWidget* startPage = nullptr;
    QPushButton* startButton = nullptr;
    QCheckBox* removeSettingsBox = nullptr;
    QWidget* progressPage = nullptr;
    QLabel* headerLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* versionLabel = nullptr;

    AppContext ctx;
    bool busy = false;
};
