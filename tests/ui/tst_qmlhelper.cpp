/*
 * Exercises the QmlHelper singleton: the shape of its signal list, window placement, item and DPI
 * lookups, revealing and opening URLs through QDesktopServices, the export and import file
 * dialogs, and the preview peer reached over a CopyDataChannel socket. UrlCatcher registers itself
 * as the QDesktopServices handler for chosen schemes, so opens are recorded instead of reaching
 * the desktop. answerFileDialog polls for the next modal QFileDialog and closes it. cleanup
 * removes the preview folder after every test, so each preview test plants its own files. main
 * hands construction to execHubTest, which passes in the TestEnv that the tests read paths from.
 */
#include "qmlhelper.h"

#include "appfolders.h"
#include "common/platform/copydatachannel.h"
#include "foreignpeer.h"
#include "hubtestsupport.h"
#include "hungmount.h"
#include "inihelper.h"
#include "nestrelapp.h"
#include "testenv.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QJSEngine>
#include <QLocalServer>
#include <QMetaMethod>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::CopyDataChannel;

namespace {

// Window-class name that the preview channel is addressed by; CopyDataChannel::socketPath turns it
// into the socket file where a foreign peer is planted.
const QString kOcellus = QStringLiteral("OcellusWindowClass");

// Catches what QDesktopServices would hand to the desktop's opener, while it lives.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Each scheme is routed to this object's open slot by its name string, so open must stay
    // declared as a slot for that lookup to find it.
    explicit UrlCatcher(const QStringList& schemes)
        : m_schemes(schemes)
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Unregisters every scheme on destruction, so opens in a later test go to that test's own
    // catcher rather than to a dead object.
    ~UrlCatcher() override
    {
        for (const QString& scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // Every URL handed to the opener for a registered scheme, in arrival order; tests count it to
    // prove that nothing, one or two opens happened.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }

private:
    QStringList m_schemes;
};

// Answers the next file dialog that opens: check runs on it, then it is closed as accepted with
// answer selected (or as cancelled for an empty answer).
void answerFileDialog(const std::function<void(QFileDialog*)>& check, const QString& answer)
{
    // A heap timer that frees itself with deleteLater once it has found the dialog. The caller's
    // next statement runs the modal dialog, so the answer has to come from the event loop that the
    // dialog itself spins.
    auto timer = new QTimer;
    // Polls every 10 ms because on the first ticks the dialog may not yet be the active modal
    // widget, or may not be visible yet.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, check, answer] {
        auto dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before anything else, so one timer answers exactly one dialog.
        timer->stop();
        timer->deleteLater();
        check(dialog);
        // An empty answer skips selectFile and ends the dialog as Rejected; the tests then expect
        // an empty string back from the hub.
        if (!answer.isEmpty())
            dialog->selectFile(answer);
        // Straight to the result: accept() would first look the file up on disk.
        QMetaObject::invokeMethod(
            dialog, "done", Q_ARG(int, answer.isEmpty() ? QDialog::Rejected : QDialog::Accepted));
    });
    timer->start();
}

} // namespace

// The hub's signals and its window utilities.
class TstQmlHelper : public QObject
{
    Q_OBJECT

public:
    // Keeps only a reference, so the TestEnv must outlive this object.
    explicit TstQmlHelper(const TestEnv& env)
        : m_env(env)
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void instanceIsOneObject();
    void signalsInOrder();

    void versionSuffix();
    void availableWndPos_data();
    void availableWndPos();
    void parentItem();
    void dpi();
    void revealNothing_data();
    void revealNothing();
    void revealFallsBackToFolder_data();
    void revealFallsBackToFolder();
    void exportPath();
    void importPath();
    void browserUrl_data();
    void browserUrl();
    void urlEntry_data();
    void urlEntry();

