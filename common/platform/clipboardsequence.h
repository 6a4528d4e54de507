#pragma once

#include <QtGlobal>

namespace platform {

// Change counter of the system clipboard (QClipboard::Clipboard mode): it moves each time the
// clipboard's content changes, whoever changed it. The counter starts watching on its first call,
// so the first call should come early; 0 without a GUI application.
quint32 clipboardSequenceNumber();

// Who holds the clipboard on the X server right now, and how many times its ownership has been
// taken, asked of the server itself (a round trip), not of what the application has processed.
// Two equal stamps mean that nobody took the clipboard in between, even the same program twice.
// All zero without an X display.
struct ClipboardOwnerStamp
{
    quint64 owner = 0;
    quint64 changes = 0;
    friend bool operator==(const ClipboardOwnerStamp& a, const ClipboardOwnerStamp& b)
    {
        return a.owner == b.owner && a.changes == b.changes;
    }
    friend bool operator!=(const ClipboardOwnerStamp& a, const ClipboardOwnerStamp& b)
    {
        return !(a == b);
    }
};
ClipboardOwnerStamp clipboardOwnerStamp();
// The stamp taken when the application last learnt of a change (when Qt dropped what it had
// cached of the earlier owner's data). A newer stamp on the server means Qt still answers with
// an older owner's list of formats.
ClipboardOwnerStamp clipboardOwnerStampAtChange();

} // namespace platform
