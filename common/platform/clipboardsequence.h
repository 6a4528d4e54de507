#pragma once

#include <QtGlobal>

namespace platform {

// Change counter of the system clipboard (QClipboard::Clipboard mode): it moves each time the
// clipboard's content changes, whoever changed it. The counter starts watching on its first call,
// so the first call should come early; 0 without a GUI application.
quint32 clipboardSequenceNumber();

// How many times a program has taken the clipboard, asked of the X server itself (a round trip),
// not of what the application has processed. Two equal stamps mean that nobody took the
// clipboard in between, even the same program twice. An owner that goes away (a program that
// exits after its copy was read) does not count: the content it served stays what it was. Zero
// without an X display.
struct ClipboardOwnerStamp
{
    quint64 takes = 0;
    friend bool operator==(const ClipboardOwnerStamp& a, const ClipboardOwnerStamp& b)
    {
        return a.takes == b.takes;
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
