/*
 * Test helpers for the system tray. TraySettings sets the application's identity and loads default
 * settings inside a test environment. The free functions wait for the tray icon to settle and send
 * real clicks at screen points through an external command. They also list a menu's entries as
 * text and drive the tray's context menu from outside. A test typically calls waitEmbedded, then
 * withTrayMenu with a function that reads the menu or calls clickEntry.
 */
#include "trayfixture.h"

#include "inihelper.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

TraySettings::TraySettings()
    : m_env(std::make_unique<TestEnv>())
{
    QCoreApplication::setOrganizationName(QStringLiteral("Maelor"));
    QCoreApplication::setApplicationName(QStringLiteral("Nestrel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Nestrel"));
    // Parented to the application, yet deleted explicitly in the destructor, so it goes before the
    // application does.
    m_ini = new IniHelper(QCoreApplication::instance());
    m_ini->loadDefaults();
}

TraySettings::~TraySettings()
{
    delete m_ini;
}

bool waitEmbedded(const QSystemTrayIcon& icon)
{
    QRect last;
    QElapsedTimer stable;
    // Succeeds once the icon is visible with a valid geometry off the origin that has stayed
    // unchanged for 200 ms; any change restarts the clock, and 10000 is the bound given to
    // waitUntil.
    return waitUntil(
        [&] {
            const QRect geometry = icon.geometry();
            if (!icon.isVisible() || !geometry.isValid() || geometry.topLeft().isNull()
                || geometry != last) {
                last = geometry;
                stable.start();
                return false;
            }
            return stable.elapsed() >= 200;
        },
        10000);
}

bool clickAt(const QPoint& globalPos, int button)
{
    // True only when the command exits with 0; the button is passed on as a number (3 for the
    // right button, as withTrayMenu uses it).
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(globalPos.x()),
                              QString::number(globalPos.y()), QStringLiteral("click"),
                              QString::number(button)})
        == 0;
}

QStringList menuEntries(const QMenu* menu)
{
    QStringList entries;
    const auto actions = menu->actions();
    // A separator becomes "-", a submenu "Name >", a checked action "[x] Name", and the rest the
    // plain text.
    for (const QAction* action : actions) {
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else if (action->menu())
            entries << action->text() + QStringLiteral(" >");
        else if (action->isChecked())
            entries << QStringLiteral("[x] ") + action->text();
        else
            entries << action->text();
    }
    return entries;
}

QMenu* openPopupMenu()
{
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Null when no popup is active or it is hidden.
    return menu && menu->isVisible() ? menu : nullptr;
}

bool withTrayMenu(const QSystemTrayIcon& icon, const std::function<void(QMenu*)>& fn)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    // fn runs once, on the first poll that finds an open popup. A 5000 ms single shot then closes
    // the menu if fn left it open, and the QPointer skips a menu already deleted.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMenu* menu = openPopupMenu();
        if (ran || !menu)
            return;
        ran = true;
        poll.stop();
        fn(menu);
        QPointer<QMenu> guard(menu);
        QTimer::singleShot(5000, [guard] {
            if (guard)
                guard->close();
        });
    });
    poll.start();
    // Two right clicks on the same spot in quick succession make a double click, which opens
    // nothing; alternate between two spots of the icon far enough apart.
    static bool upper = false;
    // Static, so the spot alternates across calls, not within one.
    upper = !upper;
    if (!clickAt(icon.geometry().center() + (upper ? QPoint(-4, -7) : QPoint(4, 7)), 3))
        return false;
    // Waits for fn to have run and the popup to be closed; false if the click could not be sent.
    return waitUntil([&] { return ran && !QApplication::activePopupWidget(); }, 10000);
}

bool clickEntry(QMenu* menu, const QString& path)
{
    // For example, "View/Sort" clicks "View", waits for its submenu to show, then clicks "Sort".
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        QAction* found = nullptr;
        const auto actions = menu->actions();
        for (QAction* action : actions) {
            // When several actions share the text, the last one is clicked.
            if (action->text() == parts.at(i))
                found = action;
        }
        if (!found || !clickAt(menu->mapToGlobal(menu->actionGeometry(found).center()), 1))
            return false;
        if (i + 1 < parts.size()) {
            menu = found->menu();
            // Each part but the last must open a submenu that becomes visible within 5000.
            if (!menu || !waitUntil([menu] { return menu->isVisible(); }, 5000))
                return false;
        }
    }
    return true;
}
