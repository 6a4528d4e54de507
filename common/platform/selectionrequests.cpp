/*
 * Installs a native event filter on Qt's own X connection that sees each SelectionRequest before
 * Qt answers it. For CLIPBOARD requests other than TARGETS and TIMESTAMP it calls back with the
 * requestor's window. Without an X11 application the constructor installs nothing, which isActive
 * reports. The filter only watches: it returns false for every event, so Qt still handles them
 * all.
 */
#include "common/platform/selectionrequests.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include "common/platform/xcbreply.h"

namespace platform {

// Native event filters run before Qt handles the event: the request is heard before it is answered.
class ClipboardRequestWatch::Filter : public QAbstractNativeEventFilter
{
public:
    // The three atoms are looked up once, when the filter is made.
    Filter(xcb_connection_t* connection, std::function<void(WId)> onRequest)
        : m_clipboard(internAtom(connection, "CLIPBOARD"))
        , m_targets(internAtom(connection, "TARGETS"))
        , m_timestamp(internAtom(connection, "TIMESTAMP"))
        , m_onRequest(std::move(onRequest))
    { }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        // Qt tags its X events with this type name; events of any other type pass through
        // untouched.
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        // PRIMARY and other selections are left out, and an empty callback is never called.
        if (request->selection == m_clipboard && request->target != m_targets
            && request->target != m_timestamp && m_onRequest)
            m_onRequest(request->requestor);
        return false;
    }

private:
    const xcb_atom_t m_clipboard;
    const xcb_atom_t m_targets;
    const xcb_atom_t m_timestamp;
    const std::function<void(WId)> m_onRequest;
};

ClipboardRequestWatch::ClipboardRequestWatch(std::function<void(WId requestor)> onRequest)
{
    auto* native
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->connection())
        return;
    // Held in m_filter, so the filter lasts exactly as long as the watch.
    m_filter = std::make_unique<Filter>(native->connection(), std::move(onRequest));
    qGuiApp->installNativeEventFilter(m_filter.get());
}

// The filter takes itself out of the event dispatcher when it goes.
ClipboardRequestWatch::~ClipboardRequestWatch() = default;

} // namespace platform
