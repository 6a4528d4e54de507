/*
 * Builds the installer window and runs its install, update and uninstall flows. The window is a
 * scrolling column (logo, title, subtitle, page stack) above a fixed separator and footer. Every
 * run passes through startInstall or uninstallHelper: they resolve and check the target folder,
 * stop running processes, set busy and start one SetupWorker whose signals drive the progress page
 * and the handlers that end the event loop. busy blocks a second run and window closing.
 * fitToScreen runs again on show, move, screen or free-area changes and X property notifications,
 * so the window keeps fitting the screen's free area.
 */
#include "mainwindow.h"

#include "footerwidget.h"
#include "installpage.h"
#include "messagetext.h"
#include "progresspage.h"
#include "setupconstants.h"
#include "setupstyle.h"
#include "setupworker.h"
#include "uninstallpage.h"
#include "utilities.h"

#include "common/logger.h"
#include "common/winadminaccess.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPromise>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <unistd.h>
#include <xcb/xcb.h>

#define WINDOW_LOG qDebug() << "[MainWindow]"
// Warnings carry an "[error]" tag and the location macro's text ahead of the message.
#define WINDOW_WARN qWarning() << "[error]" << NESTREL_LOC

using namespace SetupStyle;

namespace {

// The two executable names that stopNestrelProcesses is asked to stop on every attempt, including
// each retry.
QStringList targetProcesses()
{
    return {Setup::kMainExe, Setup::kHelperExe};
}

// Write and search permission are both needed to create entries in the folder; access() checks the
// real user and returns non-zero for a missing folder too, so a missing folder counts as not
// writable.
bool isWritableFolder(const QString& folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// An invalid volume yields -1, which is below any required space, so the free-space check in
// startInstall fails rather than passing on an unknown answer.
qint64 availableBytes(const QString& folder)
{
    const QStorageInfo volume(folder);
    return volume.isValid() ? volume.bytesAvailable() : -1;
}

// Starts program as the desktop user from a pool thread: that user may hold the start up for a
// few seconds (runWithUser's bound), which the GUI thread never waits out.
QFuture<bool> startAsDesktopUser(const QString& program, const QStringList& args)
{
    // The promise is shared so the pool task keeps it alive after this returns; start() marks the
    // future running before the task is queued.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> started = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, program, args] {
        // The result is added before finish() so a continuation attached with then() receives the
        // bool.
        promise->addResult(runWithUser(program, args));
        promise->finish();
    });
    return started;
}

// The window's usual size, and the least it takes where the screen has room.
constexpr QSize kWindowSize(400, 460);

// A page stack as large as the page it shows: a higher page elsewhere in the stack never makes the
// window grow or scroll.
class PageStack : public QStackedWidget
{
public:
    using QStackedWidget::QStackedWidget;

    // QStackedWidget alone reports the largest of all its pages; these overrides report only the
    // current one.
    QSize sizeHint() const override
    {
        return currentWidget() ? currentWidget()->sizeHint() : QStackedWidget::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        return currentWidget() ? currentWidget()->minimumSizeHint()
                               : QStackedWidget::minimumSizeHint();
    }
    // Forwarding height-for-width lets fitToScreen ask content how tall the current page is at the
    // chosen width, for example when its text wraps; -1 means no such answer.
    bool hasHeightForWidth() const override
    {
        return currentWidget() && currentWidget()->hasHeightForWidth();
    }
    int heightForWidth(int width) const override
    {
        return hasHeightForWidth() ? currentWidget()->heightForWidth(width) : -1;
    }
};

// A gap of fixed height and preferred width; its height is set by updateDpr, so it is zero-sized
// until then.
QWidget* spacer(QWidget* parent)
{
    auto* gap = new QWidget(parent);
    gap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return gap;
}

} // namespace

