/*
 * Runs the application's tray icon. It shows the logo, turns a click into a show-window request
 * and turns the menu's items into signals of the QmlHelper hub. When a StatusNotifierItem host is
 * registered, one menu is built up front and handed to the host. That menu is kept in step with
 * the stay-on-top setting and rebuilt on a language change. Otherwise a fresh menu is built and
 * run on every context request. The icon is shown right after start, hidden after a delay when the
 * tray setting is off, and re-set after screen and DPI changes.
 */
#include "systrayicon.h"

#include "common/platform/trayhost.h"
#include "inihelper.h"
#include "nestrelapp.h"
#include "qmlhelper.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

const QString kLogo = QStringLiteral(":/logo/256.png");
const QString kStayOnTopAction = QStringLiteral("stay_on_top");
// Even with the tray turned off, the icon shows for this long after start.
constexpr int kHideDelayMs = 8000;

using KeyGetter = QString (IniHelper::*)() const;

// Reads a boolean setting through the IniHelper getter that names its key; fallback is returned
// when appIni() gives no settings object. For example, isSettingOn(&IniHelper::show_tray, true)
// yields true then.
bool isSettingOn(KeyGetter key, bool fallback)
{
    const IniHelper* ini = appIni();
    return ini ? ini->getIniBl((ini->*key)()) != 0 : fallback;
}

} // namespace

SysTrayIcon::SysTrayIcon(QObject* parent)
    : QSystemTrayIcon(parent)
{
    // Guards against a second menu opening while one runs its nested event loop.
    m_menuOpen = false;
    setToolTip(QGuiApplication::applicationDisplayName());
    updateIcon();
    connect(this, &QSystemTrayIcon::activated, this, &SysTrayIcon::onActivated);

    // The icon is always shown first. When the setting is off, hideUnlessWanted runs 8000 ms later
    // and checks the setting again at that point.
    QTimer::singleShot(0, this, &SysTrayIcon::show);
    if (!isSettingOn(&IniHelper::show_tray, true))
        QTimer::singleShot(kHideDelayMs, this, &SysTrayIcon::hideUnlessWanted);

    // Only the screen that is primary at construction is watched for DPI changes; the
    // application-wide signals below cover screens being added, removed or made primary.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        connect(screen, &QScreen::physicalDotsPerInchChanged, this, [this, screen](qreal dpi) {
            qDebug() << "physicalDotsPerInchChanged" << dpi << screen->devicePixelRatio();
            updateIconEx();
        });
    }
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &SysTrayIcon::updateIconEx);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &SysTrayIcon::updateIconEx);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &SysTrayIcon::updateIconEx);

    // Qt has just picked its tray implementation by the same question.
    if (platform::isStatusNotifierHostRegistered()) {
        // QSystemTrayIcon does not take ownership of a context menu, so this member keeps the menu
        // alive as long as the icon.
        m_hostMenu = std::make_unique<QMenu>();
        fillTrayMenu(m_hostMenu.get());
        connect(m_hostMenu.get(), &QMenu::aboutToShow, this, &SysTrayIcon::syncHostMenu);
        // It is built with the icon, before the start-up installs the user's language.
        m_hostMenu->installEventFilter(this);
        if (IniHelper* ini = appIni()) {
            // The check mark follows stay-on-top changes made elsewhere, not only those made
            // through this menu.
            connect(ini, &IniHelper::settingChanged, this, [this, ini](const QString& key) {
                if (key == ini->stay_on_top())
                    syncHostMenu();
            });
        }
        setContextMenu(m_hostMenu.get());
    }
}

SysTrayIcon::~SysTrayIcon() = default;

void SysTrayIcon::updateIcon()
{
    setIcon(QIcon(kLogo));
}

void SysTrayIcon::updateIconEx()
{
    // The tray host may take a while to settle on the new scale.
    for (const int delayMs : {0, 300, 6000})
        QTimer::singleShot(delayMs, this, &SysTrayIcon::updateIcon);
}

void SysTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context: {
        // A StatusNotifierItem host shows the menu it was handed.
        if (m_hostMenu || m_menuOpen)
            return;
        m_menuOpen = true;
        // The icon may be deleted while exec's nested loop runs (for example after Quit); self
        // becomes null then, and the member is not touched.
        QPointer<SysTrayIcon> self(this);
        {
            QMenu menu;
            fillTrayMenu(&menu);
            // Run by the menu's own event loop, once it shows and holds the keyboard: keys typed
            // before then reach another window.
            QTimer::singleShot(0, &menu, [] { qDebug() << "[tray] menu open"; });
            // Blocks until the menu closes; the menu and its About submenu go at the end of this
            // scope.
            menu.exec(QCursor::pos());
        }
        if (self)
            m_menuOpen = false;
        break;
    }
    case QSystemTrayIcon::Trigger:
        Q_EMIT QmlHelper::Instance()->sigShowWnd(false);
        break;
    default:
        break;
    }
}

void SysTrayIcon::fillTrayMenu(QMenu* menu)
{
    // The menu is a widget, so it takes the application's style sheet and font explicitly; the
    // About submenu is given the same font.
    menu->setStyleSheet(qApp->styleSheet());
    menu->setFont(QApplication::font());
    QmlHelper* hub = QmlHelper::Instance();

    QAction* stayOnTop = menu->addAction(QCoreApplication::translate("MainView", "Stay on top"));
    // The object name lets syncHostMenu find this action again with findChild.
    stayOnTop->setObjectName(kStayOnTopAction);
    stayOnTop->setCheckable(true);
    stayOnTop->setChecked(isSettingOn(&IniHelper::stay_on_top, false));
    // triggered passes the new checked state on as the signal's argument.
    connect(stayOnTop, &QAction::triggered, hub, &QmlHelper::sigMenuStayOnTop);

    connect(menu->addAction(QCoreApplication::translate("MainView", "Settings")),
            &QAction::triggered, hub, &QmlHelper::sigMenuSettings);

    QMenu* about = menu->addMenu(QCoreApplication::translate("MainView", "About"));
    about->setFont(menu->font());
    connect(about->addAction(QCoreApplication::translate("MainView", "About Nestrel")),
            &QAction::triggered, hub, &QmlHelper::sigMenuAbout);
    connect(about->addAction(QCoreApplication::translate("MainView", "Found a bug?")),
            &QAction::triggered, hub, &QmlHelper::sigMenuReport);
    connect(about->addAction(QCoreApplication::translate("MainView", "Check for update")),
            &QAction::triggered, hub, &QmlHelper::sigMenuCheckUpdate);
    about->addSeparator();
    connect(about->addAction(QCoreApplication::translate("MainView", "Get Ocellus")),
            &QAction::triggered, hub, &QmlHelper::sigMenuOcellus);

    connect(menu->addAction(QCoreApplication::translate("Global", "Quit")), &QAction::triggered,
            hub, [hub] {
                qDebug() << "+++++++++++++++++++++++++++++++++++++"
                         << " quit from  menu";
                Q_EMIT hub->sigQuitApp();
            });
}

void SysTrayIcon::syncHostMenu()
{
    if (!m_hostMenu)
        return;
    if (QAction* stayOnTop = m_hostMenu->findChild<QAction*>(kStayOnTopAction))
        stayOnTop->setChecked(isSettingOn(&IniHelper::stay_on_top, false));
}

void SysTrayIcon::refillHostMenu()
{
    // clear() leaves the submenus made by addMenu as children of the menu. Without deleting them,
    // every language change would leave another About menu behind.
    m_hostMenu->clear();
    qDeleteAll(m_hostMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    fillTrayMenu(m_hostMenu.get());
}

bool SysTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    // The menu's texts were translated when it was built, so a language change rebuilds it to
    // translate them again.
    if (watched == m_hostMenu.get() && event->type() == QEvent::LanguageChange)
        refillHostMenu();
    return QSystemTrayIcon::eventFilter(watched, event);
}

void SysTrayIcon::hideUnlessWanted()
{
    // The setting may have been turned on (and the icon shown) in the meantime.
    if (!isSettingOn(&IniHelper::show_tray, true))
        hide();
}
