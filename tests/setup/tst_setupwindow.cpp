// The installer window's flows in a sandbox root, offscreen: the target folder checks in order,
// update and silent endings, the process prompt, the close rules, and uninstall runs of the real
// engine with and without "Remove settings".
#include "boxanswerer.h"
#include "customcheckbox.h"
#include "installpage.h"
#include "mainwindow.h"
#include "progresspage.h"
#include "setupworker.h"
#include "testenv.h"
#include "uninstallpage.h"
#include "userchildren.h"
#include "utilities.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNoExit = -99;
constexpr int kTimedOut = -98;
constexpr qint64 kRequired = 209715200;

// Runs action inside the application's event loop and returns the code the loop was ended with:
// the window's own exit code, kNoExit once the window has settled (no message box open, nothing
// left to do), or kTimedOut.
int runLoop(const std::function<void()>& action, int timeoutMs = 30000)
{
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        action();
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, &scope, [] {
            // Ending the loop would also end an open box's own loop.
            if (!QApplication::activeModalWidget())
                QCoreApplication::exit(kNoExit);
        });
        poll->start(100);
    });
    QTimer::singleShot(timeoutMs, &scope, [] { QCoreApplication::exit(kTimedOut); });
    return QCoreApplication::exec();
}

bool makeExecutable(const QString& path, const QByteArray& content)
{
    return writeFile(path, content) && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// A screen's size in device pixels and its scale, as in "1024x600 at 1.5".
QString screenName(const QScreen* screen)
{
    const QSizeF device = QSizeF(screen->geometry().size()) * screen->devicePixelRatio();
    return QString("%1x%2 at %3")
        .arg(int(device.width()))
        .arg(int(device.height()))
        .arg(screen->devicePixelRatio());
}

// Under X, a picture of the whole screen once widget has painted, in build/screenshots/setup.
void screenshot(QWidget* widget, const QString& name)
{
    if (QGuiApplication::platformName() != "xcb")
        return;
    if (!QTest::qWaitForWindowExposed(widget->window()))
        return;
    widget->window()->repaint();
    const QString folder = QStringLiteral(NESTREL_BIN_DIR "/../screenshots/setup");
    QDir().mkpath(folder);
    widget->screen()->grabWindow(0).save(
        QString("%1/%2-%3.png").arg(folder, name, screenName(widget->screen()).replace(' ', '-')));
}

// Instead of its work, each SetupWorker the window starts reports every step begun and then an
// error with message: the window's side of any run that ends so.
class ScriptedRun : public QObject
{
public:
    explicit ScriptedRun(QString message)
        : m_message(std::move(message))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* worker = qobject_cast<SetupWorker*>(watched);
        // The queued start of its work: the window has wired it by then.
        if (!worker || event->type() != QEvent::MetaCall)
            return false;
        for (int step = 0; step < 5; ++step)
            Q_EMIT worker->progressStep(step);
        Q_EMIT worker->sigError(m_message);
        Q_EMIT worker->workFinished();
        return true;
    }

private:
    QString m_message;
};

// Calls hooked with each SetupWorker at its first event: the window makes them without a parent.
class WorkerHook : public QObject
{
public:
    explicit WorkerHook(std::function<void(SetupWorker*)> hooked)
        : m_hooked(std::move(hooked))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent*) override
    {
        auto* worker = qobject_cast<SetupWorker*>(watched);
        if (worker && !m_seen.contains(worker)) {
            m_seen << worker;
            m_hooked(worker);
        }
        return false;
    }

private:
    std::function<void(SetupWorker*)> m_hooked;
    QSet<QObject*> m_seen;
};

} // namespace

class TestSetupWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void frame();
    void footerLink();
    void installChecks_data();
    void installChecks();
    void endingChecks_data();
    void endingChecks();
    void processPrompt_data();
    void processPrompt();
    void closeIgnoredWhileBusy();
    void uninstallRun_data();
    void uninstallRun();
    void uninstallThatLeavesFilesShowsThemAndWhere();
    void windowAndBoxFitTheScreen_data();
    void windowAndBoxFitTheScreen();
    void placeChosenByTheUserStays();
    void startAfterInstallNeverBlocksTheWindow();

private:
    std::unique_ptr<MainWindow> window(const AppContext& ctx);
    // A shown uninstall window on screen, placed as a window manager may place it: off centre.
    std::unique_ptr<MainWindow> uninstallWindowOn(QScreen* screen);
    QWidget* currentPage(MainWindow* w) const
    {
        return w->findChild<QStackedWidget*>()->currentWidget();
    }
    QString sub(QString text) const { return text.replace("<root>", m_root->path()); }
    void startStubborn(const QString& program);
    void stopStubborn();

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_root;
    qint64 m_free = 1LL << 40;
    QList<qint64> m_groups;
};

