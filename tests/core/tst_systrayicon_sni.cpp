// The tray icon with a StatusNotifierItem host: a fake watcher on the session bus stands in for
// the desktop's host, reads the menu the icon hands over (com.canonical.dbusmenu) and clicks its
// entries as a host does.
#include "systrayicon.h"

#include "inihelper.h"
#include "qmlhelper.h"
#include "testenv.h"
#include "trayfixture.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDateTime>
#include <QMenu>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Plays the host's half of the StatusNotifierItem protocol against one SysTrayIcon that every test
// shares. FakeWatcher, exported under kWatcherService on a private connection and served from its
// own thread, collects the service name the icon registers. initTestCase then reads the icon's
// Menu property to get the dbusmenu path. Tests fetch the menu through layout(), which readLayout
// turns into a MenuEntry tree and entryTexts into strings. They send Event, Activate or
// ContextMenu through callIcon and check the signals QmlHelper emits.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The host side of the protocol, served from a thread of its own so that Qt's blocking calls
// to it from the GUI thread are answered.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Answers true unconditionally, so any reader of IsStatusNotifierHostRegistered sees a host
    // present for the whole run.
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        // items() is polled from the GUI thread in initTestCase's waitUntil while
        // RegisterStatusNotifierItem runs on the watcher thread, so both take m_mutex. The list is
        // returned by value so the caller holds no lock.
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    // Invoked by the bus on the watcher thread. Every call appends, so a repeated registration
    // would appear twice in arrival order, and initTestCase takes the first.
    void RegisterStatusNotifierItem(const QString& service)
    {
        QMutexLocker lock(&m_mutex);
        m_items << service;
    }
    void RegisterStatusNotifierHost(const QString&) { }

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// One node of a dbusmenu layout: its id (0 for the root), its properties such as label, type,
// toggle-state and children-display, and its children in menu order.
struct MenuEntry
{
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

// Reads a layout structure: the id and properties first, then the array of children. Each child is
// wrapped in a D-Bus variant holding another such structure, so the function recurses once per
// child and follows the menu's nesting.
MenuEntry readLayout(const QDBusArgument& arg)
{
    MenuEntry entry;
    arg.beginStructure();
    arg >> entry.id >> entry.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        entry.children << readLayout(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return entry;
}

// Entries as a host shows them: "text", "[x] text" when checked, "-" for a separator and
// "text >" for a sub-menu.
QStringList entryTexts(const MenuEntry& menu)
{
    QStringList texts;
    // Only direct children are rendered, so a sub-menu's entries need a separate call on that
    // child, as menuHandedToHost does with children.at(2). The checks run in order: a separator
    // wins over everything, and a sub-menu shows as "label >" even if it carries a toggle-state.
    for (const MenuEntry& child : menu.children) {
        const QVariantMap& p = child.properties;
        if (p.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
            texts << QStringLiteral("-");
        else if (p.value(QStringLiteral("children-display")).toString() == QLatin1String("submenu"))
            texts << p.value(QStringLiteral("label")).toString() + QStringLiteral(" >");
        else if (p.value(QStringLiteral("toggle-state")).toInt() == 1)
            texts << QStringLiteral("[x] ") + p.value(QStringLiteral("label")).toString();
        else
            texts << p.value(QStringLiteral("label")).toString();
    }
    return texts;
}

} // namespace

class TestSysTrayIconSni : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void menuHandedToHost();
    void hostClickEmitsSignal_data();
    void hostClickEmitsSignal();
    void stayOnTopFollowsSetting();
    void reportedContextClickOpensNoSecondMenu();
    void activateAsksForWindow();
    void menuFollowsLanguage();

private:
    // A call to the icon, answered while this thread keeps serving events.
    QDBusMessage callIcon(const QString& path, const QString& interface, const QString& method,
                          const QVariantList& args);
    MenuEntry layout();
    int entryId(const QString& path);

    std::unique_ptr<TraySettings> m_settings;
    QThread m_watcherThread;
    FakeWatcher* m_watcher = nullptr;
    std::unique_ptr<SysTrayIcon> m_icon;
    QString m_itemService;
    QString m_menuPath;
};

void TestSysTrayIconSni::initTestCase()
{
    m_settings = std::make_unique<TraySettings>();
    // A named connection of its own, so the watcher's name and object belong to a different bus
    // client than QDBusConnection::sessionBus(), which callIcon uses.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("fake-watcher"));
    QVERIFY(bus.isConnected());
    // Left unparented so it can be moved to m_watcherThread. cleanupTestCase deletes it only after
    // that thread has stopped.
    m_watcher = new FakeWatcher;
    m_watcher->moveToThread(&m_watcherThread);
    m_watcherThread.start();
    QVERIFY(
        bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    QVERIFY(bus.registerService(kWatcherService));

    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitUntil([this] { return !m_watcher->items().isEmpty(); }, 10000));
    QVERIFY(m_icon->isVisible());
    m_itemService = m_watcher->items().constFirst();
    const QDBusMessage reply = callIcon(
        QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), "Menu"});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    m_menuPath = reply.arguments()
                     .constFirst()
                     .value<QDBusVariant>()
                     .variant()
                     .value<QDBusObjectPath>()
                     .path();
    QVERIFY(!m_menuPath.isEmpty());
}