// No widget is built here: init must run before the window is shown or any flow starts, because
// updateTheme, fitToScreen and the flows use widget pointers that stay null until then. The
// free-space check defaults to availableBytes until setFreeSpaceQuery replaces it.
MainWindow::MainWindow(const AppContext& context, QWidget* parent)
    : QWidget(parent)
    , ctx(context)
    , freeSpaceQuery(availableBytes)
{
    WINDOW_LOG << static_cast<void*>(this);
}

MainWindow::~MainWindow()
{
    WINDOW_LOG << "~" << static_cast<void*>(this);
}

// Builds every widget, connects the pages and picks the first page; it always returns true.
bool MainWindow::init()
{
    WINDOW_LOG << "init: uninstall=" << ctx.uninstall << "updateMode=" << ctx.updateMode
               << "silent=" << ctx.silent << "installDir=" << ctx.installDir;
    setWindowTitle(Setup::kProductName);
    // A title bar with a close button only; on X11 the window manager keeps its own default
    // buttons unless the hints are marked as customised.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);

    // Everything above the separator scrolls when the screen's free area is too small for it.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // A resizable scroll widget keeps content as wide as the viewport, and a viewport without its
    // own fill lets the window's white background show through.
    scrollArea = new QScrollArea(this);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->viewport()->setAutoFillBackground(false);
    // content has no parent until setWidget hands it to the scroll area below.
    content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(0);
    logoLabel = new QLabel(content);
    logoLabel->setAlignment(Qt::AlignCenter);
    contentLayout->addWidget(logoLabel);
    logoSpacer = spacer(content);
    contentLayout->addWidget(logoSpacer);
    titleLabel = new QLabel(Setup::kProductName, content);
    titleLabel->setAlignment(Qt::AlignCenter);
    contentLayout->addWidget(titleLabel);
    titleSpacer = spacer(content);
    contentLayout->addWidget(titleSpacer);
    // The subtitle is replaced with a progress text once a run starts.
    subtitleLabel = new QLabel(
        ctx.uninstall ? QString(Setup::kUninstallSubtitle) : QString(Setup::kProductName), content);
    subtitleLabel->setAlignment(Qt::AlignCenter);
    contentLayout->addWidget(subtitleLabel);
    subtitleSpacer = spacer(content);
    contentLayout->addWidget(subtitleSpacer);

    pageStack = new PageStack(content);
    installPage = new InstallPage(pageStack);
    pageStack->addWidget(installPage);
    progressPage = new ProgressPage(pageStack);
    if (ctx.uninstall)
        progressPage->setUninstallMode(true);
    pageStack->addWidget(progressPage);
    uninstallPage = new UninstallPage(pageStack);
    pageStack->addWidget(uninstallPage);
    contentLayout->addWidget(pageStack);

    installPage->setInstallPath(ctx.installDir);
    uninstallPage->setInstallPath(ctx.installDir);
    // The chosen path is stored first; startInstall trims, normalizes and rewrites ctx.installDir
    // again.
    connect(installPage, &InstallPage::sigInstallClicked, this, [this](const QString& path) {
        ctx.installDir = path;
        startInstall(path, true);
    });
    connect(uninstallPage, &UninstallPage::uninstallClicked, this, &MainWindow::startUninstall);

    pageSpacer = spacer(content);
    contentLayout->addWidget(pageSpacer);
    scrollArea->setWidget(content);
    layout->addWidget(scrollArea);
    // Connected only after all three pages are in: adding the first page makes it current and
    // emits currentChanged, and showCurrentPage would then reach fitToScreen, which reads
    // separator and footer before they exist.
    connect(pageStack, &QStackedWidget::currentChanged, this, &MainWindow::showCurrentPage);
    separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setAutoFillBackground(true);
    // A fixed 1 px height is what fitToScreen adds for the separator through minimumHeight.
    separator->setFixedHeight(1);
    layout->addWidget(separator);
    separatorSpacer = spacer(this);
    layout->addWidget(separatorSpacer);

    footer = new FooterWidget(this);
    footer->setAutoFillBackground(true);
    auto* footerLayout = new QHBoxLayout(footer);
    versionLabel = new QLabel(QStringLiteral("Version ") + Setup::kVersion, footer);
    footerLayout->addWidget(versionLabel);
    footerLayout->addStretch();
    linkLabel = new QLabel(footer);
    linkLabel->setTextFormat(Qt::RichText);
    linkLabel->setText(
        QStringLiteral("<a href='%1' style='color: #2563EB; text-decoration: none;'>%1</a>")
            .arg(Setup::kWebsite));
    // The browser runs as the desktop user, never as root.
    linkLabel->setOpenExternalLinks(false);
    // openLink receives the href and decides how the browser is started.
    connect(linkLabel, &QLabel::linkActivated, this, &MainWindow::openLink);
    footerLayout->addWidget(linkLabel);
    layout->addWidget(footer);

    // Sets fonts and spacer heights and then sizes the window; before it is shown fitToScreen sets
    // the size but does not place it.
    updateDpr();
    updateTheme();

    // Only the uninstall branch switches pages, so only it emits currentChanged here; the install
    // page is already current as the first page added.
    if (ctx.uninstall) {
        setWindowIcon(QIcon(QStringLiteral(":/uninstall.png")));
        pageStack->setCurrentWidget(uninstallPage);
    } else {
        setWindowIcon(QIcon(QStringLiteral(":/install.png")));
        pageStack->setCurrentWidget(installPage);
    }
    return true;
}