void TestSetupWindow::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("the installer runs as root");
    qunsetenv("PKEXEC_UID");
    qunsetenv("SUDO_UID");
}

void TestSetupWindow::init()
{
    m_env = std::make_unique<TestEnv>();
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char* dir : {"/opt", "/run", "/srv", "/RUN", "/tmp"})
        QVERIFY(QDir().mkpath(m_root->path() + dir));
    qputenv("NESTREL_SYSROOT", QFile::encodeName(m_root->path()));
    resetInstalledDirCache();
    m_free = 1LL << 40;
}

void TestSetupWindow::cleanup()
{
    stopStubborn();
    qunsetenv("NESTREL_SYSROOT");
    resetInstalledDirCache();
    m_root.reset();
    m_env.reset();
}

std::unique_ptr<MainWindow> TestSetupWindow::window(const AppContext& ctx)
{
    auto w = std::make_unique<MainWindow>(ctx);
    w->init();
    w->setFreeSpaceQuery([this](const QString&) { return m_free; });
    if (!ctx.silent)
        w->show();
    return w;
}

// A Nestrel that comes back as soon as it is stopped: two supervisors restart it at once.
void TestSetupWindow::startStubborn(const QString& program)
{
    QVERIFY(QFile::copy("/bin/sleep", program));
    for (int i = 0; i < 2; ++i) {
        QProcess supervisor;
        supervisor.setProgram("/bin/sh");
        supervisor.setArguments({"-c", "while :; do \"$0\" 600; done", program});
        supervisor.setChildProcessModifier([] { ::setpgid(0, 0); });
        supervisor.setStandardOutputFile(QProcess::nullDevice());
        supervisor.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        QVERIFY(supervisor.startDetached(&pid));
        m_groups << ::getpgid(pid_t(pid));
    }
    QVERIFY(waitUntil([&] {
        return !findAndTerminate(QFileInfo(program).path(), {"Nestrel"}, false).isEmpty();
    }));
}

void TestSetupWindow::stopStubborn()
{
    for (qint64 group : std::as_const(m_groups))
        ::kill(-pid_t(group), SIGKILL);
    m_groups.clear();
}

void TestSetupWindow::frame()
{
    for (bool uninstall : {false, true}) {
        AppContext ctx;
        ctx.uninstall = uninstall;
        ctx.installDir = sub("<root>/opt/Nestrel/");
        auto w = window(ctx);
        QCOMPARE(w->windowTitle(), QString("Nestrel"));
        QCOMPARE(w->size(), QSize(400, 460));
        QVERIFY(
            !(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!w->windowIcon().isNull());
        QVERIFY(childByText<QLabel>(w.get(), "Nestrel"));
        QVERIFY(childByText<QLabel>(w.get(), "Version 2.1.0"));
        // Logo, title, subtitle: the third label of the frame, above the pages (which scroll with
        // it).
        const QList<QLabel*> frameLabels
            = w->findChild<QScrollArea*>()->widget()->findChildren<QLabel*>(
                Qt::FindDirectChildrenOnly);
        QVERIFY(frameLabels.size() >= 3);
        QCOMPARE(frameLabels.at(1)->text(), QString("Nestrel"));
        QCOMPARE(frameLabels.at(2)->text(),
                 QString(uninstall ? "Remove Nestrel from your computer" : "Nestrel"));
        QLabel* pathLabel = nullptr;
        for (QLabel* label : w->findChild<UninstallPage*>()->findChildren<QLabel*>())
            if (label->toolTip() == ctx.installDir)
                pathLabel = label;
        QVERIFY(pathLabel);
        QVERIFY(pathLabel->text().startsWith("Uninstall from: "));
        QCOMPARE(currentPage(w.get()),
                 uninstall ? static_cast<QWidget*>(w->findChild<UninstallPage*>())
                           : static_cast<QWidget*>(w->findChild<InstallPage*>()));
        // The logo shows at 100 x 100 logical pixels.
        const QPixmap logo = w->findChildren<QLabel*>().constFirst()->pixmap();
        QCOMPARE(logo.deviceIndependentSize().toSize(), QSize(100, 100));
        const auto* progress = w->findChild<ProgressPage*>();
        QCOMPARE(progress->isUninstallMode(), uninstall);
        QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::white));
    }
}