void TestSysTrayIconSni::cleanupTestCase()
{
    // The icon goes first, while the watcher is still on the bus. The thread is quit and joined
    // before delete, so no slot can still be running on the freed watcher.
    m_icon.reset();
    QDBusConnection bus(QStringLiteral("fake-watcher"));
    bus.unregisterService(kWatcherService);
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-watcher"));
    m_watcherThread.quit();
    m_watcherThread.wait();
    delete m_watcher;
    m_settings.reset();
}

QDBusMessage TestSysTrayIconSni::callIcon(const QString& path, const QString& interface,
                                          const QString& method, const QVariantList& args)
{
    // A blocking call would hold this thread while the icon's answer needs this thread's events,
    // so the call is sent with asyncCall and waitUntil keeps events flowing. The 6 s wait outlasts
    // the 5 s call timeout, so by then the pending call holds either a reply or a timeout error.
    QDBusMessage call = QDBusMessage::createMethodCall(m_itemService, path, interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, 5000);
    waitUntil([&] { return pending.isFinished(); }, 6000);
    return pending.reply();
}

MenuEntry TestSysTrayIconSni::layout()
{
    // The arguments are parent id 0 (the root), depth -1 (all levels) and an empty property list
    // (all properties). The reply carries a revision number followed by the layout, hence argument
    // 1. Any error yields an empty MenuEntry.
    const QDBusMessage reply = callIcon(m_menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                        QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    return readLayout(reply.arguments().at(1).value<QDBusArgument>());
}

int TestSysTrayIconSni::entryId(const QString& path)
{
    // Walks a '/'-separated path of raw labels one level at a time. For "About/Found a bug?" it
    // finds the child labelled About, descends into it, then returns the id of "Found a bug?". The
    // first matching label wins, and a segment with no match gives -1.
    MenuEntry menu = layout();
    int id = -1;
    for (const QString& label : path.split(QLatin1Char('/'))) {
        // Reset for each segment, so a miss at a deeper level is not hidden by the id found one
        // level up.
        id = -1;
        for (const MenuEntry& child : std::as_const(menu.children)) {
            if (child.properties.value(QStringLiteral("label")).toString() == label) {
                id = child.id;
                menu = child;
                break;
            }
        }
        if (id < 0)
            return -1;
    }
    return id;
}

void TestSysTrayIconSni::menuHandedToHost()
{
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(m_icon->contextMenu());
    const MenuEntry menu = layout();
    QCOMPARE(entryTexts(menu), QStringList({"Stay on top", "Settings", "About >", "Quit"}));
    QCOMPARE(
        entryTexts(menu.children.at(2)),
        QStringList({"About Nestrel", "Found a bug?", "Check for update", "-", "Get Ocellus"}));
    QCOMPARE(menu.children.at(0).properties.value("toggle-type").toString(),
             QStringLiteral("checkmark"));
}

void TestSysTrayIconSni::hostClickEmitsSignal_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("signal");
    // Each row stores its signal as a SIGNAL() signature, so the string-based QSignalSpy
    // constructor can watch a different signal per row.
    QTest::newRow("settings") << "Settings" << QByteArray(SIGNAL(sigMenuSettings()));
    QTest::newRow("about") << "About/About Nestrel" << QByteArray(SIGNAL(sigMenuAbout()));
    QTest::newRow("report") << "About/Found a bug?" << QByteArray(SIGNAL(sigMenuReport()));
    QTest::newRow("update") << "About/Check for update" << QByteArray(SIGNAL(sigMenuCheckUpdate()));
    QTest::newRow("ocellus") << "About/Get Ocellus" << QByteArray(SIGNAL(sigMenuOcellus()));
    QTest::newRow("quit") << "Quit" << QByteArray(SIGNAL(sigQuitApp()));
}

