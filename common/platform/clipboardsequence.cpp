#include "common/platform/clipboardsequence.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform {

namespace {

quint32 s_sequence = 0;
ClipboardOwnerStamp s_stampAtChange;

// A connection of our own that hears every take of the clipboard (XFixes). Qt's
// connection cannot be asked: it learns of a change only when its event loop gets to it.
class OwnerWatch
{
public:
    static OwnerWatch& instance()
    {
        static OwnerWatch watch;
        return watch;
    }
    ~OwnerWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    ClipboardOwnerStamp stamp()
    {
        if (!m_display)
            return {};
        // The reply comes after every event the server sent before it, so counting the queued
        // events afterwards counts every take up to this moment.
        XGetSelectionOwner(m_display, m_clipboard);
        while (XEventsQueued(m_display, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_eventBase + XFixesSelectionNotify)
                ++m_takes;
        }
        return {m_takes};
    }

private:
    OwnerWatch()
    {
        auto* native
            = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!native || !native->display())
            return;
        m_display = XOpenDisplay(DisplayString(native->display()));
        if (!m_display)
            return;
        int errorBase = 0;
        if (!XFixesQueryExtension(m_display, &m_eventBase, &errorBase)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
            return;
        }
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), m_clipboard,
                                   XFixesSetSelectionOwnerNotifyMask);
        XSync(m_display, False);
    }

    Display* m_display = nullptr;
    Atom m_clipboard = 0;
    int m_eventBase = 0;
    quint64 m_takes = 0;
};

// X11 has no change counter of its own; Qt announces every change of ownership (XFixes) and every
// write of this process, which is what the counter counts.
void watchClipboard()
{
    static QPointer<QClipboard> watched;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (watched == clipboard)
        return;
    watched = clipboard;
    s_stampAtChange = clipboardOwnerStamp();
    QObject::connect(clipboard, &QClipboard::changed, clipboard, [](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        ++s_sequence;
        s_stampAtChange = clipboardOwnerStamp();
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

ClipboardOwnerStamp clipboardOwnerStamp()
{
    return OwnerWatch::instance().stamp();
}

ClipboardOwnerStamp clipboardOwnerStampAtChange()
{
    if (qGuiApp)
        watchClipboard();
    return s_stampAtChange;
}

} // namespace platform