// The footer link opens in the desktop user's browser, never in one running as root, and only
// for web addresses.
void TestSetupWindow::footerLink()
{
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QCOMPARE(::chmod(QFile::encodeName(bin.path()).constData(), 0777), 0);
    const QString opened = bin.path() + "/opened";
    QVERIFY(
        makeExecutable(bin.path() + "/xdg-open",
                       "#!/bin/sh\necho \"$(id -u) $1\" >> " + QFile::encodeName(opened) + "\n"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    qputenv("PKEXEC_UID", "65534");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qunsetenv("PKEXEC_UID");
    });

    auto w = window(AppContext());
    QLabel* link = nullptr;
    for (QLabel* label : w->findChildren<QLabel*>())
        if (label->text().contains("href="))
            link = label;
    QVERIFY(link);
    QVERIFY(link->text().contains("https://maelor.example"));
    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://maelor.example", "/usr/bin/xterm"})
        Q_EMIT link->linkActivated(refused);
    Q_EMIT link->linkActivated("http://maelor.example/a");
    Q_EMIT link->linkActivated("https://maelor.example");
    QVERIFY(waitUntil([&] { return readAll(opened).count('\n') >= 2; }));
    QStringList lines = QString::fromUtf8(readAll(opened)).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines,
             (QStringList {"65534 http://maelor.example/a", "65534 https://maelor.example"}));
}

void TestSetupWindow::installChecks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("box"); // the check's message; empty when all checks pass
    QTest::addColumn<QString>("target");

    QTest::newRow("relative, normalised in the message")
        << "Nestrel" << kRequired << "Installation path must be absolute:\nNestrel/"
        << "Nestrel/";
    QTest::newRow("relative with folders")
        << "apps/nestrel" << kRequired << "Installation path must be absolute:\napps/nestrel/"
        << "apps/nestrel/";
    QTest::newRow("folder gets a Nestrel folder") << "<root>/srv" << kRequired << ""
                                                  << "<root>/srv/Nestrel/";
    QTest::newRow("nestrel rewritten") << "<root>/srv/nestrel" << kRequired << ""
                                       << "<root>/srv/Nestrel/";
    QTest::newRow("NESTREL rewritten") << "<root>/srv/NESTREL/" << kRequired << ""
                                       << "<root>/srv/Nestrel/";
    QTest::newRow("parent missing")
        << "<root>/none/Nestrel" << kRequired << "Parent directory does not exist:\n<root>/none"
        << "<root>/none/Nestrel/";
    QTest::newRow("folder missing")
        << "<root>/none/apps" << kRequired << "Parent directory does not exist:\n<root>/none/apps"
        << "<root>/none/apps/";
    QTest::newRow("installer's temp folder")
        << "<root>/run" << kRequired
        << "Installing to temporary directory is not allowed:\n<root>/run/Nestrel/"
        << "<root>/run/Nestrel/";
    QTest::newRow("temp folder in another letter case")
        << "<root>/RUN/Nestrel" << kRequired
        << "Installing to temporary directory is not allowed:\n<root>/RUN/Nestrel/"
        << "<root>/RUN/Nestrel/";
    QTest::newRow("shared temp folder")
        << "<root>/tmp" << kRequired
        << "Installing to temporary directory is not allowed:\n<root>/tmp/Nestrel/"
        << "<root>/tmp/Nestrel/";
    QTest::newRow("exactly enough space") << "<root>/srv" << kRequired << ""
                                          << "<root>/srv/Nestrel/";
    QTest::newRow("one byte short")
        << "<root>/srv" << kRequired - 1 << "Insufficient disk space. At least 200 MB is required."
        << "<root>/srv/Nestrel/";
    QTest::newRow("unknown volume")
        << "<root>/srv" << qint64(-1) << "Insufficient disk space. At least 200 MB is required."
        << "<root>/srv/Nestrel/";
}

