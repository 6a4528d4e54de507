// The tray icon in an XEmbed tray (trayer): real clicks on the icon, the context menu and its
// entries, the style sheets on the open menu, and the eight seconds of visibility.
#include "systrayicon.h"

#include "inihelper.h"
#include "qmlhelper.h"
#include "testenv.h"
#include "trayfixture.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The order matters: entryEmitsItsSignal builds its spies in this order and finds the expected one
// by indexOf.
const QStringList kMenuSignals = {
    QStringLiteral("sigMenuStayOnTop(bool)"), QStringLiteral("sigMenuSettings()"),
    QStringLiteral("sigMenuAbout()"),         QStringLiteral("sigMenuReport()"),
    QStringLiteral("sigMenuCheckUpdate()"),   QStringLiteral("sigMenuOcellus()"),
    QStringLiteral("sigQuitApp()"),
};

// Returns an empty string when the file cannot be opened, so the callers' contains checks fail
// instead of reading nothing silently.
QString readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestSysTrayIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void shownInTray();
    void leftClickAsksForWindow();
    void contextMenuEntries();
    void entryEmitsItsSignal_data();
    void entryEmitsItsSignal();
    void stayOnTopFollowsSetting_data();
    void stayOnTopFollowsSetting();
    void secondContextClickIgnored();
    void styleSheetsStyleTheMenu_data();
    void styleSheetsStyleTheMenu();
    void hiddenAfterEightSecondsWhenTrayOff();
    void turnedOnMeanwhileStaysVisible();

private:
    std::unique_ptr<TraySettings> m_settings;
    std::unique_ptr<SysTrayIcon> m_icon;
};

void TestSysTrayIcon::initTestCase()
{
    // Without a StatusNotifierItem watcher Qt embeds the icon into the XEmbed tray; make sure no
    // session bus of the surroundings offers one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nestrel-no-bus");
    // Waits up to 10 s for the tray to offer itself.
    QVERIFY(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
}

void TestSysTrayIcon::cleanupTestCase()
{
    // Restores the application style sheet in case a style sheet case stopped before resetting it.
    qApp->setStyleSheet(QString());
}

void TestSysTrayIcon::init()
{
    // Each case gets fresh settings. cleanup destroys the icon before them.
    m_settings = std::make_unique<TraySettings>();
}

void TestSysTrayIcon::cleanup()
{
    // A case that failed with its menu still open would otherwise leave the popup running into the
    // next case.
    if (QMenu* menu = openPopupMenu())
        menu->close();
    m_icon.reset();
    m_settings.reset();
}

void TestSysTrayIcon::shownInTray()
{
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(!m_icon->isVisible()); // shown from the event loop
    QVERIFY(waitEmbedded(*m_icon));
    QCOMPARE(m_icon->toolTip(), QStringLiteral("Nestrel"));
    QVERIFY(!m_icon->icon().isNull());
    QVERIFY(!m_icon->contextMenu()); // the menu is built at each context click

    const QImage logo(QStringLiteral(":/logo/256.png"));
    QCOMPARE(logo.size(), QSize(256, 256));
    // The base logo must be 256 pixels square with an alpha channel.
    QVERIFY(logo.hasAlphaChannel());
    // The variants that high-density lookup picks for device pixel ratios 2 and 3.
    QCOMPARE(QImage(QStringLiteral(":/logo/256@2x.png")).size(), QSize(512, 512));
    QCOMPARE(QImage(QStringLiteral(":/logo/256@3x.png")).size(), QSize(768, 768));
}

void TestSysTrayIcon::leftClickAsksForWindow()
{
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitEmbedded(*m_icon));
    QSignalSpy show(QmlHelper::Instance(), &QmlHelper::sigShowWnd);
    QVERIFY(clickAt(m_icon->geometry().center(), 1));
    QVERIFY(waitUntil([&] { return show.count() == 1; }));
    // A left click asks for the window with false as the argument and opens no menu.
    QCOMPARE(show.first().first().toBool(), false);
    QVERIFY(!openPopupMenu());
}

