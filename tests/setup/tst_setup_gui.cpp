// The installer's window on a real X display with a window manager, driven by clicks and keys as
// a user would, as root in a sandbox root, at scale factors 1 and 2: a shown install that ends by
// starting Nestrel as the desktop user, a shown update whose start fails (warning, still 0), and a
// shown uninstall with "Remove settings"; and on a 1024 x 600 screen (tst_setup_gui_small) a shown
// uninstall at scales 1, 1.5 and 2. Screenshots of every page go to build/screenshots/setup.
#include "nestrelrun.h"
#include "setupsandbox.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QColor kAccent("#d93b6a");
const QColor kPanel(248, 249, 250);
constexpr uint kDesktopUid = 65534; // nobody: the user who "ran sudo"

QImage screenshot()
{
    const QString file = QDir::temp().filePath("tst_setup_gui-shot.png");
    QProcess::execute("import", {"-window", "root", file});
    QImage image(file);
    QFile::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) <= 2 && std::abs(qGreen(a) - b.green()) <= 2
        && std::abs(qBlue(a) - b.blue()) <= 2;
}

// Bounding box of the pixels of a colour inside an area of the screen.
QRect findColor(const QImage& image, const QColor& color, const QRect& area)
{
    QRect box;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (near(image.pixel(x, y), color))
                box |= QRect(x, y, 1, 1);
    return box;
}

// How many pixels of a colour an area of the screen holds.
int countColor(const QImage& image, const QColor& color, const QRect& area)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += image.pixel(x, y) == color.rgb() ? 1 : 0;
    return count;
}

// Visible top-level windows titled "Nestrel" (the window and its message boxes), on the screen.
QList<QRect> windows(QStringList* ids = nullptr)
{
    QList<QRect> rects;
    for (const QString& id : visibleWindowIds({"--name", "^Nestrel$"})) {
        rects << xWindowGeometry(id);
        if (ids)
            *ids << id;
    }
    return rects;
}

// The environment of a run whose window shows on the display at a scale factor.
QProcessEnvironment shownEnvironment(const SetupSandbox& box, qreal scale)
{
    QProcessEnvironment env = box.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_SCALE_FACTOR", QString::number(scale));
    return env;
}

void click(const QPoint& at)
{
    QProcess::execute(
        "xdotool",
        {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    // Away again, so that no hover look stays in a screenshot.
    QProcess::execute("xdotool", {"mousemove", "--sync", "0", "0"});
}

// Nestrel installed in a sandbox whose data folder cannot go: a file in it is immutable while this
// lives.
class StuckInstallation
{
public:
    explicit StuckInstallation(const SetupSandbox& box)
        : m_kept(box.env().dataDir() + "nestrel.db")
    {
        m_installed = box.run(box.stageInstaller(), {"/S"}).exitCode == 0;
        m_stuck = m_installed && writeFile(m_kept, "db")
            && QProcess::execute("chattr", {"+i", m_kept}) == 0;
    }
    ~StuckInstallation()
    {
        if (m_stuck)
            QProcess::execute("chattr", {"-i", m_kept});
    }
    StuckInstallation(const StuckInstallation&) = delete;
    StuckInstallation& operator=(const StuckInstallation&) = delete;

    bool isInstalled() const { return m_installed; }
    // With the immutable file (which needs CAP_LINUX_IMMUTABLE).
    bool isStuck() const { return m_stuck; }
    const QString& keptFile() const { return m_kept; }

private:
    QString m_kept;
    bool m_installed = false;
    bool m_stuck = false;
};

} // namespace

class TestSetupGui : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installUpdateUninstall_data();
    void installUpdateUninstall();
    void uninstallThatLeavesFiles_data() { installUpdateUninstall_data(); }
    void uninstallThatLeavesFiles();
    void uninstallOnASmallScreen_data();
    void uninstallOnASmallScreen();

private:
    // The window of the run, once it shows and has painted its accent button or bar: at its
    // usual size or more, or (fitted) at any size.
    bool waitForWindow(qreal scale, QRect* rect, int timeoutMs = 20000, bool fitted = false,
                       QString* windowId = nullptr);
    // Starts the installed uninstaller with its window, in setup; it stages a copy of itself and
    // ends, and the copy shows the window, whose place goes to rect.
    bool startShownUninstall(const SetupSandbox& box, const QProcessEnvironment& env, qreal scale,
                             QProcess& setup, QRect* rect, bool fitted = false,
                             QString* windowId = nullptr);
    void save(const QImage& shot, const QRect& window, const QString& name, qreal scale);

    QString m_shots;
};