// A path typed into the shown install: a failed check shows its box and leaves the window usable
// on the install page; a path that passes goes to the progress page and into a run (which here
// stops at once: the sandbox has no 7-Zip tool).
void TestSetupWindow::installChecks()
{
    QFETCH(QString, path);
    QFETCH(qint64, free);
    QFETCH(QString, box);
    QFETCH(QString, target);
    m_free = free;

    auto w = window(AppContext());
    auto* page = w->findChild<InstallPage*>();
    page->setInstallPath(sub(path));
    BoxAnswerer boxes;
    const int result = runLoop(
        [&] { QTest::mouseClick(childByText<QAbstractButton>(page, "Install"), Qt::LeftButton); });
    QCOMPARE(result, kNoExit);
    QCOMPARE(w->context().installDir, sub(target));
    QCOMPARE(boxes.boxes().size(), 1);
    const BoxAnswerer::Box& shown = boxes.boxes().constFirst();
    QCOMPARE(shown.title, QString("Nestrel"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    if (!box.isEmpty()) {
        QCOMPARE(shown.text, sub(box));
        QCOMPARE(currentPage(w.get()), page);
        QCOMPARE(w->exitCode, 0);
        QVERIFY(!w->isBusy());
        return;
    }
    // The run's error: progress page with the message in its header, exit code 1, window kept.
    QVERIFY2(shown.text.startsWith("Missing required files:\n"), qPrintable(shown.text));
    auto* progress = w->findChild<ProgressPage*>();
    QCOMPARE(currentPage(w.get()), progress);
    QCOMPARE(progress->statusText(), "Error: " + shown.text);
    QCOMPARE(w->exitCode, 1);
    QVERIFY(!w->isBusy());
    QVERIFY(childByText<QLabel>(w.get(), "Installing..."));
}

void TestSetupWindow::endingChecks_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("update without an installation")
        << true << false << "" << kRequired
        << QStringList {"No existing Nestrel installation found."};
    QTest::newRow("update of a folder without the program")
        << true << false << "<root>/srv/Nestrel" << kRequired
        << QStringList {"Not a valid Nestrel installation:\n<root>/srv/Nestrel/"};
    QTest::newRow("update with a relative path")
        << true << false << "Nestrel" << kRequired
        << QStringList {"Installation path must be absolute:\nNestrel/"};
    QTest::newRow("update short of space")
        << true << false << "<root>/opt/Nestrel" << kRequired - 1
        << QStringList {"Insufficient disk space. At least 200 MB is required."};
    QTest::newRow("silent with a relative path")
        << false << true << "Nestrel" << kRequired << QStringList {};
    QTest::newRow("silent short of space")
        << false << true << "" << kRequired - 1 << QStringList {};
    QTest::newRow("silent under the temp folder")
        << false << true << "<root>/run/x" << kRequired << QStringList {};
}

// Update and silent runs end the process with 1 on a failed check (a shown update after its box).
void TestSetupWindow::endingChecks()
{
    QFETCH(bool, update);
    QFETCH(bool, silent);
    QFETCH(QString, dir);
    QFETCH(qint64, free);
    QFETCH(QStringList, boxes);
    m_free = free;
    QVERIFY(QDir().mkpath(m_root->path() + "/srv/Nestrel"));

    AppContext ctx;
    ctx.updateMode = update;
    ctx.silent = silent;
    ctx.installDir = sub(dir);
    auto w = window(ctx);
    BoxAnswerer answerer;
    const int result = runLoop([&] {
        if (silent)
            w->installSilent();
        else
            w->startUpdate();
    });
    QCOMPARE(result, 1);
    for (QString& text : boxes)
        text = sub(text);
    QCOMPARE(answerer.texts(), boxes);
}

void TestSetupWindow::processPrompt_data()
{
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("ran"); // the run started (and stopped at its missing tool)

    QTest::newRow("install, Cancel: back on the install page")
        << false << false << QList {QMessageBox::Cancel} << kNoExit << false;
    QTest::newRow("install, Retry then Ignore: the run goes on")
        << false << false << QList {QMessageBox::Retry, QMessageBox::Ignore} << kNoExit << true;
    QTest::newRow("update, Cancel: ends with 1")
        << true << false << QList {QMessageBox::Cancel} << 1 << false;
    QTest::newRow("silent: no prompt, ends with 1")
        << false << true << QList<QMessageBox::StandardButton> {} << 1 << false;
}

void TestSetupWindow::processPrompt()
{
    QFETCH(bool, update);
    QFETCH(bool, silent);
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(int, result);
    QFETCH(bool, ran);

    const QString dir = m_root->path() + "/srv/Nestrel/";
    QVERIFY(QDir().mkpath(dir));
    startStubborn(dir + "Nestrel");

    AppContext ctx;
    ctx.updateMode = update;
    ctx.silent = silent;
    ctx.installDir = dir;
    auto w = window(ctx);
    BoxAnswerer boxes;
    boxes.answer(answers);
    const int code = runLoop(
        [&] {
            if (silent)
                w->installSilent();
            else if (update)
                w->startUpdate();
            else
                QTest::mouseClick(
                    childByText<QAbstractButton>(w->findChild<InstallPage*>(), "Install"),
                    Qt::LeftButton);
        },
        60000);
    QCOMPARE(code, result);

    const int prompts = silent ? 0 : answers.size();
    QVERIFY(boxes.boxes().size() >= prompts);
    for (int i = 0; i < prompts; ++i) {
        const BoxAnswerer::Box& box = boxes.boxes().at(i);
        QCOMPARE(box.text,
                 QString("The following processes are still running:\nNestrel\n\n"
                         "Retry stopping them?"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons,
                 update ? QMessageBox::Retry | QMessageBox::Cancel
                        : QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel);
        QCOMPARE(box.defaultButton, QMessageBox::Retry);
    }
    if (ran) {
        QCOMPARE(boxes.boxes().size(), prompts + 1);
        QVERIFY(boxes.boxes().constLast().text.startsWith("Missing required files:"));
        QCOMPARE(currentPage(w.get()), w->findChild<ProgressPage*>());
    } else {
        QCOMPARE(boxes.boxes().size(), prompts);
        QCOMPARE(currentPage(w.get()), w->findChild<InstallPage*>());
        QVERIFY(!w->isBusy());
    }
}

void TestSetupWindow::closeIgnoredWhileBusy()
{
    auto w = window(AppContext());
    w->findChild<InstallPage*>()->setInstallPath(m_root->path() + "/srv");
    BoxAnswerer boxes;
    bool closedWhileBusy = true;
    bool busyAtClose = false;
    runLoop([&] {
        QTest::mouseClick(childByText<QAbstractButton>(w->findChild<InstallPage*>(), "Install"),
                          Qt::LeftButton);
        busyAtClose = w->isBusy();
        closedWhileBusy = w->close();
    });
    QVERIFY(busyAtClose);
    QVERIFY(!closedWhileBusy);
    // A second start while busy changes nothing; after the run's error the close is accepted.
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY(w->isVisible());
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QCOMPARE(w->exitCode, 1);
}

void TestSetupWindow::uninstallRun_data()
{
    QTest::addColumn<bool>("removeSettings");
    QTest::newRow("keep settings") << false;
    QTest::newRow("remove settings") << true;
}

void TestSetupWindow::uninstallRun()
{
    QFETCH(bool, removeSettings);
    const QString dir = m_root->path() + "/opt/Nestrel/";
    QVERIFY(QDir().mkpath(dir + "lib"));
    QVERIFY(makeExecutable(dir + "Nestrel", "#!/bin/sh\n"));
    QVERIFY(makeExecutable(dir + "uninst", "#!/bin/sh\n"));
    QVERIFY(writeFile(dir + "lib/data.bin", "x"));
    const QString settings = m_env->configHome() + "/Maelor/Nestrel.conf";
    const QString data = m_env->dataDir();
    QVERIFY(writeFile(settings, "[general]\n"));
    QVERIFY(writeFile(data + "nestrel.db", "db"));

    AppContext ctx;
    ctx.uninstall = true;
    ctx.installDir = resolveAppDir(true); // as the start-up does
    auto w = window(ctx);
    auto* page = w->findChild<UninstallPage*>();
    QCOMPARE(ctx.installDir, dir);
    if (removeSettings)
        QTest::mouseClick(page->findChild<CustomCheckBox*>(), Qt::LeftButton);
    QCOMPARE(page->isRemoveSettingsChecked(), removeSettings);

    BoxAnswerer boxes;
    auto* progress = w->findChild<ProgressPage*>();
    const int code = runLoop([&] {
        QTest::mouseClick(childByText<QAbstractButton>(page, "Uninstall"), Qt::LeftButton);
    });
    QCOMPARE(code, 0); // finished runs quit
    QVERIFY(boxes.boxes().isEmpty());
    QCOMPARE(w->exitCode, 0);
    QVERIFY(!QFileInfo::exists(dir));
    QCOMPARE(currentPage(w.get()), progress);
    QVERIFY(childByText<QLabel>(w.get(), "Removing Nestrel..."));
    QCOMPARE(progress->progressValue(), removeSettings ? 100 : 95);
    const QString lastRow = progress->rowTexts().constLast();
    QCOMPARE(lastRow.contains("▶"), !removeSettings);
    QCOMPARE(lastRow.contains("✔"), removeSettings);
    QCOMPARE(QFileInfo::exists(settings), !removeSettings);
    QCOMPARE(QFileInfo::exists(data), !removeSettings);
}

// A shown uninstall with "Remove settings" whose data folder cannot go (a file in it is
// immutable): the error page shows the whole message inside the page (wrapped, and scrolled when
// longer than its lines), marks the step that did not complete and keeps every row whole.
void TestSetupWindow::uninstallThatLeavesFilesShowsThemAndWhere()
{
    const QString dir = m_root->path() + "/opt/Nestrel/";
    QVERIFY(makeExecutable(dir + "Nestrel", "#!/bin/sh\n"));
    QVERIFY(makeExecutable(dir + "uninst", "#!/bin/sh\n"));
    const QString data = m_env->dataDir();
    const QString kept = data + "nestrel.db";
    QVERIFY(writeFile(kept, "db"));
    QProcess chattr;
    chattr.start("chattr", {"+i", kept});
    if (!chattr.waitForFinished(5000) || chattr.exitCode() != 0)
        QSKIP("no immutable files here (needs CAP_LINUX_IMMUTABLE)");
    const auto mutableAgain = qScopeGuard([&] { QProcess::execute("chattr", {"-i", kept}); });

    AppContext ctx;
    ctx.uninstall = true;
    ctx.installDir = resolveAppDir(true);
    auto w = window(ctx);
    auto* page = w->findChild<UninstallPage*>();
    QTest::mouseClick(page->findChild<CustomCheckBox*>(), Qt::LeftButton);
    BoxAnswerer boxes;
    auto* progress = w->findChild<ProgressPage*>();
    runLoop([&] {
        QTest::mouseClick(childByText<QAbstractButton>(page, "Uninstall"), Qt::LeftButton);
    });
    QCOMPARE(w->exitCode, 1);
    const QString message
        = "Nestrel was removed, but these files could not be removed:\n" + QDir::cleanPath(data);
    QCOMPARE(boxes.texts(), QStringList {message});
    QCOMPARE(progress->statusText(), "Error: " + message);

    // Every step before the last done; the last, where the run ended, failed.
    const QStringList rows = progress->rowTexts();
    for (int i = 0; i + 1 < rows.size(); ++i)
        QVERIFY2(rows.at(i).contains("✔"), qPrintable(rows.at(i)));
    QVERIFY2(rows.constLast().contains("✖") && rows.constLast().contains("Completing"),
             qPrintable(rows.constLast()));

    // The message whole: no word wider than the page, every line in view (the window grew for
    // them).
    QLabel* header = nullptr;
    for (QLabel* label : progress->findChildren<QLabel*>()) {
        if (QString(label->text()).remove(QChar(0x200b)) == progress->statusText())
            header = label;
    }
    QVERIFY(header);
    QVERIFY2(
        header->minimumSizeHint().width() <= header->width(),
        qPrintable(QString("%1 > %2").arg(header->minimumSizeHint().width()).arg(header->width())));
    QVERIFY(header->width() < progress->width());
    QCOMPARE(header->visibleRegion().boundingRect().height(),
             header->heightForWidth(header->width()));
    // The rows whole, inside the page.
    for (const QLabel* row : progress->findChildren<QLabel*>()) {
        if (row == header)
            continue;
        const QRect inPage(row->mapTo(progress, QPoint()), row->size());
        QVERIFY2(row->height() >= row->sizeHint().height() && progress->rect().contains(inPage),
                 qPrintable(row->text()));
    }
}

void TestSetupWindow::windowAndBoxFitTheScreen_data()
{
    // Offscreen runs have a 1024 x 600 screen at each scale; under X, the display's screens.
    QTest::addColumn<QString>("screenName");
    for (const QScreen* screen : QGuiApplication::screens())
        QTest::newRow(qPrintable(screenName(screen))) << screen->name();
}

std::unique_ptr<MainWindow> TestSetupWindow::uninstallWindowOn(QScreen* screen)
{
    const QString dir = m_root->path() + "/opt/Nestrel/";
    if (!makeExecutable(dir + "Nestrel", "#!/bin/sh\n")
        || !makeExecutable(dir + "uninst", "#!/bin/sh\n"))
        return nullptr;
    AppContext ctx;
    ctx.uninstall = true;
    ctx.installDir = resolveAppDir(true);
    auto w = std::make_unique<MainWindow>(ctx);
    w->init();
    w->setScreen(screen);
    w->move(screen->availableGeometry().topLeft() + QPoint(40, 60));
    w->show();
    return w;
}

// On a small screen at every scale the window lies within the free area, its footer and its page's
// button in reach; an uninstall that leaves 45 files (long paths, one with a 200-character name)
// shows the whole list in the page, which scrolls to its end, and a box that names a few and the
// count, all on the screen.
void TestSetupWindow::windowAndBoxFitTheScreen()
{
    QFETCH(QString, screenName);
    QScreen* screen = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == screenName)
            screen = s;
    QVERIFY(screen);
    const QRect area = screen->availableGeometry();
    const auto where = [&](const QRect& r) {
        QString text;
        QDebug(&text) << r << "in" << area;
        return text;
    };

    const QString home = "/home/someone-who-once-ran-it-as-root";
    QStringList left;
    for (int i = 1; i < 45; ++i)
        left << QString("%1/.local/share/Maelor/Nestrel/cache/images/thumbnail-%2-of-an-image-"
                        "copied-long-ago.png")
                    .arg(home)
                    .arg(i, 2, 10, QChar('0'));
    const QString longName = QString(200, 'n');
    left.insert(20, home + "/.config/Maelor/" + longName + "/state.ini");
    const QString message
        = "Nestrel was removed, but these files could not be removed:\n" + left.join('\n');
    ScriptedRun run(message);

    auto w = uninstallWindowOn(screen);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* footer = childByText<QLabel>(w.get(), "Version 2.1.0");
    QVERIFY(footer);
    auto* button = childByText<QAbstractButton>(w->findChild<UninstallPage*>(), "Uninstall");
    QVERIFY(button);
    QVERIFY2(waitUntil([&] { return area.contains(w->frameGeometry()); }),
             qPrintable(where(w->frameGeometry())));
    // The page scrolls, with the frame above it.
    QScrollArea* scroll = nullptr;
    for (QScrollArea* candidate : w->findChildren<QScrollArea*>())
        if (candidate->isAncestorOf(button))
            scroll = candidate;
    QVERIFY(scroll);
    // In view: inside the visible part of the scrolled page, and the footer inside the window.
    const auto inView = [&](const QWidget* widget) {
        const QRect r(widget->mapTo(scroll->viewport(), QPoint()), widget->size());
        return scroll->viewport()->rect().contains(r);
    };
    const auto footerInWindow = [&] {
        return w->rect().contains(QRect(footer->mapTo(w.get(), QPoint()), footer->size()));
    };
    QVERIFY(footerInWindow());
    QVERIFY2(waitUntil([&] { return inView(button); }),
             qPrintable(QString("button at %1 of %2")
                            .arg(button->mapTo(scroll->viewport(), QPoint()).y())
                            .arg(scroll->viewport()->height())));

    screenshot(w.get(), "fit-uninstall");

    BoxAnswerer boxes;
    boxes.beforeAnswer([](QMessageBox* box) { screenshot(box, "fit-box"); });
    runLoop([&] { QTest::mouseClick(button, Qt::LeftButton); });
    QCOMPARE(w->exitCode, 1);

    // The box: on the screen with its button; it says what happened, names a few files and the
    // count.
    QCOMPARE(boxes.boxes().size(), 1);
    const BoxAnswerer::Box box = boxes.boxes().constFirst();
    QVERIFY2(area.contains(box.frame), qPrintable(where(box.frame)));
    QVERIFY2(box.frame.contains(box.buttonsRect), qPrintable(where(box.buttonsRect)));
    const QStringList boxLines = QString(box.text).remove(QChar(0x200b)).split('\n');
    QCOMPARE(boxLines.constFirst(),
             QString("Nestrel was removed, but these files could not be removed:"));
    QVERIFY2(boxLines.contains("and 42 more (45 in all)"), qPrintable(box.text));
    QCOMPARE(boxLines.filter(QRegularExpression("^/home/")).size(), 3);
    QVERIFY(!boxLines.contains(left.constLast()));

    // The window still within the free area; the page holds the whole list and scrolls to its end.
    QVERIFY2(waitUntil([&] { return area.contains(w->frameGeometry()); }),
             qPrintable(where(w->frameGeometry())));
    QVERIFY(footerInWindow());
    auto* progress = w->findChild<ProgressPage*>();
    QCOMPARE(progress->statusText(), "Error: " + message);
    QLabel* header = nullptr;
    for (QLabel* label : progress->findChildren<QLabel*>())
        if (QString(label->text()).remove(QChar(0x200b)) == progress->statusText())
            header = label;
    QVERIFY(header);
    // No line wider than the page: the 200-character name wraps, whole, in the width in view.
    const QRect headerInView(header->mapTo(scroll->viewport(), QPoint()), header->size());
    QVERIFY2(header->minimumSizeHint().width() <= header->width() && headerInView.left() >= 0
                 && headerInView.right() < scroll->viewport()->width(),
             qPrintable(QString("%1 wide at %2 (at least %3) in %4")
                            .arg(header->width())
                            .arg(headerInView.left())
                            .arg(header->minimumSizeHint().width())
                            .arg(scroll->viewport()->width())));
    QVERIFY(header->height() >= header->heightForWidth(header->width()));
    screenshot(w.get(), "fit-error");
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    screenshot(w.get(), "fit-error-end");
    const int headerBottom = header->mapTo(scroll->viewport(), QPoint(0, header->height())).y();
    QVERIFY2(headerBottom <= scroll->viewport()->height(),
             qPrintable(QString("the message ends at %1 of %2")
                            .arg(headerBottom)
                            .arg(scroll->viewport()->height())));
}

// Once placed within the free area, the window stays where the user moves it, partly off the
// screen too.
void TestSetupWindow::placeChosenByTheUserStays()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    auto w = uninstallWindowOn(screen);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QRect area = screen->availableGeometry();
    QVERIFY(waitUntil([&] { return area.contains(w->frameGeometry()); }));
    const QPoint chosen = area.bottomRight() - QPoint(100, 100);
    w->move(chosen);
    QVERIFY(waitUntil([&] { return w->pos() == chosen; }));
    // Whatever else comes by: a look at the screen and its free area again.
    w->fitToScreen();
    QCOMPARE(w->pos(), chosen);
}