void MainWindow::updateDpr()
{
    // Only the logo depends on the ratio; the margins, spacer heights, fonts and footer size are
    // fixed values.
    const qreal dpr = devicePixelRatioF();
    WINDOW_LOG << "updateDpr: dpr=" << dpr;
    content->layout()->setContentsMargins(0, 32, 0, 0);

    // side is in device pixels and the pixmap is then marked with the ratio, so the logo always
    // shows at 100 logical pixels: at a ratio of 1.5 a 150×150 pixmap is drawn as 100×100; a ratio
    // of 1.25 gives 125.
    const int side = int(dpr * 100);
    QPixmap logo = QPixmap(QStringLiteral(":/logo.png"))
                       .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(dpr);
    logoLabel->setPixmap(logo);

    logoSpacer->setFixedHeight(2);
    titleSpacer->setFixedHeight(4);
    subtitleSpacer->setFixedHeight(24);
    pageSpacer->setFixedHeight(0);
    separatorSpacer->setFixedHeight(0);

    applyFont(titleLabel, 22, 700);
    applyFont(subtitleLabel, 9.5);
    footer->setFixedHeight(50);
    footer->layout()->setContentsMargins(30, 0, 30, 0);
    applyFont(versionLabel, 9);
    applyFont(linkLabel, 9, 500);
    // Heights changed above, so the window is sized again to match.
    fitToScreen();
}