    void hungFileActsWhenItAnswers();
    void ocellusAbsent();
    void ocellusVisibleAndHide_data();
    void ocellusVisibleAndHide();
    void ocellusSilentPeerIsNotVisible();
    void ocellusOfAnotherUserRefused();
    void cleanKeepsFilesWhileVisible();

private:
    QString ocellusFolder() const { return tempDir() + "ocellus/"; }
    // Puts a stale preview file into the preview folder.
    bool plantPreviewFile(const QString& name) const;

    const TestEnv& m_env;
    // Borrowed pointer to the singleton, set in initTestCase; the tests never delete it.
    QmlHelper* m_hub = nullptr;
};

// Fails the whole case early if the env or the application's ini is missing, before the singleton
// is fetched.
void TstQmlHelper::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(nestrelApp() && nestrelApp()->ini());
    m_hub = QmlHelper::Instance();
}

// Runs after every test function, so files planted by one preview test can never decide the
// outcome of cleanOcellusFiles in the next.
void TstQmlHelper::cleanup()
{
    QDir(ocellusFolder()).removeRecursively();
}

bool TstQmlHelper::plantPreviewFile(const QString& name) const
{
    // mkpath comes first because cleanup removed the folder. The content does not matter; only the
    // file's presence is checked.
    return QDir().mkpath(ocellusFolder()) && writeFile(ocellusFolder() + name, "old");
}

void TstQmlHelper::instanceIsOneObject()
{
    // Two calls must return the same pointer, with no QObject parent and living on the test's
    // thread. The class must also carry the QML.Element class info naming it QmlHelper.
    QmlHelper* hub = QmlHelper::Instance();
    QVERIFY(hub);
    QCOMPARE(QmlHelper::Instance(), hub);
    QCOMPARE(hub->parent(), nullptr);
    QCOMPARE(hub->thread(), QThread::currentThread());
    QCOMPARE(QString::fromLatin1(hub->metaObject()
                                     ->classInfo(hub->metaObject()->indexOfClassInfo("QML.Element"))
                                     .value()),
             QStringLiteral("QmlHelper"));
}

// QML and the application connect to these by name and signature.
void TstQmlHelper::signalsInOrder()
{
    // Declaration order matters here: comparing the lists fails if a signal is added, removed,
    // renamed, retyped or moved.
    const QStringList expected {
        "sigSaveImage2FolderDone(QString)",
        "sigDirectPasteStart()",
        "sigDirectPasteEnd()",
        "sigUpdateAppTheme(bool)",
        "sigUpdateTrayIcon(bool)",
        "sigUpdateGShortcutEnable(bool)",
        "sigRestart()",
        "sigQuitApp()",
        "sigPauseChanged(bool)",
        "sigUpdateDetails()",
        "sigPreviewWithOcellus()",
        "sigGotoFirstIndex()",
        "sigCurItemMd5Changed(QString)",
        "sigShowTrayText(QString)",
        "sigShowToastText(QObject*,QString)",
        "sigShowWnd(bool)",
        "sigShowWndMain(bool)",
        "sigShowWndPin(bool)",
        "sigHideWnd()",
        "sigCloseWnd()",
        "sigWndVisibleChanged(bool,QObject*)",
        "sigShowSubWnd(QString,QString,QString)",
        "sigMenuStayOnTop(bool)",
        "sigMenuSettings()",
        "sigMenuReport()",
        "sigMenuAbout()",
        "sigMenuOcellus()",
        "sigMenuCheckUpdate()",
        "sigInlineImagesRendered()",
    };
    // Compared as a set, so a parameter name that several signals use counts once and the order is
    // ignored.
    const QStringList expectedNames {
        "is_dark_theme", "is_visible",      "enable",  "is_paused", "md5", "text", "obj",
        "msg",           "hide_when_match", "qml_url", "title",     "key", "c",    "path",
    };

    const QMetaObject* meta = &QmlHelper::staticMetaObject;
    QStringList actual;
    QSet<QString> parameterNames;
    // Starts at methodOffset, so signals inherited from QObject, such as destroyed, are left out.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        QVERIFY(method.returnType() == QMetaType::Void);
        // A default argument adds a shorter clone of the same signal.
        if (method.attributes() & QMetaMethod::Cloned)
            continue;
        actual << QString::fromLatin1(method.methodSignature());
        for (const QByteArray& name : method.parameterNames())
            parameterNames << QString::fromLatin1(name);
    }
    QCOMPARE(actual, expected);
    QCOMPARE(parameterNames, QSet<QString>(expectedNames.begin(), expectedNames.end()));

    // sigShowWndMain and sigShowWndPin may be raised without their argument.
    QVERIFY(meta->indexOfSignal("sigShowWndMain()") >= 0);
    QVERIFY(meta->indexOfSignal("sigShowWndPin()") >= 0);
    // sigShowWnd has no default argument, so it has no argument-less clone.
    QCOMPARE(meta->indexOfSignal("sigShowWnd()"), -1);
}

