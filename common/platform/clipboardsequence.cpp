#include "common/platform/clipboardsequence.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// The XFixes event that tells Qt's connection of a new clipboard owner, and the CLIPBOARD atom.
struct OwnerEventKind
{
    uint8_t event = 0;
    xcb_atom_t clipboard = XCB_NONE;
};

const OwnerEventKind& ownerEventKind()
{
    static const OwnerEventKind kind = [] {
        OwnerEventKind k;
        auto* native
            = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = native ? native->connection() : nullptr;
        if (!connection)
            return k;
        if (const auto* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
            xfixes && xfixes->present)
            k.event = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, 9, "CLIPBOARD"), nullptr);
        if (atom)
            k.clipboard = atom->atom;
        std::free(atom);
        return k;
    }();
    return kind;
}

// Whether a native event of Qt's X connection tells of a change of the clipboard's owner (XFixes).
bool isClipboardOwnerEvent(const QByteArray& eventType, void* message)
{
    const OwnerEventKind& kind = ownerEventKind();
    if (kind.event == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<xcb_generic_event_t*>(message);
    return (event->response_type & 0x7f) == kind.event
        && reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event)->selection
        == kind.clipboard;
}

// Qt's text fields check on every change of the clipboard whether they could paste: for another
// program's data that asks the owner on the GUI thread, and waits up to 5 s per question for one
// that does not answer. QClipboard stays silent while Qt handles another program's take (it
// still forgets what it knew of the earlier owner); its own writes are announced as before.
class ForeignTakeSilencer : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (!isClipboardOwnerEvent(type, message))
            return false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard->signalsBlocked()) {
            clipboard->blockSignals(true);
            // Qt handles the event right after this filter; the call comes after that.
            QMetaObject::invokeMethod(
                clipboard, [clipboard] { clipboard->blockSignals(false); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// A connection of our own that hears every change of the clipboard's owner (XFixes). Qt's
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

    bool isValid() const { return m_display != nullptr; }

    quint32 changes()
    {
        if (!m_display)
            return 0;
        // The reply comes after every event the server sent before it, so counting the queued
        // events afterwards counts every change up to this moment.
        XGetSelectionOwner(m_display, m_clipboard);
        while (XEventsQueued(m_display, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == m_eventBase + XFixesSelectionNotify)
                ++m_changes;
        }
        return m_changes;
    }

    ClipboardOwner owner(bool primary) const
    {
        if (!m_display)
            return ClipboardOwner::Unknown;
        const Window owner = XGetSelectionOwner(m_display, primary ? XA_PRIMARY : m_clipboard);
        if (owner == None)
            return ClipboardOwner::NoOwner;
        // Windows of Qt's connection carry its resource-id base.
        return (owner & ~m_qtIdMask) == m_qtIdBase ? ClipboardOwner::ThisProcess
                                                   : ClipboardOwner::OtherProgram;
    }

private:
    OwnerWatch()
    {
        auto* native
            = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!native || !native->display() || !native->connection())
            return;
        const xcb_setup_t* setup = xcb_get_setup(native->connection());
        m_qtIdBase = setup->resource_id_base;
        m_qtIdMask = setup->resource_id_mask;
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
                                   XFixesSetSelectionOwnerNotifyMask
                                       | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
        XSync(m_display, False);
        ownerEventKind();
        m_silencer = std::make_unique<ForeignTakeSilencer>();
        qGuiApp->installNativeEventFilter(m_silencer.get());
    }

    Display* m_display = nullptr;
    Atom m_clipboard = 0;
    int m_eventBase = 0;
    quint32 m_changes = 0;
    unsigned long m_qtIdBase = 0;
    unsigned long m_qtIdMask = 0;
    std::unique_ptr<ForeignTakeSilencer> m_silencer;
};

quint32 s_sequence = 0;

// Without X, Qt announces every write of this process, which is all the clipboard can hold.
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
    OwnerWatch& watch = OwnerWatch::instance();
    if (watch.isValid())
        return watch.changes();
    watchClipboard();
    return s_sequence;
}

ClipboardOwner clipboardOwner()
{
    if (!qGuiApp)
        return ClipboardOwner::Unknown;
    return OwnerWatch::instance().owner(false);
}

ClipboardOwner primaryOwner()
{
    if (!qGuiApp)
        return ClipboardOwner::Unknown;
    return OwnerWatch::instance().owner(true);
}

} // namespace platform