void MainWindow::fitToScreen()
{
    // Without a screen there is no free area to fit, so nothing changes.
    QScreen* shown = screen();
    if (!shown)
        return;
    // Called on every fit so the free-area watch follows whichever screen the window is on now.
    watchScreen(shown);
    const QRect area = shown->availableGeometry();
    // The window manager's frame counts once it has framed the window.
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    // Before the window manager frames the window, frameGeometry equals geometry, so frame is 0×0
    // and room is the whole free area.
    const QSize frame(outer.width() - inner.width(), outer.height() - inner.height());
    const QSize room = area.size() - frame;

    // Worked numbers with updateDpr's values: below is 1 + 0 + 50 = 51; a content height of 500
    // gives height max(460, 551) = 551; on a free area 500 high a scroll bar width is added to the
    // 400 width and the window becomes 400 plus the bar wide, 500 high.
    const int width = qMin(kWindowSize.width(), room.width());
    const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                           : content->minimumSizeHint().height();
    const int below
        = separator->minimumHeight() + separatorSpacer->minimumHeight() + footer->minimumHeight();
    const int height = qMax(kWindowSize.height(), contentHeight + below);
    // What scrolls keeps its width beside the scroll bar.
    const int bar
        = height > room.height() ? scrollArea->verticalScrollBar()->sizeHint().width() : 0;
    const QSize wanted(qMin(width + bar, room.width()), qMin(height, room.height()));
    // Compared first so the many repeated calls from move and property events leave an unchanged
    // window alone instead of resizing it again.
    if (size() != wanted || minimumSize() != wanted || maximumSize() != wanted)
        setFixedSize(wanted);

    // Placed once the window manager has framed it, and again after it changed its size: a place
    // the user chose later stays.
    if (!isVisible() || !testAttribute(Qt::WA_WState_Created)
        || (!frame.isEmpty() && placedSize == size()))
        return;
    if (!frame.isEmpty())
        placedSize = size();
    const QRect framed = frameGeometry();
    // A window already wholly inside the free area is never moved.
    if (area.contains(framed))
        return;
    // Each side is clamped so the framed window ends inside the area; qMax pins it to the left or
    // top edge when it is wider or higher than the area. Example: area 0 to 1919 wide, frame 420
    // wide at left 1700 gives left 1920 - 420 = 1500.
    const QPoint inside(
        qBound(area.left(), framed.left(), qMax(area.left(), area.right() + 1 - framed.width())),
        qBound(area.top(), framed.top(), qMax(area.top(), area.bottom() + 1 - framed.height())));
    WINDOW_LOG << "fitToScreen:" << framed << "into" << area;
    // For a top-level window move() takes the frame's position, matching the framed coordinates
    // computed above.
    move(inside);
}

void MainWindow::watchScreen(QScreen* shown)
{
    // Keeps a single connection: the old screen's signal is cut before the new one is watched;
    // disconnecting the empty first connection is harmless.
    if (shown == watchedScreen)
        return;
    watchedScreen = shown;
    disconnect(freeAreaWatch);
    freeAreaWatch
        = connect(shown, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen);
}

void MainWindow::showCurrentPage()
{
    // The stack's hints now come from the new current page, and the layout must be told before
    // fitToScreen measures content.
    pageStack->updateGeometry();
    fitToScreen();
    scrollToPage();
}

void MainWindow::scrollToPage()
{
    // Once the layout has taken the new page or size in.
    QTimer::singleShot(0, this, [this] {
        QWidget* page = pageStack->currentWidget();
        if (!page)
            return;
        // A page higher than the view shows its top; Qt would centre it.
        const int top = page->mapTo(content, QPoint()).y();
        // A page at least as high as the viewport is scrolled to its top; a shorter one is only
        // brought into view with no margins.
        if (page->height() >= scrollArea->viewport()->height())
            scrollArea->verticalScrollBar()->setValue(top);
        else
            scrollArea->ensureWidgetVisible(page, 0, 0);
    });
}

void MainWindow::updateTheme()
{
    // The window manager draws the frame: there are no caption colours to set.
    WINDOW_LOG << "updateTheme: hwnd=" << internalWinId();
    applyColor(this, QPalette::Window, Qt::white);
    applyColor(this, QPalette::WindowText, kText);
    applyColor(titleLabel, QPalette::Window, Qt::white);
    applyColor(titleLabel, QPalette::WindowText, kText);
    applyColor(subtitleLabel, QPalette::WindowText, kSecondaryText);
    installPage->applyTheme();
    progressPage->applyTheme();
    uninstallPage->applyTheme();
    applyColor(separator, QPalette::Window, QColor(236, 239, 241));
    applyColor(separator, QPalette::WindowText, QColor(236, 239, 241));
    applyColor(versionLabel, QPalette::WindowText, QColor(128, 134, 139));
    applyColor(linkLabel, QPalette::Link, QColor(37, 99, 235));
    applyColor(linkLabel, QPalette::LinkVisited, QColor(37, 99, 235));
}