void TstQmlHelper::versionSuffix()
{
    // Expects a plus suffix exactly when the effective uid is 0, and an empty suffix otherwise.
    QCOMPARE(m_hub->versionEx(), ::geteuid() == 0 ? QStringLiteral("+") : QString());
}

void TstQmlHelper::availableWndPos_data()
{
    // Expectations are built from the primary screen's available area, so they hold on any screen
    // size. The single-screen check makes "all screens" mean that one area.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(QGuiApplication::screens().size() == 1);
    const QSize size(300, 200);
    // Centres s in the area with integer halving. For example, an area of 1920x1040 at (0,0) and a
    // size of 600x450 give (660, 295).
    const auto centred = [&](const QSize& s) {
        return QRect(QPoint(area.x() + (area.width() - s.width()) / 2,
                            area.y() + (area.height() - s.height()) / 2),
                     s);
    };

    QTest::addColumn<QPoint>("pt");
    QTest::addColumn<QSize>("sz");
    QTest::addColumn<QRect>("expected");

    // A zero or invalid stored size falls back to 600x450. With the point at the origin that
    // window is centred, while a stored non-origin point keeps its place.
    QTest::newRow("never stored: centred 600x450")
        << QPoint(0, 0) << QSize(0, 0) << centred(QSize(600, 450));
    QTest::newRow("default size object: centred")
        << QPoint(0, 0) << QSize() << centred(QSize(600, 450));
    QTest::newRow("inside stays") << QPoint(area.x() + 40, area.y() + 30) << size
                                  << QRect(QPoint(area.x() + 40, area.y() + 30), size);
    // A window the user put at the left or top edge stays there.
    QTest::newRow("x = 0 kept") << QPoint(0, 50) << size << QRect(QPoint(0, 50), size);
    QTest::newRow("y = 0 kept") << QPoint(70, 0) << size << QRect(QPoint(70, 0), size);
    QTest::newRow("top-left corner kept") << QPoint(0, 0) << size << QRect(QPoint(0, 0), size);
    QTest::newRow("zero size at a stored place")
        << QPoint(40, 30) << QSize(0, 0) << QRect(QPoint(40, 30), QSize(600, 450));
    // Off-screen points are pulled back so the whole window fits. With the area at x 0 and 1920
    // wide, the 300-wide window lands at x 1620, while y stays 40.
    QTest::newRow("right of all screens")
        << QPoint(area.right() + 500, 40) << size
        << QRect(QPoint(area.x() + area.width() - size.width(), 40), size);
    QTest::newRow("below all screens")
        << QPoint(40, area.bottom() + 500) << size
        << QRect(QPoint(40, area.y() + area.height() - size.height()), size);
    // Past the left or top edge, only the coordinate that crossed is clamped, to the area's left
    // or top.
    QTest::newRow("left of all screens")
        << QPoint(area.left() - 900, 40) << size << QRect(QPoint(area.left(), 40), size);
    QTest::newRow("above all screens")
        << QPoint(40, area.top() - 900) << size << QRect(QPoint(40, area.top()), size);
    // A window bigger than the area is shrunk to the area's size and moved to its top-left corner.
    QTest::newRow("larger than the screens")
        << QPoint(40, 30) << QSize(area.width() + 100, area.height() + 100)
        << QRect(QPoint(area.left(), area.top()), area.size());
}

