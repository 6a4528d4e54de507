#pragma once

#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>

class IniHelper;
class QMenu;
class QSystemTrayIcon;
class TestEnv;

// Fresh settings (a TestEnv and an IniHelper child of the application) for the tray icon tests.
class TraySettings
{
public:
    TraySettings();
    ~TraySettings();

    IniHelper* ini() const { return m_ini; }

private:
    std::unique_ptr<TestEnv> m_env;
    IniHelper* m_ini = nullptr;
};

// Waits until the icon has been shown and embedded into an XEmbed tray: it has left the screen's
// origin, where it sits before the tray takes it, and the tray is done laying it out.
bool waitEmbedded(const QSystemTrayIcon& icon);

// A real click of the given mouse button at a global position (xdotool).
bool clickAt(const QPoint& globalPos, int button);

// The entries of a menu as "text", with "[x]" before a checked entry, "-" for a separator, and
// "text >" for an entry that opens a sub-menu.
QStringList menuEntries(const QMenu* menu);

// The open popup menu of this application, or null.
QMenu* openPopupMenu();

// Right-clicks the tray icon for real and runs fn with the menu while it is open (inside its
// nested event loop). fn should close the menu (a click on an entry, or close()); a menu still
// open long after fn returns is closed. True when the menu opened and has closed again.
bool withTrayMenu(const QSystemTrayIcon& icon, const std::function<void(QMenu*)>& fn);

// Clicks an entry of an open menu for real; "About/Get Ocellus" opens the sub-menu first.
bool clickEntry(QMenu* menu, const QString& path);
