#pragma once

#include <QSystemTrayIcon>

#include <memory>

class QMenu;

// Nestrel's tray icon. A plain click asks for the main window; a context click opens a small
// menu whose entries only emit signals of the QML hub (Utils).
//
// The menu reaches the user in one of two ways, by the kind of tray host Qt talks to:
// - XEmbed trays (the icon is a window of ours and we see the right click): a fresh menu is
//   built and run at the cursor for every context click.
// - StatusNotifierItem hosts (over D-Bus): the host draws a menu handed to it in advance and may
//   never report a right click, so the menu is handed over once and kept current; a reported
//   context click then opens nothing more, so no host shows two menus.
class SysTrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    explicit SysTrayIcon(QObject* parent = nullptr);
    ~SysTrayIcon() override;

    // Whether the desktop draws the icon (a StatusNotifierItem host): it then has no window of
    // ours, and no geometry.
    bool isDrawnByHost() const { return m_hostMenu != nullptr; }

    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void fillTrayMenu(QMenu* menu);

public Q_SLOTS:
    void updateIcon();
    void updateIconEx();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncHostMenu();
    void refillHostMenu();
    void hideUnlessWanted();

    bool m_menuOpen = false;
    // The menu handed to a StatusNotifierItem host; null on XEmbed trays.
    std::unique_ptr<QMenu> m_hostMenu;
};