void MainWindow::showEvent(QShowEvent* event)
{
    WINDOW_LOG << "showEvent";
    QWidget::showEvent(event);
    updateTheme();
    // windowHandle exists once shown; the connection is made only on the first show so the window
    // refits when it moves to another screen.
    if (!screenWatch)
        screenWatch
            = connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::fitToScreen);
    // First sizing, placement and scroll of the page once the window is actually shown.
    showCurrentPage();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    // Each move refits; the placed-size guard in fitToScreen keeps this from fighting a place the
    // user chose.
    QWidget::moveEvent(event);
    // The window manager has placed the window: it may reach past the free area.
    fitToScreen();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size changes the viewport, so the page's scroll position is chosen again.
    scrollToPage();
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // The window manager tells the size of its frame in a property of the window, and Qt sends no
    // event for it.
    if (eventType == "xcb_generic_event_t"
        && (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f)
            == XCB_PROPERTY_NOTIFY)
        QTimer::singleShot(0, this, &MainWindow::fitToScreen);
    return QWidget::nativeEvent(eventType, message, result);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // While a worker runs every close request is refused; busy is cleared by the worker's finish
    // or error handlers.
    if (busy) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void MainWindow::openLink(const QString& url)
{
    const QUrl target(url);
    // Only web links are opened; any other scheme is dropped without notice.
    if (target.scheme() != QLatin1String("https") && target.scheme() != QLatin1String("http"))
        return;
    // Running as root the browser is started as the desktop user on a pool thread, and its result
    // is not awaited.
    if (::geteuid() == 0)
        startAsDesktopUser(QStringLiteral("xdg-open"), {target.toString()});
    else
        QDesktopServices::openUrl(target);
}

void MainWindow::installSilent()
{
    WINDOW_LOG << "installSilent: target=" << ctx.installDir;
    // Prompts are off, so any failed check or still-running process exits with code 1.
    startInstall(ctx.installDir, false);
}

void MainWindow::uninstallSilent()
{
    WINDOW_LOG << "uninstallSilent";
    // Silent uninstall never clears settings and never prompts.
    uninstallHelper(false, false);
}

void MainWindow::startUpdate()
{
    pageStack->setCurrentWidget(progressPage);
    // Deferred so the progress page is shown and laid out before the checks and process stopping
    // run.
    QTimer::singleShot(0, this, [this] { startInstall(ctx.installDir, true); });
}

void MainWindow::fail(const QString& logText, const QString& message)
{
    // The log tag is always "startInstall", uninstall flows never call this.
    WINDOW_WARN << "startInstall" << logText;
    // Silent runs show nothing and exit with 1; a shown update shows the box and then exits with
    // 1; only a shown install keeps running.
    if (!ctx.silent) {
        MessageText::showBox(this, QMessageBox::Critical, message);
        // A shown install stays: the user may pick another folder.
        if (!ctx.updateMode)
            return;
    }
    QCoreApplication::exit(1);
}

