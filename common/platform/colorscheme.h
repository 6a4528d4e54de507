#pragma once

namespace platform {

// Whether the desktop asks applications for a dark appearance: the settings portal's
// "org.freedesktop.appearance" "color-scheme" (1 = dark, 2 = light decide), else GNOME's
// "org.gnome.desktop.interface" "color-scheme" through gsettings ('prefer-dark'), else light.
// Each source gets a bounded wait, so a hung portal or gsettings never blocks for long.
bool prefersDarkColorScheme();

// The portal's answer: 0 no preference, 1 dark, 2 light; -1 when the portal gives none.
int portalColorScheme(int timeoutMs);

// gsettings' answer: true for 'prefer-dark'; false otherwise or when gsettings fails.
bool gnomePrefersDark(int timeoutMs);

} // namespace platform
