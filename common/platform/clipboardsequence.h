#pragma once

#include <QtGlobal>

namespace platform {

// Change counter of the system clipboard (QClipboard::Clipboard mode): it moves each time the
// clipboard's content changes, whoever changed it. The counter starts watching on its first call,
// so the first call should come early; 0 without a GUI application.
quint32 clipboardSequenceNumber();

} // namespace platform