void TestSysTrayIconSni::hostClickEmitsSignal()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, signal);
    const int id = entryId(entry);
    QVERIFY(id > 0);
    QSignalSpy spy(QmlHelper::Instance(), signal.constData());
    // Quit is expected to log a debug line; ignoreMessage makes that line required as well as
    // silent.
    if (entry == QLatin1String("Quit"))
        QTest::ignoreMessage(QtDebugMsg, "+++++++++++++++++++++++++++++++++++++  quit from  menu");
    callIcon(m_menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
              uint(QDateTime::currentSecsSinceEpoch())});
    QVERIFY(waitUntil([&] { return spy.count() == 1; }));
}

void TestSysTrayIconSni::stayOnTopFollowsSetting()
{
    // The handed-over menu lives on, so it follows the stored setting.
    for (const bool stored : {true, false}) {
        // Each value is written and then polled for, because the menu on the bus updates
        // asynchronously. The loop ends with the setting false, so the click below turns it on and
        // the signal's argument must be true.
        m_settings->ini()->setIni(QStringLiteral("stay_on_top"), stored);
        QVERIFY(waitUntil([&] {
            return entryTexts(layout()).value(0)
                == (stored ? QStringLiteral("[x] Stay on top") : "Stay on top");
        }));
    }
    QSignalSpy stayOnTop(QmlHelper::Instance(), &QmlHelper::sigMenuStayOnTop);
    callIcon(m_menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
             {entryId(QStringLiteral("Stay on top")), QStringLiteral("clicked"),
              QVariant::fromValue(QDBusVariant(0)), uint(QDateTime::currentSecsSinceEpoch())});
    QVERIFY(waitUntil([&] { return stayOnTop.count() == 1; }));
    QCOMPARE(stayOnTop.first().first().toBool(), true);
}

void TestSysTrayIconSni::reportedContextClickOpensNoSecondMenu()
{
    // Counts every activation the icon reports, while the timer below polls every 50 ms for a
    // popup of our own.
    QSignalSpy activated(m_icon.get(), &QSystemTrayIcon::activated);
    // A menu of our own would run its own event loop; note it and close it.
    bool popped = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (QMenu* menu = openPopupMenu()) {
            popped = true;
            menu->close();
        }
    });
    watch.start(50);
    callIcon(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
             QStringLiteral("ContextMenu"), {10, 10});
    // The icon handles the report before the spy sees it.
    QVERIFY(waitUntil([&] { return activated.count() == 1; }));
    QCOMPARE(activated.first().first().value<QSystemTrayIcon::ActivationReason>(),
             QSystemTrayIcon::Context);
    QVERIFY(!popped);
}

void TestSysTrayIconSni::activateAsksForWindow()
{
    QSignalSpy show(QmlHelper::Instance(), &QmlHelper::sigShowWnd);
    callIcon(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
             QStringLiteral("Activate"), {10, 10});
    QVERIFY(waitUntil([&] { return show.count() == 1; }));
    QCOMPARE(show.first().first().toBool(), false);
}

void TestSysTrayIconSni::menuFollowsLanguage()
{
    // The menu is handed over before the start-up installs the user's language.
    const auto labels = [this] {
        // The "[x] " mark is stripped so the comparison holds whatever stay_on_top value earlier
        // tests left behind.
        return entryTexts(layout()).replaceInStrings(QStringLiteral("[x] "), QString());
    };
    const QStringList english {"Stay on top", "Settings", "About >", "Quit"};
    QCOMPARE(labels(), english);
    {
        // Scoped to this block: destroying the translator removes it from the application, after
        // which the menu must return to English.
        QTranslator chinese;
        QVERIFY(chinese.load(binPath(QStringLiteral("i18n/zh_CN.qm"))));
        QVERIFY(QCoreApplication::installTranslator(&chinese));
        QVERIFY(waitUntil([&] {
            return labels() == QStringList({"窗口置顶", "设置", "关于 >", "退出"});
        }));
        QCOMPARE(entryTexts(layout().children.at(2)),
                 QStringList({"关于 Nestrel", "反馈问题", "检查更新", "-", "获取 Ocellus"}));
        QSignalSpy settings(QmlHelper::Instance(), &QmlHelper::sigMenuSettings);
        // The translated label is passed because entryId compares labels exactly as the menu holds
        // them.
        callIcon(m_menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                 {entryId(QStringLiteral("设置")), QStringLiteral("clicked"),
                  QVariant::fromValue(QDBusVariant(0)), uint(QDateTime::currentSecsSinceEpoch())});
        QVERIFY(waitUntil([&] { return settings.count() == 1; }));
    }
    QVERIFY(waitUntil([&] { return labels() == english; }));
}

QTEST_MAIN(TestSysTrayIconSni)
#include "tst_systrayicon_sni.moc"