void TestSetupGui::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("the installer runs as root");
    m_shots = QStringLiteral(NESTREL_BIN_DIR "/../screenshots/setup");
    QVERIFY(QDir().mkpath(m_shots));
}

bool TestSetupGui::startShownUninstall(const SetupSandbox& box, const QProcessEnvironment& env,
                                       qreal scale, QProcess& setup, QRect* rect, bool fitted,
                                       QString* windowId)
{
    setup.setProcessEnvironment(env);
    setup.setProcessChannelMode(QProcess::MergedChannels);
    setup.start(box.installDir() + "uninst", {});
    return waitForWindow(scale, rect, 30000, fitted, windowId);
}

bool TestSetupGui::waitForWindow(qreal scale, QRect* rect, int timeoutMs, bool fitted,
                                 QString* windowId)
{
    return waitUntil(
        [&] {
            QStringList ids;
            const QList<QRect> rects = windows(&ids);
            for (int i = 0; i < rects.size(); ++i) {
                const QRect& r = rects.at(i);
                // At least its usual size: it grows to show its page whole where the screen has
                // room.
                const bool sized
                    = fitted || (r.width() == 400 * scale && r.height() >= 460 * scale);
                if (sized && findColor(screenshot(), kAccent, r).isValid()) {
                    // In front and focused, as after the user's first click.
                    QProcess::execute("xdotool", {"windowactivate", "--sync", ids.at(i)});
                    *rect = r;
                    if (windowId)
                        *windowId = ids.at(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

void TestSetupGui::save(const QImage& shot, const QRect& window, const QString& name, qreal scale)
{
    // The window with its frame and a little of the desktop around it.
    const QRect area = window.adjusted(-12, qRound(-40 * scale), 12, 12).intersected(shot.rect());
    QVERIFY(shot.copy(area).save(QString("%1/%2@%3.png").arg(m_shots, name).arg(scale)));
}

void TestSetupGui::installUpdateUninstall_data()
{
    QTest::addColumn<int>("scale");
    QTest::newRow("scale 1") << 1;
    QTest::newRow("scale 2") << 2;
}

void TestSetupGui::installUpdateUninstall()
{
    QFETCH(int, scale);
    SetupSandbox box;
    QVERIFY(box.isValid());
    const QString top = box.env().root();
    // The desktop user must reach the installed program.
    QCOMPARE(::chmod(QFile::encodeName(top).constData(), 0755), 0);
    const QString reports = top + "/reports";
    QVERIFY(QDir().mkpath(reports));
    QCOMPARE(::chmod(QFile::encodeName(reports).constData(), 0777), 0);

    // A payload whose Nestrel tells who started it, and a 7-Zip that takes its time, so that a
    // run can be seen half-way.
    const QString payload = top + "/payload";
    QVERIFY(writeScript(payload + "/Nestrel",
                        "echo \"$(id -u) $HOME\" > " + QFile::encodeName(reports) + "/started\n"));
    QVERIFY(writeScript(payload + "/NestrelHelper", "exit 0\n"));
    QVERIFY(makeArchive(top + "/Nestrel.7z", payload));
    QVERIFY(box.removeTool("7zz"));
    QVERIFY(writeScript(box.path("/usr/bin/7zz"), "sleep 3\nexec /usr/bin/7zz \"$@\"\n"));
    const QString installer = box.stageInstaller(top + "/Nestrel.7z");

    const QProcessEnvironment env = shownEnvironment(box, scale);

    // 1. Shown install with the default folder, started through sudo by the desktop user.
    {
        QProcess setup;
        QProcessEnvironment installEnv = env;
        installEnv.insert("SUDO_UID", QString::number(kDesktopUid));
        setup.setProcessEnvironment(installEnv);
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(installer, {});
        QRect window;
        QVERIFY2(waitForWindow(scale, &window), qPrintable(box.log()));
        QTest::qWait(300); // the toggle's arrow has turned

        // Nothing installed yet: the folder section is open, its panel a large light grey area
        // (above the footer, whose gradient passes through the same grey).
        const QRect pageArea = window.adjusted(0, 0, 0, -70 * scale);
        const int panelArea = 5000 * scale * scale;
        QImage shot = screenshot();
        save(shot, window, "install-open", scale);
        QVERIFY(countColor(shot, kPanel, pageArea) > panelArea);
        const QRect button = findColor(shot, kAccent, window);
        QCOMPARE(button.size(), QSize(180, 40) * scale);

        // "Advanced" sits 16 pixels below the button: a click folds the section.
        click(QPoint(button.center().x(), button.bottom() + 28 * scale));
        int panel = 0;
        const bool folded = waitUntil([&] {
            panel = countColor(screenshot(), kPanel, pageArea);
            return panel < 100;
        });
        if (!folded)
            save(screenshot(), window, "install-fold-failed", scale);
        QVERIFY2(folded,
                 qPrintable(QString("panel %1, button %2,%3 %4x%5")
                                .arg(panel)
                                .arg(button.x())
                                .arg(button.y())
                                .arg(button.width())
                                .arg(button.height())));
        QTest::qWait(300);
        save(screenshot(), window, "install-folded", scale);

        click(button.center());
        // The progress page: the accent is now the thin bar, 60 % full while files are copied.
        QRect bar;
        QVERIFY(waitUntil([&] {
            bar = findColor(screenshot(), kAccent, window);
            return bar.isValid() && bar.height() <= 8 * scale && bar.width() > 150 * scale;
        }));
        QVERIFY2(bar.width() <= 180 * scale, qPrintable(QString::number(bar.width())));
        save(screenshot(), window, "progress-mid", scale);

        QVERIFY(setup.waitForFinished(60000));
        QCOMPARE(setup.exitStatus(), QProcess::NormalExit);
        QVERIFY2(setup.exitCode() == 0, setup.readAll().constData());
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
        QVERIFY(QFileInfo::exists(box.installDir() + "uninst"));
        QVERIFY(QFileInfo::exists(box.launcher()));
        // Started as the desktop user, in that user's home.
        QVERIFY(waitUntil([&] { return QFileInfo::exists(reports + "/started"); }));
        QCOMPARE(readAll(reports + "/started").trimmed(), QByteArray("65534 /nonexistent"));
    }

    // 2. Shown update without a desktop user: Nestrel cannot be started for anybody; the warning
    //    comes over the finished page and the run still ends with 0.
    {
        QFile::remove(reports + "/started");
        QProcess setup;
        setup.setProcessEnvironment(env);
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(installer, {"--update"});
        QRect window;
        QVERIFY2(waitForWindow(scale, &window, 30000), qPrintable(box.log()));
        QStringList ids;
        QVERIFY(waitUntil(
            [&] {
                ids.clear();
                return windows(&ids).size() == 2;
            },
            30000));
        const QList<QRect> rects = windows(&ids);
        const int boxIndex = rects.at(0).size() == window.size() ? 1 : 0;
        // The box aside, to see the finished page: every row done, the bar full.
        QProcess::execute("xdotool", {"windowmove", "--sync", ids.at(boxIndex), "0", "0"});
        // The bar's last stretch is animated: a loaded machine draws it later.
        QImage shot;
        QRect bar;
        waitUntil([&] {
            shot = screenshot();
            bar = findColor(shot, kAccent, window);
            return bar.width() >= 290 * scale;
        });
        save(shot, window, "progress-end", scale);
        QVERIFY(shot.copy(QRect(0, 0, rects.at(boxIndex).width(), rects.at(boxIndex).height()))
                    .save(QString("%1/launch-warning@%2.png").arg(m_shots).arg(scale)));
        QVERIFY2(bar.width() >= 290 * scale, qPrintable(QString::number(bar.width())));
        QProcess::execute("xdotool", {"windowactivate", "--sync", ids.at(boxIndex)});
        QProcess::execute("xdotool", {"key", "Return"});
        QVERIFY(setup.waitForFinished(20000));
        QCOMPARE(setup.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(reports + "/started"));
        QVERIFY(box.log().contains("Failed to launch \"Nestrel\" as standard user"));
    }

    // 3. Shown uninstall from the installed uninstaller, with "Remove settings".
    {
        const QString settings = box.env().configHome() + "/Maelor/Nestrel.conf";
        const QString data = box.env().dataDir();
        QVERIFY(writeFile(settings, "[general]\n"));
        QVERIFY(writeFile(data + "nestrel.db", "db"));
        const int exits = box.exitLines();
        QProcess setup;
        QRect window;
        QVERIFY2(startShownUninstall(box, env, scale, setup, &window), qPrintable(box.log()));
        QTest::qWait(300);
        QImage shot = screenshot();
        save(shot, window, "uninstall", scale);
        const QRect button = findColor(shot, kAccent, window);
        QCOMPARE(button.size(), QSize(180, 40) * scale);

        // The check box row lies 24 pixels above the button.
        click(QPoint(button.center().x(), button.top() - 36 * scale));
        // Its box fills with the accent as the tick is drawn.
        QVERIFY(waitUntil([&] {
            return findColor(screenshot(), kAccent,
                             window.adjusted(0, 0, 0, button.top() - 12 * scale - window.bottom()))
                .isValid();
        }));
        QTest::qWait(300);
        save(screenshot(), window, "uninstall-checked", scale);

        click(button.center());
        QVERIFY2(box.waitForStagedExit(exits, 60000), qPrintable(box.log()));
        QVERIFY(box.log().contains("[main] exit: 0"));
        QVERIFY(!QFileInfo::exists(box.installDir()));
        QVERIFY(!QFileInfo::exists(box.launcher()));
        QVERIFY(!QFileInfo::exists(settings));
        QVERIFY(!QFileInfo::exists(data));
        setup.waitForFinished(5000);
    }
}

// A shown uninstall with "Remove settings" whose data folder cannot go (a file in it is
// immutable): the error page names it whole, the window grown for it, and marks the last step in
// red.
void TestSetupGui::uninstallThatLeavesFiles()
{
    QFETCH(int, scale);
    SetupSandbox box;
    QVERIFY(box.isValid());
    const StuckInstallation stuck(box);
    QVERIFY(stuck.isInstalled());
    if (!stuck.isStuck())
        QSKIP("no immutable files here (needs CAP_LINUX_IMMUTABLE)");

    const QProcessEnvironment env = shownEnvironment(box, scale);
    const int exits = box.exitLines();
    QProcess setup;
    QRect window;
    QVERIFY2(startShownUninstall(box, env, scale, setup, &window), qPrintable(box.log()));
    const QRect button = findColor(screenshot(), kAccent, window);
    click(QPoint(button.center().x(), button.top() - 36 * scale));
    QTest::qWait(300);
    click(button.center());

    // The error box over the grown window: set aside, to see the page.
    QStringList ids;
    QList<QRect> rects;
    QVERIFY(waitUntil(
        [&] {
            ids.clear();
            rects = windows(&ids);
            return rects.size() == 2;
        },
        30000));
    const int boxIndex = rects.at(0).width() == window.width() ? 1 : 0;
    const QRect grown = rects.at(1 - boxIndex);
    QProcess::execute("xdotool", {"windowmove", "--sync", ids.at(boxIndex), "0", "0"});
    QTest::qWait(300);
    const QImage shot = screenshot();
    save(shot, grown, "uninstall-error", scale);
    QVERIFY2(grown.height() > window.height(),
             qPrintable(QString("%1 <= %2").arg(grown.height()).arg(window.height())));
    // The failed step in red, in the lower part of the page.
    QVERIFY(findColor(shot, QColor("#d93025"), grown).isValid());

    QProcess::execute("xdotool", {"windowactivate", "--sync", ids.at(boxIndex)});
    QProcess::execute("xdotool", {"key", "Return"});
    QVERIFY(waitUntil([&] { return windows().size() == 1; }));
    QProcess::execute("xdotool", {"windowactivate", "--sync", ids.at(1 - boxIndex)});
    QProcess::execute("xdotool", {"key", "alt+F4"});
    QVERIFY2(box.waitForStagedExit(exits, 30000), qPrintable(box.log()));
    QVERIFY(box.log().contains("[main] exit: 1"));
    QVERIFY(QFileInfo::exists(stuck.keptFile()));
    QVERIFY(!QFileInfo::exists(box.installDir()));
    setup.waitForFinished(5000);
}

void TestSetupGui::uninstallOnASmallScreen_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("scale 1") << 1.0;
    QTest::newRow("scale 1.5") << 1.5;
    QTest::newRow("scale 2") << 2.0;
}

// On a 1024 x 600 screen (tst_setup_gui_small) at every scale: the shown uninstall's window lies
// within the screen's free area with its Uninstall button whole in view, and so do the error box
// of a run that leaves a file and the window behind it.
void TestSetupGui::uninstallOnASmallScreen()
{
    QFETCH(qreal, scale);
    if (QGuiApplication::primaryScreen()->size() != QSize(1024, 600))
        QSKIP("on a 1024 x 600 screen only");
    SetupSandbox box;
    QVERIFY(box.isValid());
    const StuckInstallation stuck(box);
    QVERIFY(stuck.isInstalled());
    if (!stuck.isStuck())
        QSKIP("no immutable files here (needs CAP_LINUX_IMMUTABLE)");

    const QRect area = xWorkArea();
    QVERIFY(area.isValid());
    const auto inside = [&](const QRect& r) {
        QString text;
        QDebug(&text) << r << "in" << area;
        return text;
    };
    const int exits = box.exitLines();
    QProcess setup;
    QRect window;
    QString windowId;
    QVERIFY2(startShownUninstall(box, shownEnvironment(box, scale), scale, setup, &window, true,
                                 &windowId),
             qPrintable(box.log()));
    // Fitted once the window manager has framed it.
    QRect frame;
    QVERIFY2(waitUntil([&] { return area.contains(frame = xWindowFrame(windowId)); }),
             qPrintable(inside(frame)));
    // The Uninstall button whole in view (its edges drawn at a fractional scale may blend).
    const QSize buttonSize = (QSizeF(180, 40) * scale).toSize();
    QProcess::execute("xdotool", {"mousemove", "--sync", "0", "0"});
    QRect button;
    QVERIFY2(waitUntil([&] {
                 frame = xWindowFrame(windowId);
                 button = findColor(screenshot(), kAccent, frame);
                 return qAbs(button.width() - buttonSize.width()) <= 2
                     && qAbs(button.height() - buttonSize.height()) <= 2;
             }),
             qPrintable(inside(button)));
    save(screenshot(), frame, "small-uninstall", scale);

    click(QPoint(button.center().x(), button.top() - qRound(36 * scale)));
    QVERIFY(waitUntil([&] {
        return findColor(
                   screenshot(), kAccent,
                   frame.adjusted(0, 0, 0, button.top() - qRound(12 * scale) - frame.bottom()))
            .isValid();
    }));
    click(button.center());

    // The error box within the free area, over the window, which stays within it too.
    QStringList ids;
    QVERIFY(waitUntil(
        [&] {
            ids = visibleWindowIds({"--name", "^Nestrel$"});
            return ids.size() == 2;
        },
        30000));
    const QString boxId = ids.at(0) == windowId ? ids.at(1) : ids.at(0);
    QRect boxFrame;
    QVERIFY2(waitUntil([&] { return area.contains(boxFrame = xWindowFrame(boxId)); }),
             qPrintable(inside(boxFrame)));
    QVERIFY2(waitUntil([&] { return area.contains(frame = xWindowFrame(windowId)); }),
             qPrintable(inside(frame)));
    save(screenshot(), area, "small-uninstall-error-box", scale);

    QProcess::execute("xdotool", {"windowactivate", "--sync", boxId});
    QProcess::execute("xdotool", {"key", "Return"});
    QVERIFY(waitUntil([&] { return visibleWindowIds({"--name", "^Nestrel$"}).size() == 1; }));
    QVERIFY2(waitUntil([&] { return area.contains(frame = xWindowFrame(windowId)); }),
             qPrintable(inside(frame)));
    save(screenshot(), frame, "small-uninstall-error", scale);

    QProcess::execute("xdotool", {"windowactivate", "--sync", windowId});
    QProcess::execute("xdotool", {"key", "alt+F4"});
    QVERIFY2(box.waitForStagedExit(exits, 30000), qPrintable(box.log()));
    QVERIFY(box.log().contains("[main] exit: 1"));
    setup.waitForFinished(5000);
}

QTEST_MAIN(TestSetupGui)
#include "tst_setup_gui.moc"