void MainWindow::startInstall(const QString& path, bool allowPrompt)
{
    if (busy) {
        WINDOW_WARN << "startInstall: already running, ignored";
        return;
    }
    WINDOW_LOG << "startInstall: target=" << path << allowPrompt;
    // A blank or whitespace-only path keeps the current folder; when none is set, the installed
    // one is searched, then the fallback, except in update mode, which fails instead.
    if (!path.trimmed().isEmpty())
        ctx.installDir = path.trimmed();
    if (ctx.installDir.isEmpty())
        ctx.installDir = findInstalledDir();
    if (ctx.installDir.isEmpty()) {
        if (ctx.updateMode) {
            fail(QStringLiteral("update: install dir not found, aborting"),
                 tr("No existing %1 installation found.").arg(Setup::kProductName));
            return;
        }
        ctx.installDir = fallbackInstallDir();
        WINDOW_LOG << "using fallback dir" << ctx.installDir;
    }
    ctx.installDir = normalizeDir(ctx.installDir);

    if (QDir::isRelativePath(ctx.installDir)) {
        fail(QStringLiteral("path must be absolute: %1").arg(ctx.installDir),
             tr("Installation path must be absolute:\n") + ctx.installDir);
        return;
    }
    // The folder above "Nestrel", there or not.
    const QFileInfo given(QDir::cleanPath(ctx.installDir));
    // A path whose last part is the install folder name, in any case, gives its parent; any other
    // path is itself the parent, so /opt and /opt/<that name> end at the same folder.
    const QString parent
        = given.fileName().compare(Setup::kInstallFolderName, Qt::CaseInsensitive) == 0
        ? given.absolutePath()
        : given.absoluteFilePath();
    const QFileInfo parentInfo(parent);
    // isDir follows links, so a link to a missing folder fails here and its target is shown.
    if (!parentInfo.isDir()) {
        // A link that leads nowhere is named as what is missing.
        const QString link = parentInfo.isSymLink()
            ? tr("\n(a link to %1)").arg(parentInfo.symLinkTarget())
            : QString();
        fail(QStringLiteral("parent dir not found: %1").arg(parent) + link,
             tr("Parent directory does not exist:\n") + parent + link);
        return;
    }
    // The installation folder is always a folder named "Nestrel" inside the parent, on its
    // real path: root never works through a link that someone may point elsewhere later.
    ctx.installDir = normalizeDir(QDir(realFolderPath(parent)).filePath(Setup::kInstallFolderName));
    // Neither the installer's own temp folder nor the system's shared ones.
    for (const QString& temp : {tempRoot(), setupWorkDir(), sysPath(QStringLiteral("/tmp/")),
                                sysPath(QStringLiteral("/var/tmp/"))}) {
        // A plain case-insensitive prefix test on the path string.
        if (ctx.installDir.startsWith(temp, Qt::CaseInsensitive)) {
            fail(QStringLiteral("temp dir rejected: %1").arg(ctx.installDir),
                 tr("Installing to temporary directory is not allowed:\n") + ctx.installDir);
            return;
        }
    }
    // Whoever else may write the folder or one above it could plant links while root unpacks.
    const QString othersControl = folderOthersControl(ctx.installDir);
    if (!othersControl.isEmpty()) {
        fail(QStringLiteral("not controlled by root alone: %1").arg(othersControl),
             tr("Users other than root can change this folder, so %1 cannot be installed in "
                "it:\n")
                     .arg(Setup::kProductName)
                 + othersControl);
        return;
    }
    // A folder that does not exist yet is tested through the parent where it will be created.
    const QString tested = QFileInfo::exists(ctx.installDir) ? ctx.installDir : parent;
    if (!isWritableFolder(tested)) {
        fail(QStringLiteral("not writable: %1").arg(tested),
             tr("Installation directory is not writable:\n") + tested);
        return;
    }
    // The query is asked about the parent, which exists; the message shows the required space in
    // whole MB by integer division.
    const qint64 available = freeSpaceQuery(parent);
    if (available < Setup::kRequiredSpace) {
        fail(QStringLiteral("insufficient disk space: %1").arg(available),
             tr("Insufficient disk space. At least %1 MB is required.")
                 .arg(Setup::kRequiredSpace / 1048576));
        return;
    }
    // An update also needs an existing installation, and that folder itself must be writable.
    if (ctx.updateMode) {
        if (!hasMainExe(ctx.installDir)) {
            fail(QStringLiteral("update: %1 not found in ").arg(Setup::kMainExe) + ctx.installDir,
                 tr("Not a valid %1 installation:\n").arg(Setup::kProductName) + ctx.installDir);
            return;
        }
        if (!isWritableFolder(ctx.installDir)) {
            fail(QStringLiteral("update: target not writable ") + ctx.installDir,
                 tr("Installation directory is not writable:\n") + ctx.installDir);
            return;
        }
    }

    pageStack->setCurrentWidget(progressPage);
    // A refusal goes back to the install page; without prompts, or in update mode, the run ends
    // with code 1, otherwise the user may try again.
    if (!stopRunningProcesses(allowPrompt)) {
        pageStack->setCurrentWidget(installPage);
        if (!allowPrompt || ctx.updateMode)
            QCoreApplication::exit(1);
        return;
    }
    subtitleLabel->setText(Setup::kInstalling + QStringLiteral("..."));
    // busy is set before the worker exists so a second click or a close request is refused from
    // here on.
    busy = true;
    auto* worker = new SetupWorker(ctx.installDir, ctx.updateMode, false);
    worker->setAllowPrompt(allowPrompt);
    wireWorker(worker);
    connect(worker, &SetupWorker::workFinished, this, &MainWindow::onInstallFinished);
    // The work is queued through the worker's own context rather than called now, so this method
    // returns first.
    QTimer::singleShot(0, worker, &SetupWorker::doWork);
}