void TstQmlHelper::availableWndPos()
{
    QFETCH(QPoint, pt);
    QFETCH(QSize, sz);
    QFETCH(QRect, expected);
    QCOMPARE(QmlHelper::Instance()->getAvailableWndPos(pt, sz), expected);
}

void TstQmlHelper::parentItem()
{
    // Both the QObject parent and the visual parent item are set. The expectations follow the
    // parentItem chain leaf, child, pane, root.
    QQuickItem root;
    QQuickItem pane(&root);
    pane.setParentItem(&root);
    QQuickItem child(&pane);
    child.setParentItem(&pane);
    QQuickItem leaf(&child);
    leaf.setParentItem(&child);
    QQuickItem other;

    // The outermost listed ancestor wins.
    QCOMPARE(m_hub->getParentItem({&child, &pane}, &leaf), &pane);
    // An item counts as its own ancestor when it is listed.
    QCOMPARE(m_hub->getParentItem({&leaf}, &leaf), &leaf);
    // An unrelated candidate, or a null starting item, gives null.
    QCOMPARE(m_hub->getParentItem({&other}, &leaf), nullptr);
    QCOMPARE(m_hub->getParentItem({&pane}, nullptr), nullptr);
    // A hidden pane does not count.
    pane.setVisible(false);
    child.setVisible(true);
    QCOMPARE(m_hub->getParentItem({&pane}, &leaf), nullptr);
}

void TstQmlHelper::dpi()
{
    QQuickItem loose;
    // An item with no window, and a null item, fall back to the application's device pixel ratio.
    // An item inside a window uses that window's effective ratio.
    QCOMPARE(m_hub->getDPI(&loose), qApp->devicePixelRatio());
    QCOMPARE(m_hub->getDPI(nullptr), qApp->devicePixelRatio());
    QQuickWindow window;
    QQuickItem shown(window.contentItem());
    QCOMPARE(m_hub->getDPI(&shown), window.effectiveDevicePixelRatio());
}

void TstQmlHelper::revealNothing_data()
{
    QTest::addColumn<QVariant>("var");
    QTest::addColumn<bool>("warns");
    // warns marks inputs that are refused up front, with nothing to reveal and false returned at
    // once. The missing-file rows are accepted and fail only after the lookup.
    QTest::newRow("nothing") << QVariant() << true;
    QTest::newRow("empty url list") << QVariant::fromValue(QList<QUrl>()) << true;
    QTest::newRow("empty js array") << QVariant(QVariantList()) << true;
    QTest::newRow("missing file") << QVariant(m_env.root() + "/missing.png") << false;
    QTest::newRow("missing file url")
        << QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(m_env.root() + "/missing.png")})
        << false;
}

