#pragma once

namespace platform {

// Whether the session bus has a StatusNotifierItem host: a watcher
// ("org.kde.StatusNotifierWatcher") that reports a registered host. Qt's tray icon then talks
// StatusNotifierItem over D-Bus instead of embedding itself into an XEmbed tray. The hosts of that
// protocol show a menu handed to them in advance rather than one the program pops up itself.
// Asked once per process, as Qt does when it picks its tray implementation.
bool isStatusNotifierHostRegistered();

} // namespace platform