bool MainWindow::stopRunningProcesses(bool allowPrompt)
{
    // Returns true once no process remains; without prompts any survivor makes it return false.
    QStringList remaining = stopNestrelProcesses(ctx.installDir, targetProcesses());
    while (!remaining.isEmpty()) {
        const QString names = remaining.join(QStringLiteral(", "));
        WINDOW_LOG << QStringLiteral("%1 processes still running:").arg(Setup::kProductName)
                   << names;
        if (!allowPrompt)
            return false;
        // An update has nothing to go on with while the old program runs.
        const QMessageBox::StandardButtons buttons = ctx.updateMode
            ? (QMessageBox::Retry | QMessageBox::Cancel)
            : (QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel);
        const int answer
            = MessageText::showBox(this, QMessageBox::Warning,
                                   tr("The following processes are still running:\n") + names
                                       + tr("\n\nRetry stopping them?"),
                                   MessageText::Where::Log, buttons, QMessageBox::Retry);
        // Retry asks again to stop them; Ignore goes on with them running; Cancel or any other
        // answer stops the run.
        if (answer == QMessageBox::Retry)
            remaining = stopNestrelProcesses(ctx.installDir, targetProcesses());
        else
            return answer == QMessageBox::Ignore;
    }
    return true;
}

void MainWindow::wireWorker(SetupWorker* worker)
{
    // The worker has no parent: it deletes itself after either its finish or its error signal.
    connect(worker, &SetupWorker::workFinished, worker, &QObject::deleteLater);
    connect(worker, &SetupWorker::sigError, worker, &QObject::deleteLater);
    connect(worker, &SetupWorker::progressStep, progressPage, &ProgressPage::setStep);
    connect(worker, &SetupWorker::progressText, progressPage, &ProgressPage::setStatusText);
    connect(worker, &SetupWorker::sigError, this, &MainWindow::onInstallError);
    connect(worker, &SetupWorker::sigRequestRetryOrAbort, this, &MainWindow::onRequestRetryOrAbort);
}