void TstQmlHelper::revealNothing()
{
    QFETCH(QVariant, var);
    QFETCH(bool, warns);
    // The file scheme is caught so that any open from a fallback would be counted; every row ends
    // expecting none.
    UrlCatcher catcher({"file"});
    QSignalSpy toasts(m_hub, &QmlHelper::sigShowToastText);
    if (warns) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("nothing to reveal"));
        QVERIFY(!m_hub->revealInExplorer(var));
    } else {
        // A missing file is known only once it was looked up: then the toast, for the window
        // that asked, or for the main window (null).
        QObject window;
        // Runs once for the main window (null asker) and once for a live window, each time
        // expecting the toast to be addressed to that same object.
        for (QObject* asker : {static_cast<QObject*>(nullptr), &window}) {
            toasts.clear();
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("not revealed, files there: false"));
            QVERIFY(m_hub->revealInExplorer(var, asker));
            // The toast arrives after the call has already returned true, so the spy has to wait
            // for it.
            QVERIFY(toasts.wait(5000));
            QCOMPARE(toasts.first().at(0).value<QObject*>(), asker);
            QCOMPARE(toasts.first().at(1).toString(), QString("Failed to reveal in file manager"));
        }
        // The window that asked closed meanwhile: the main window tells.
        toasts.clear();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not revealed, files there: false"));
        // Deleted right after the call returns and before the lookup finishes, so the toast's
        // target is expected to fall back to null.
        auto* closing = new QObject;
        QVERIFY(m_hub->revealInExplorer(var, closing));
        delete closing;
        QVERIFY(toasts.wait(5000));
        QCOMPARE(toasts.first().at(0).value<QObject*>(), nullptr);
    }
    QVERIFY(catcher.opened.isEmpty());
}

// Without a file manager service on the bus the folder of the first file is opened.
void TstQmlHelper::revealFallsBackToFolder_data()
{
    // One file name contains a blank, so the path-text and URL forms both carry a space through to
    // the reveal.
    const QString folder = m_env.root() + "/shots";
    QDir().mkpath(folder);
    writeFile(folder + "/a b.png", "a");
    writeFile(folder + "/c.png", "c");
    const QUrl a = QUrl::fromLocalFile(folder + "/a b.png");
    const QUrl c = QUrl::fromLocalFile(folder + "/c.png");

    QTest::addColumn<QVariant>("var");
    QTest::addColumn<QUrl>("opened");
    QTest::newRow("path text") << QVariant(folder + "/a b.png") << QUrl::fromLocalFile(folder);
    // The first file differs between rows, but both files sit in the same folder, so every row
    // expects that one folder to open.
    QTest::newRow("url list") << QVariant::fromValue(QList<QUrl> {c, a})
                              << QUrl::fromLocalFile(folder);
    QTest::newRow("js array of urls")
        << QVariant(QVariantList {QVariant(a), QVariant(c)}) << QUrl::fromLocalFile(folder);
    QTest::newRow("js array of url texts")
        << QVariant(QVariantList {a.toString(), c.toString()}) << QUrl::fromLocalFile(folder);
    // A QML var property reaches C++ as a QJSValue holding the array.
    static QJSEngine js;
    QTest::newRow("qml var") << QVariant::fromValue(
        js.toScriptValue(QVariantList {QVariant(c), QVariant(a)}))
                             << QUrl::fromLocalFile(folder);
}

void TstQmlHelper::revealFallsBackToFolder()
{
    QFETCH(QVariant, var);
    QFETCH(QUrl, opened);
    UrlCatcher catcher({"file"});
    QVERIFY(m_hub->revealInExplorer(var));
    // The open happens after revealInExplorer returns, so the catcher is polled for up to five
    // seconds.
    QVERIFY(waitUntil([&] { return !catcher.opened.isEmpty(); }, 5000));
    QCOMPARE(catcher.opened.size(), 1);
    // The trailing slash is stripped so that a folder URL compares equal with or without one.
    QCOMPARE(catcher.opened.first().adjusted(QUrl::StripTrailingSlash), opened);
}

