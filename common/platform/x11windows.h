#pragma once

#include <QList>
#include <QString>
#include <qwindowdefs.h>

namespace platform {

// Top-level windows of the X session, seen through the window manager's EWMH hints. Window ids
// are the client windows (as WId). Without an X display every query reports nothing (0, empty,
// false, -1).

// Whether an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK names a live check window).
bool hasWindowManager();

// Whether a compositing manager runs on the default screen (the selection _NET_WM_CM_S<screen>
// has an owner). Without one, translucent window margins are drawn opaque.
bool isCompositing();

// The window with the input focus: _NET_ACTIVE_WINDOW, or without a window manager the top-level
// window holding the X input focus. 0 when none.
WId activeWindow();

// The window that key presses go to now: the X input focus, or when the focus follows the
// pointer (or there is none), the active window. 0 when none.
WId keyboardFocusWindow();

// Whether both windows were made by the same X client (one connection, one resource-id base):
// a program asks for the clipboard from a window of its own, not always the focused one.
bool isSameClient(WId a, WId b);

// Managed top-level windows from the top of the stack downwards (_NET_CLIENT_LIST_STACKING;
// without a window manager the mapped children of the root window).
QList<WId> stackedWindows();

// _NET_WM_NAME, else WM_NAME; empty when the window has no title or is gone.
QString windowTitle(WId window);

// Viewable (mapped, with all its ancestors) and not _NET_WM_STATE_HIDDEN (minimised).
bool isWindowVisible(WId window);

// Of type _NET_WM_WINDOW_TYPE_DESKTOP (the desktop background of the file manager).
bool isDesktopWindow(WId window);

// Of type _NET_WM_WINDOW_TYPE_DOCK (a panel or tray bar): it never takes a paste.
bool isDockWindow(WId window);

// The window a paste goes to when `own` is in front: the first visible, titled window below it
// that belongs to another process (not `ownPid`) and is not a panel. 0 when there is none.
WId pasteTargetBelow(WId own, qint64 ownPid);

// _NET_WM_PID when the window comes from this machine (WM_CLIENT_MACHINE), else -1.
qint64 windowProcessId(WId window);

// Absolute path of the executable of the window's process, or empty.
QString windowExecutable(WId window);

// Brings the window to the front with the keyboard focus: a _NET_ACTIVE_WINDOW request to the
// window manager plus a raise (without a window manager the focus is set directly), then waits up
// to timeoutMs for the window to become active. True when it is the active window.
bool activateWindow(WId window, int timeoutMs = 200);

} // namespace platform