void MainWindow::onRequestRetryOrAbort(QString msg, bool& outRetry)
{
    WINDOW_LOG << "onRequestRetryOrAbort: prompt=" << msg;
    // Retry is the default button; outRetry is true only for Retry, and any other answer leaves it
    // false.
    const int answer
        = MessageText::showBox(this, QMessageBox::Warning, msg, MessageText::Where::Log,
                               QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
    outRetry = answer == QMessageBox::Retry;
}

void MainWindow::onInstallError(const QString& message)
{
    // busy is cleared so the user may close the window; exitCode 1 is what main returns
    // afterwards.
    busy = false;
    exitCode = 1;
    WINDOW_LOG << "onInstallError:" << message;
    progressPage->setFailed(tr("Error: ") + message);
    if (ctx.silent) {
        QCoreApplication::exit(1);
        return;
    }
    // The window grows, as far as the screen allows, to show the message whole; beyond that the
    // page scrolls. The box names a few of a long list: the page and the log have all of it.
    showCurrentPage();
    MessageText::showBox(this, QMessageBox::Critical, message, MessageText::Where::WindowAndLog);
}

void MainWindow::onInstallFinished()
{
    // Runs only while busy, so a finish after an error has already been reported does nothing.
    if (!busy)
        return;
    busy = false;
    const QString launchPath = QDir(ctx.installDir).filePath(Setup::kMainExe);
    WINDOW_LOG << "onInstallFinished: silent=" << ctx.silent << "launchPath=" << launchPath;
    if (ctx.silent) {
        // Silent installs quit at once with code 0 and never start the program.
        QCoreApplication::quit();
        return;
    }
    WINDOW_LOG << "Attempting to launch" << Setup::kProductName << "as standard user...";
    // The launch runs on a pool thread and the continuation runs back on this object's thread, so
    // the window stays responsive until the result arrives.
    startAsDesktopUser(launchPath, {}).then(this, [this](bool started) { onLaunched(started); });
}

void MainWindow::onLaunched(bool started)
{
    if (started) {
        WINDOW_LOG << "Successfully launched" << Setup::kProductName << "as standard user.";
    } else {
        WINDOW_WARN << "Failed to launch" << Setup::kProductName
                    << "as standard user. (This can happen if no desktop user started the "
                       "installer.)";
        MessageText::showBox(this, QMessageBox::Warning,
                             tr("Installation completed successfully, but %1 could not be started "
                                "automatically.\n\nPlease launch %1 manually from the applications "
                                "menu or installation directory.")
                                 .arg(Setup::kProductName));
    }
    // Quits whether or not the program started; a failed start only adds a warning first.
    QCoreApplication::quit();
}

void MainWindow::onUninstallFinished()
{
    // Same guard as for install: a finish after an error is ignored.
    if (!busy)
        return;
    busy = false;
    WINDOW_LOG << "onUninstallFinished: quitting";
    QCoreApplication::quit();
}

void MainWindow::startUninstall()
{
    // The settings choice is read at the moment of the click.
    const bool clear = uninstallPage->isRemoveSettingsChecked();
    WINDOW_LOG << "startUninstall: clear_settings=" << clear;
    uninstallHelper(clear, true);
}

void MainWindow::uninstallHelper(bool clearSettings, bool allowPrompt)
{
    if (busy) {
        WINDOW_WARN << "uninstallHelper: already running, ignored";
        return;
    }
    // The folder is resolved like an install, but the fallback is used without failing, even when
    // nothing is installed there.
    if (ctx.installDir.isEmpty())
        ctx.installDir = findInstalledDir();
    if (ctx.installDir.isEmpty())
        ctx.installDir = fallbackInstallDir();
    ctx.installDir = normalizeDir(ctx.installDir);
    WINDOW_LOG << "uninstallHelper: target=" << ctx.installDir << "clear_settings=" << clearSettings
               << "allow_prompt=" << allowPrompt;
    // Processes are stopped before the page changes, so a refusal with prompts leaves the
    // uninstall page shown; without prompts it exits with 1.
    if (!stopRunningProcesses(allowPrompt)) {
        if (!allowPrompt)
            QCoreApplication::exit(1);
        return;
    }
    pageStack->setCurrentWidget(progressPage);
    subtitleLabel->setText(tr("Removing %1...").arg(Setup::kProductName));
    busy = true;
    // No folder checks here: the worker's safety tests guard every delete.
    auto* worker = new SetupWorker(ctx.installDir, false, true);
    worker->setClearSettings(clearSettings);
    worker->setAllowPrompt(allowPrompt);
    wireWorker(worker);
    connect(worker, &SetupWorker::workFinished, this, &MainWindow::onUninstallFinished);
    QTimer::singleShot(0, worker, &SetupWorker::doWork);
}