void TstQmlHelper::exportPath()
{
    const QString downloads = m_env.home() + "/Downloads";
    // These seconds bracket the call, so the timestamp in the proposed file name can be checked to
    // fall between them.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QString proposed;
    QStringList filters;
    QString title;
    // Must be armed before getExportPath, which blocks in the dialog's event loop until the timer
    // answers it.
    answerFileDialog(
        [&](QFileDialog* dialog) {
            proposed = dialog->selectedFiles().value(0);
            filters = dialog->nameFilters();
            title = dialog->windowTitle();
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        },
        downloads + "/mine.dat");
    QCOMPARE(m_hub->getExportPath(nullptr, "Export to"), downloads + "/mine.dat");
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    QCOMPARE(title, QStringLiteral("Export to"));
    QCOMPARE(filters, QStringList {"Data file (*.dat)"});
    // The proposed default must be a file directly in Downloads, named with the fixed prefix, the
    // epoch seconds at the time of the call, and .dat.
    const QRegularExpressionMatch match
        = QRegularExpression("^" + QRegularExpression::escape(downloads)
                             + "/Nestrel - (\\d+)\\.dat$")
              .match(proposed);
    QVERIFY2(match.hasMatch(), qPrintable(proposed));
    QVERIFY(match.captured(1).toLongLong() >= before && match.captured(1).toLongLong() <= after);

    // Cancelled.
    answerFileDialog([](QFileDialog*) {}, QString());
    QCOMPARE(m_hub->getExportPath(nullptr, "Export to"), QString());
}

// The open dialog's own file check is Qt's; what matters here is how it is set up.
void TstQmlHelper::importPath()
{
    const QString downloads = m_env.home() + "/Downloads";
    QString folder;
    QStringList filters;
    QString title;
    // Initialised to the opposite mode, so the comparison also proves that check really ran.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    answerFileDialog(
        [&](QFileDialog* dialog) {
            folder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            title = dialog->windowTitle();
            mode = dialog->acceptMode();
        },
        QString());
    // The dialog is cancelled, so only its setup is checked: the start folder, the filter, the
    // title and the open mode.
    QCOMPARE(m_hub->getImportPath(nullptr, "Import from"), QString());
    QCOMPARE(folder, downloads);
    QCOMPARE(filters, QStringList {"Data file (*.dat)"});
    QCOMPARE(title, QStringLiteral("Import from"));
    QCOMPARE(mode, QFileDialog::AcceptOpen);
}

void TstQmlHelper::browserUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("browser");

    QTest::newRow("https") << "https://example.com/a?b=c" << true;
    // Surrounding blanks are trimmed before the check, and the opened URL is compared with the
    // trimmed text.
    QTest::newRow("http padded") << "  http://example.com  " << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
    // Texts the looser web-address test accepts, but no browser should be handed.
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("ftp") << "ftp://example.com/x" << false;
    QTest::newRow("custom scheme") << "steam://run/1" << false;
    // Only whole schemes count, so a longer scheme that merely ends in https is refused.
    QTest::newRow("scheme inside text") << "xhttps://example.com" << false;
    QTest::newRow("no host") << "http:///path" << false;
    QTest::newRow("two words") << "https://example.com more" << false;
    QTest::newRow("empty") << "" << false;
}

void TstQmlHelper::browserUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, browser);
    // isBrowserUrl and openInBrowser must agree row by row. Refused texts log a warning and never
    // reach the opener.
    QCOMPARE(m_hub->isBrowserUrl(text), browser);

    // Catches every scheme used in the rows, so a refused text that still reached QDesktopServices
    // would show up in the count.
    UrlCatcher catcher({"http", "https", "file", "ftp", "steam", "xhttps"});
    if (!browser)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not an http or https address"));
    QCOMPARE(m_hub->openInBrowser(text), browser);
    QCOMPARE(catcher.opened.size(), browser ? 1 : 0);
    if (browser)
        QCOMPARE(catcher.opened.first(), QUrl(text.trimmed()));
}

