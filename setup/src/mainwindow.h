#pragma once

#include "appcontext.h"

#include <QWidget>

#include <functional>

class FooterWidget;
class InstallPage;
class ProgressPage;
class QFrame;
class QLabel;
class QScrollArea;
class QScreen;
class QStackedWidget;
class SetupWorker;
class UninstallPage;

// The installer's window and the controller of its flows: install (shown or silent), update
// (shown) and uninstall (shown or silent). It checks the target folder, stops running Nestrel
// processes, runs one SetupWorker, turns its signals into page updates and message boxes, and
// ends the event loop when the run is over.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    // Bytes available to the installer on the file system holding a folder; -1 when unknown.
    using FreeSpaceQuery = std::function<qint64(const QString& folder)>;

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

    void updateDpr();
    void updateTheme();
    // Sizes the window to show its content (at least its usual size) within the free area of its
    // screen, and moves it into that area once it is shown; what does not fit scrolls.
    void fitToScreen();

    // Replaces the file system query of the free-space check (tests).
    void setFreeSpaceQuery(FreeSpaceQuery query) { freeSpaceQuery = std::move(query); }
    const AppContext& context() const { return ctx; }
    bool isBusy() const { return busy; }

    // 0, or 1 after a reported error; main returns it when the event loop returned 0.
    int exitCode = 0;

public Q_SLOTS:
    void onRequestRetryOrAbort(QString msg, bool& outRetry);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void fail(const QString& logText, const QString& message);
    void wireWorker(SetupWorker* worker);
    void onInstallError(const QString& message);
    void onInstallFinished();
    void onLaunched(bool started);
    void onUninstallFinished();
    void openLink(const QString& url);
    void watchScreen(QScreen* shown);
    // Scrolls the current page into view (its top first when it is higher than the view).
    void showCurrentPage();
    void scrollToPage();

    QScrollArea* scrollArea = nullptr;
    QWidget* content = nullptr;
    QLabel* logoLabel = nullptr;
    QWidget* logoSpacer = nullptr;
    QLabel* titleLabel = nullptr;
    QWidget* titleSpacer = nullptr;
    QLabel* subtitleLabel = nullptr;
    QWidget* subtitleSpacer = nullptr;
    QStackedWidget* pageStack = nullptr;
    InstallPage* installPage = nullptr;
    ProgressPage* progressPage = nullptr;
    UninstallPage* uninstallPage = nullptr;
    QWidget* pageSpacer = nullptr;
    QFrame* separator = nullptr;
    QWidget* separatorSpacer = nullptr;
    FooterWidget* footer = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* linkLabel = nullptr;

    AppContext ctx;
    bool busy = false;
    FreeSpaceQuery freeSpaceQuery;
    QScreen* watchedScreen = nullptr;
    // The size the window had when it was last put within the free area with its frame.
    QSize placedSize;
    QMetaObject::Connection freeAreaWatch;
    QMetaObject::Connection screenWatch;
};