// After a shown install Nestrel is started as the desktop user, who may hold that start up or
// stop it: the window goes on meanwhile, and reports the start that never came.
void TestSetupWindow::startAfterInstallNeverBlocksTheWindow()
{
    constexpr uint kDesktopUser = 65534;
    QVERIFY2(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/Nestrel.7z"),
             "the payload is built beside the test");
    QVERIFY(QDir().mkpath(m_root->path() + "/usr/bin"));
    QVERIFY(QFile::link("/usr/bin/7zz", m_root->path() + "/usr/bin/7zz"));
    // The user can reach the installed program.
    for (const QString& folder : {m_env->root(), m_root->path()})
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    qputenv("PKEXEC_UID", QByteArray::number(kDesktopUser));
    const auto leave = qScopeGuard([] { qunsetenv("PKEXEC_UID"); });

    // From the run's last step to the test's end the program is held: the user's child cannot
    // start it.
    const QString program = m_root->path() + "/opt/Nestrel/Nestrel";
    std::unique_ptr<FileLease> lease;
    bool leaseHeld = false;
    WorkerHook hook([&](SetupWorker* worker) {
        connect(worker, &SetupWorker::progressStep, this, [&](int step) {
            if (step != 4)
                return;
            lease = std::make_unique<FileLease>(program);
            leaseHeld = lease->isHeld();
        });
    });
    // Meanwhile the desktop user stops that child. A nested wait on it would still run this
    // timer: the depth of the running event loops tells one apart.
    bool sawPendingStart = false;
    int loopsWhilePending = 0;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        const QList<pid_t> pending = childrenRunningAs(kDesktopUser, true);
        if (!lease || pending.isEmpty())
            return;
        sawPendingStart = true;
        loopsWhilePending = QThread::currentThread()->loopLevel();
        for (pid_t pid : pending)
            ::kill(pid, SIGSTOP);
        user.stop();
    });
    user.start(10);

    auto w = window(AppContext());
    w->findChild<InstallPage*>()->setInstallPath(m_root->path() + "/opt");
    BoxAnswerer boxes;
    QTimer::singleShot(0, this, [&] {
        QTest::mouseClick(childByText<QAbstractButton>(w->findChild<InstallPage*>(), "Install"),
                          Qt::LeftButton);
    });
    QTimer::singleShot(120000, this, [] { QCoreApplication::exit(kTimedOut); });
    const int code = QCoreApplication::exec();
    QVERIFY2(leaseHeld, "the installed program could not be held");
    QVERIFY2(sawPendingStart, "the window waited on the user's child");
    // Only the application's own loop: the GUI thread is not inside a wait on the child.
    QVERIFY2(loopsWhilePending == 1, "the window waits on the user's child in a nested loop");
    QCOMPARE(code, 0);
    QCOMPARE(boxes.texts(),
             QStringList {"Installation completed successfully, but Nestrel could not be started "
                          "automatically.\n\nPlease launch Nestrel manually from the applications "
                          "menu or installation directory."});
    QCOMPARE(w->exitCode, 0);
    QVERIFY(childrenRunningAs(kDesktopUser).isEmpty());
}

int main(int argc, char* argv[])
{
    // Offscreen: a 1024 x 600 screen (the first) and one at scale 1.5 and 2 beside it, each given
    // in logical pixels.
    QTemporaryFile screens(QDir::temp().filePath("tst_setupwindow-screens-XXXXXX.json"));
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.open()) {
        screens.write(R"({"screens": [
            {"name": "s1", "x": 0, "y": 0, "width": 1024, "height": 600, "dpr": 1},
            {"name": "s1.5", "x": 1024, "y": 0, "width": 683, "height": 400, "dpr": 1.5},
            {"name": "s2", "x": 1707, "y": 0, "width": 512, "height": 300, "dpr": 2}]})");
        screens.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    }
    QApplication app(argc, argv);
    TestSetupWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_setupwindow.moc"