// The icon of an entry in an item's URL list opens what the other views open, and the item's own
// local files; nothing else reaches the desktop's opener.
void TstQmlHelper::urlEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("opened");
    // A local file is opened once it is found there; a missing one gets a toast instead.

    const QString file = QUrl::fromLocalFile(m_env.home() + "/entry file.txt").toString();
    QTest::newRow("https") << "https://example.com/a" << true;
    QTest::newRow("http") << "http://example.com/" << true;
    // mailto with an address opens, while an empty mailto is refused.
    QTest::newRow("mailto") << "mailto:team@example.com" << true;
    QTest::newRow("local file") << file << true;
    QTest::newRow("missing local file")
        << QUrl::fromLocalFile(m_env.home() + "/missing.txt").toString() << false;
    // A file URL naming another host is refused even though its scheme is file.
    QTest::newRow("file on another host") << "file://otherhost/etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("smb") << "smb://server/share/x" << false;
    QTest::newRow("custom scheme") << "steam://run/1" << false;
    QTest::newRow("ftp") << "ftp://example.com/x" << false;
    QTest::newRow("data") << "data:text/html,x" << false;
    QTest::newRow("empty mailto") << "mailto:" << false;
    QTest::newRow("empty") << "" << false;
}

void TstQmlHelper::urlEntry()
{
    QFETCH(QString, entry);
    QFETCH(bool, opened);
    // Written on each row, so the local-file row always finds the file.
    QVERIFY(writeFile(m_env.home() + "/entry file.txt", "x"));
    UrlCatcher catcher(
        {"http", "https", "mailto", "file", "javascript", "smb", "steam", "ftp", "data"});
    // The missing-file row is recognised by its tail: it returns true and raises a toast instead
    // of an open. Other refused rows return false and log a scheme warning.
    const bool missingFile = entry.endsWith("/missing.txt");
    QSignalSpy toasts(m_hub, &QmlHelper::sigShowToastText);
    if (missingFile)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("url entry not opened: the file"));
    else if (!opened)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("url entry not opened, scheme"));
    // True for an open and for a missing file, because both were accepted and looked up.
    QCOMPARE(m_hub->openUrlEntry(entry), opened || missingFile);
    if (opened)
        QVERIFY(waitUntil([&] { return !catcher.opened.isEmpty(); }, 5000));
    if (missingFile)
        QVERIFY(toasts.wait(5000));
    QCOMPARE(catcher.opened.size(), opened ? 1 : 0);
    if (opened) {
        QVERIFY(catcher.opened.first().isValid());
        // The opener must receive the entry's URL unchanged.
        QCOMPARE(catcher.opened.first(), QUrl(entry));
    }
}

// Files on a mount that does not answer: a click returns at once, and acts when the answer
// comes.
void TstQmlHelper::hungFileActsWhenItAnswers()
{
    // Skipped when the unanswering mount could not be set up, with the reason from failure().
    HungMount share;
    if (!share.failure().isEmpty())
        QSKIP(qPrintable(share.failure()));
    UrlCatcher catcher({"file"});
    const QUrl file = QUrl::fromLocalFile(share.path("file-report.pdf"));
    QElapsedTimer took;
    took.start();
    // Both calls are made while the mount does not answer, and each must return true without
    // waiting on it.
    QVERIFY(m_hub->openUrlEntry(file.toString()));
    QVERIFY(m_hub->revealInExplorer(share.path("file-report.pdf")));
    // Three seconds is the bound for both calls together.
    QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
    // The short wait shows that nothing was opened while the mount was still hung.
    QTest::qWait(300);
    QVERIFY(catcher.opened.isEmpty());
    share.release();
    // After release, both deferred actions happen, the entry's open and the reveal's open, giving
    // two entries.
    QVERIFY(waitUntil([&] { return catcher.opened.size() == 2; }, 5000));
    QVERIFY(catcher.opened.contains(file));
}

void TstQmlHelper::ocellusAbsent()
{
    // A planted file with no peer listening: every query reports false, and cleanOcellusFiles
    // deletes the file and returns true.
    QVERIFY(plantPreviewFile("7.txt"));
    QVERIFY(!m_hub->isOcellusAvailable());
    QVERIFY(!m_hub->isOcellusVisible());
    QVERIFY(!m_hub->hideOcellus());
    // Nothing shows the files: they go.
    QVERIFY(m_hub->cleanOcellusFiles());
    QVERIFY(QDir(ocellusFolder()).isEmpty());
    // With the folder gone altogether, cleanOcellusFiles returns false because there was nothing
    // to remove.
    QDir(ocellusFolder()).removeRecursively();
    QVERIFY(!m_hub->cleanOcellusFiles());
}

