#include "common/platform/clipboardsequence.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace platform {

namespace {

quint32 s_sequence = 0;

// X11 has no change counter of its own; Qt announces every change of ownership (XFixes) and every
// write of this process, which is what the counter counts.
void watchClipboard()
{
    static QPointer<QClipboard> watched;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (watched == clipboard)
        return;
    watched = clipboard;
    QObject::connect(clipboard, &QClipboard::changed, clipboard, [](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++s_sequence;
    });
}

} // namespace

quint32 clipboardSequenceNumber()
{
    if (!qGuiApp)
        return 0;
    watchClipboard();
    return s_sequence;
}

} // namespace platform