void TestSysTrayIcon::contextMenuEntries()
{
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitEmbedded(*m_icon));
    QStringList entries, aboutEntries;
    QString styleSheet;
    QVERIFY(withTrayMenu(*m_icon, [&](QMenu* menu) {
        entries = menuEntries(menu);
        const auto actions = menu->actions();
        for (const QAction* action : actions) {
            if (action->menu())
                aboutEntries = menuEntries(action->menu());
        }
        styleSheet = menu->styleSheet();
        menu->close();
    }));
    QCOMPARE(entries, QStringList({"Stay on top", "Settings", "About >", "Quit"})); // no separators
    QCOMPARE(
        aboutEntries,
        QStringList({"About Nestrel", "Found a bug?", "Check for update", "-", "Get Ocellus"}));
    // At opening, the menu's own style sheet is the application's sheet.
    QCOMPARE(styleSheet, qApp->styleSheet());
}

void TestSysTrayIcon::entryEmitsItsSignal_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QVariantList>("arguments");
    QTest::newRow("stay on top") << "Stay on top"
                                 << "sigMenuStayOnTop(bool)" << QVariantList {true};
    QTest::newRow("settings") << "Settings"
                              << "sigMenuSettings()" << QVariantList {};
    QTest::newRow("about") << "About/About Nestrel"
                           << "sigMenuAbout()" << QVariantList {};
    QTest::newRow("report") << "About/Found a bug?"
                            << "sigMenuReport()" << QVariantList {};
    QTest::newRow("update") << "About/Check for update"
                            << "sigMenuCheckUpdate()" << QVariantList {};
    QTest::newRow("ocellus") << "About/Get Ocellus"
                             << "sigMenuOcellus()" << QVariantList {};
    QTest::newRow("quit") << "Quit"
                          << "sigQuitApp()" << QVariantList {};
}

void TestSysTrayIcon::entryEmitsItsSignal()
{
    QFETCH(QString, entry);
    QFETCH(QString, signal);
    QFETCH(QVariantList, arguments);

    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitEmbedded(*m_icon));
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const QString& name : kMenuSignals) {
        // The "2" prefix is the one Qt's SIGNAL macro adds, which the const char* constructor of
        // QSignalSpy expects.
        const QByteArray sig = "2" + name.toLatin1();
        spies.push_back(std::make_unique<QSignalSpy>(QmlHelper::Instance(), sig.constData()));
    }
    if (signal == QLatin1String("sigQuitApp()"))
        QTest::ignoreMessage(QtDebugMsg, "+++++++++++++++++++++++++++++++++++++  quit from  menu");

    bool clicked = false;
    QVERIFY(withTrayMenu(*m_icon, [&](QMenu* menu) { clicked = clickEntry(menu, entry); }));
    QVERIFY(clicked);
    const int expected = kMenuSignals.indexOf(signal);
    // Waits for the expected signal, then requires every other menu signal to have stayed silent.
    QVERIFY(waitUntil([&] { return spies.at(expected)->count() == 1; }));
    QCOMPARE(spies.at(expected)->first(), arguments);
    for (int i = 0; i < int(spies.size()); ++i)
        QCOMPARE(spies.at(i)->count(), i == expected ? 1 : 0);
}

void TestSysTrayIcon::stayOnTopFollowsSetting_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

void TestSysTrayIcon::stayOnTopFollowsSetting()
{
    QFETCH(bool, stored);
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitEmbedded(*m_icon));
    QSignalSpy stayOnTop(QmlHelper::Instance(), &QmlHelper::sigMenuStayOnTop);

    // The menu is built at each opening, so a change of the setting shows at the next one.
    m_settings->ini()->setIni(QStringLiteral("stay_on_top"), !stored);
    QVERIFY(withTrayMenu(*m_icon, [](QMenu* menu) { menu->close(); }));
    m_settings->ini()->setIni(QStringLiteral("stay_on_top"), stored);
    QStringList entries;
    bool clicked = false;
    QVERIFY(withTrayMenu(*m_icon, [&](QMenu* menu) {
        entries = menuEntries(menu);
        clicked = clickEntry(menu, QStringLiteral("Stay on top"));
    }));
    QVERIFY(clicked);
    // A checked entry appears with the "[x] " prefix.
    QCOMPARE(entries.first(), stored ? QStringLiteral("[x] Stay on top") : "Stay on top");
    QVERIFY(waitUntil([&] { return stayOnTop.count() == 1; }));
    // The click emits the toggled value, which is the opposite of the stored one.
    QCOMPARE(stayOnTop.first().first().toBool(), !stored);
}

