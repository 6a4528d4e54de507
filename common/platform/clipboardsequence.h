#pragma once

#include <QtGlobal>

namespace platform {

// Change counter of the system clipboard (QClipboard::Clipboard mode): it moves each time the
// clipboard changes hands, whoever took it (this process included), and when its owner goes
// away. On X11 it is heard from the server (XFixes) on a connection of its own, and Qt's
// QClipboard then no longer announces other programs' takes: its listeners (text fields checking
// whether they could paste) would ask the owning program on the GUI thread, waiting seconds for
// one that does not answer. Without an X display it counts QClipboard's changes. The counter
// starts watching on its first call, so the first call should come early; 0 without a GUI
// application.
quint32 clipboardSequenceNumber();

// Who owns the clipboard, asked of the X server (a round trip to the server, never to the owner).
enum class ClipboardOwner {
    Unknown, // no X display: the application's own clipboard holds everything
    NoOwner,
    ThisProcess,
    OtherProgram,
};
ClipboardOwner clipboardOwner();
// Who owns PRIMARY (the text last selected, which a middle-click pastes), asked the same way.
ClipboardOwner primaryOwner();

} // namespace platform