void TstQmlHelper::ocellusVisibleAndHide_data()
{
    QTest::addColumn<bool>("visible");
    QTest::newRow("visible") << true;
    QTest::newRow("hidden") << false;
}

void TstQmlHelper::ocellusVisibleAndHide()
{
    QFETCH(bool, visible);
    // The fake peer reports the visibility it is given. Across the three calls it records exactly
    // two commands, in the listed order, and the second carries no payload, whichever visibility
    // it reported.
    FakeOcellus peer(visible);
    QVERIFY(peer.listen());
    QVERIFY(m_hub->isOcellusAvailable());
    QCOMPARE(m_hub->isOcellusVisible(), visible);
    QVERIFY(m_hub->hideOcellus());
    QCOMPARE(peer.commands(), (QList<quint64> {5004, 5005}));
    QVERIFY(peer.calls().at(1).payload.isEmpty());
}

// A peer that hangs must not hang Nestrel: the call ends after its bound, as not visible.
void TstQmlHelper::ocellusSilentPeerIsNotVisible()
{
    // SilentOcellus accepts but never answers. isOcellusVisible must give up within five seconds
    // and report false; the files then count as unseen and are removed.
    SilentOcellus peer;
    QVERIFY(peer.listen());
    QVERIFY(plantPreviewFile("3.webp"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_hub->isOcellusVisible());
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(!m_hub->hideOcellus());
    QVERIFY(m_hub->cleanOcellusFiles());
    QVERIFY(QDir(ocellusFolder()).isEmpty());
}

// A server of another user at the channel's name is no preview program of ours.
void TstQmlHelper::ocellusOfAnotherUserRefused()
{
    // Needs root to run a listener under another uid at the channel's socket path.
    if (::getuid() != 0)
        QSKIP("needs root to act as another user");
    const pid_t child = plantForeignPeer(m_env.root(), CopyDataChannel::socketPath(kOcellus));
    QVERIFY(child > 0);
    QVERIFY(plantPreviewFile("5.txt"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("another user refused"));
    // The results are kept and verified only after the peer is stopped and its socket removed, so
    // a failing check leaves no foreign process or socket file behind.
    const bool available = m_hub->isOcellusAvailable();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("another user refused"));
    const bool visible = m_hub->isOcellusVisible();
    stopForeignPeer(child);
    QFile::remove(CopyDataChannel::socketPath(kOcellus));
    QVERIFY(!available);
    QVERIFY(!visible);
}

void TstQmlHelper::cleanKeepsFilesWhileVisible()
{
    // While the peer reports visible, cleanOcellusFiles refuses and both planted files stay; once
    // it reports hidden, the same call removes them. Each clean sends one command, the same one
    // both times.
    FakeOcellus peer(true);
    QVERIFY(peer.listen());
    QVERIFY(plantPreviewFile("1.txt"));
    QVERIFY(plantPreviewFile("2.webp"));
    QVERIFY(!m_hub->cleanOcellusFiles());
    QCOMPARE(QDir(ocellusFolder()).entryList(QDir::Files).size(), 2);

    peer.setVisible(false);
    QVERIFY(m_hub->cleanOcellusFiles());
    QVERIFY(QDir(ocellusFolder()).isEmpty());
    QCOMPARE(peer.commands(), (QList<quint64> {5004, 5004}));
}

int main(int argc, char** argv)
{
    // The factory receives the TestEnv that the constructor stores by reference.
    return execHubTest(argc, argv,
                       [](const TestEnv& env) { return std::make_unique<TstQmlHelper>(env); });
}

#include "tst_qmlhelper.moc"