void TestSysTrayIcon::secondContextClickIgnored()
{
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitEmbedded(*m_icon));
    QMenu* first = nullptr;
    QMenu* during = nullptr;
    QVERIFY(withTrayMenu(*m_icon, [&](QMenu* menu) {
        first = menu;
        // Reported again while the menu runs: no second menu inside the first.
        Q_EMIT m_icon->activated(QSystemTrayIcon::Context);
        during = openPopupMenu();
        menu->close();
    }));
    // The popup found during the second context click is the first menu itself.
    QCOMPARE(during, first);
    // Once closed, the next context click opens a menu again.
    QVERIFY(withTrayMenu(*m_icon, [](QMenu* menu) { menu->close(); }));
}

void TestSysTrayIcon::styleSheetsStyleTheMenu_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<QString>("checkMark");
    // Each row gives a theme's sheet, its menu background and border colours, and its check mark
    // image.
    QTest::newRow("light") << "://def.css" << QColor("white") << QColor("#c6c6c6")
                           << ":/img/done_black.svg";
    QTest::newRow("dark") << "://dark.css" << QColor("#222222") << QColor("#171717")
                          << ":/img/done_white.svg";
}

void TestSysTrayIcon::styleSheetsStyleTheMenu()
{
    QFETCH(QString, path);
    QFETCH(QColor, background);
    QFETCH(QColor, border);
    QFETCH(QString, checkMark);

    const QString css = readResource(path);
    QVERIFY(css.contains(QLatin1String("QMenu")));
    // mid(1) drops the first colon of the resource path, so the check also matches a sheet that
    // writes the path with a different prefix.
    QVERIFY(css.contains(checkMark.mid(1)));
    QVERIFY(!QImage(checkMark).isNull());

    // The theme switch sets the application style sheet; the next opening uses it.
    qApp->setStyleSheet(css);
    // Turned on so that the "Stay on top" entry draws its check mark.
    m_settings->ini()->setIni(QStringLiteral("stay_on_top"), true);
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitEmbedded(*m_icon));
    QImage shot;
    QString menuCss;
    QVERIFY(withTrayMenu(*m_icon, [&](QMenu* menu) {
        menuCss = menu->styleSheet();
        shot = menu->grab().toImage();
        menu->close();
    }));
    // Reset before the comparisons, so a failed check does not leave the sheet set for later
    // cases.
    qApp->setStyleSheet(QString());

    QCOMPARE(menuCss, css);
    QVERIFY(!shot.isNull());
    // The pixel at the left edge, halfway down, is the border; the pixel three in from the
    // bottom-left corner is the background.
    QCOMPARE(shot.pixelColor(0, shot.height() / 2), border);
    QCOMPARE(shot.pixelColor(3, shot.height() - 3), background);
    // The check mark of "Stay on top" is drawn in the item's left padding, in the theme's colour.
    const QColor mark
        = css.contains(QLatin1String("done_white")) ? QColor(Qt::white) : QColor("#333333");
    bool markFound = false;
    // Scans the first 24 columns and 29 rows, which cover the first entry's left padding.
    for (int x = 1; x < 25 && !markFound; ++x) {
        for (int y = 1; y < 30 && !markFound; ++y)
            markFound = shot.pixelColor(x, y) == mark;
    }
    QVERIFY(markFound);
}

void TestSysTrayIcon::hiddenAfterEightSecondsWhenTrayOff()
{
    SysTrayIcon wanted; // made while the setting is on
    // Only the icon built after this change should hide.
    m_settings->ini()->setIni(QStringLiteral("show_tray"), false);
    QElapsedTimer clock;
    clock.start();
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitEmbedded(*m_icon));
    QVERIFY(waitEmbedded(wanted));
    QVERIFY(waitUntil([&] { return !m_icon->isVisible(); }, 15000));
    // The clock starts before the icon is made, so 7500 ms leaves room for timer slack on the
    // eight seconds.
    QVERIFY2(clock.elapsed() >= 7500, qPrintable(QString::number(clock.elapsed())));
    // The icon made while the setting was on is not hidden by the later change.
    QVERIFY(wanted.isVisible());
}

void TestSysTrayIcon::turnedOnMeanwhileStaysVisible()
{
    m_settings->ini()->setIni(QStringLiteral("show_tray"), false);
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitEmbedded(*m_icon));
    // The settings window turns the tray on within the first seconds; the controller shows it.
    m_settings->ini()->setIni(QStringLiteral("show_tray"), true);
    m_icon->show();
    // The icon must not disappear at any point in 10 s, longer than the eight seconds in which it
    // would otherwise hide.
    QVERIFY(!waitUntil([&] { return !m_icon->isVisible(); }, 10000));
}

QTEST_MAIN(TestSysTrayIcon)
#include "tst_systrayicon.moc"
