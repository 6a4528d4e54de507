/*
 * Answers questions about X11 top-level windows and raises them, using the xcb connection that
 * Qt's X11 platform already holds. Each public function fetches that connection anew with x11()
 * and returns a neutral value when there is none. Properties are read by property() and decoded by
 * cardinals() or textOf(); every atom name costs an intern round trip and none is cached.
 * activeWindowOf trusts _NET_ACTIVE_WINDOW only while a live window manager is confirmed, and
 * otherwise uses the X input focus. activateWindow polls it after its request.
 */
#include "common/platform/x11windows.h"

#include "common/platform/processtable.h"
#include "common/platform/xcbreply.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSysInfo>
#include <QThread>

#include <xcb/xcb.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

// The pause between checks in activateWindow's wait: with the default 200 ms that is at most about
// 40 checks, and fewer, since each check also costs round trips.
constexpr int kPollMs = 5;
// _NET_ACTIVE_WINDOW source indication: a request on behalf of the user, which window managers
// honour without focus-stealing prevention (the user picked the item to paste).
constexpr uint32_t kSourcePager = 2;

struct X11
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    explicit operator bool() const { return connection != nullptr; }
};

// Empty without a QGuiApplication or when Qt does not run on X11, where nativeInterface gives no
// QX11Application; root is the default screen's root window.
X11 x11()
{
    if (!qGuiApp)
        return {};
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!native || !native->connection() || !native->display())
        return {};
    return {native->connection(), static_cast<xcb_window_t>(DefaultRootWindow(native->display()))};
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    return internAtom(c, name);
}

// The server reports type XCB_ATOM_NONE for a property that is not set, so exists() is then false.
struct Property
{
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    QByteArray data;
    bool exists() const { return type != XCB_ATOM_NONE; }
};

// Any type is accepted; errors (a window that is gone) read as a missing property.
Property property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name)
{
    Property result;
    if (window == 0 || name == XCB_ATOM_NONE)
        return result;
    // With delete 0 and a length counted in 32-bit units, up to 4 MiB is read in one request.
    const auto cookie = xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20);
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    // The error is freed at once; a failed request also gives a null reply, which becomes an empty
    // Property below.
    std::free(error);
    if (!reply)
        return result;
    result.type = reply->type;
    result.format = reply->format;
    result.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
    return result;
}

// Only format-32 data is decoded, one value per four bytes: 12 bytes give 3 values, and 8-bit text
// gives none.
QList<uint32_t> cardinals(const Property& p)
{
    QList<uint32_t> values;
    if (p.format != 32)
        return values;
    const auto* words = reinterpret_cast<const uint32_t*>(p.data.constData());
    for (qsizetype i = 0; i < p.data.size() / 4; ++i)
        values << words[i];
    return values;
}

QList<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, const char* name)
{
    return cardinals(property(c, window, atom(c, name)));
}

// xcb_request_check waits for the request's outcome; true means the server reported no error.
bool checked(xcb_connection_t* c, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

// The root's hint must name a window whose own hint names itself: a root hint of 0x600005 counts
// only when window 0x600005 also holds 0x600005.
bool isWindowManagerRunning(const X11& x)
{
    const QList<uint32_t> check = cardinals(x.connection, x.root, "_NET_SUPPORTING_WM_CHECK");
    if (check.isEmpty() || check.constFirst() == 0)
        return false;
    // A stale hint of a window manager that has gone names a window that no longer exists.
    const QList<uint32_t> self
        = cardinals(x.connection, check.constFirst(), "_NET_SUPPORTING_WM_CHECK");
    return !self.isEmpty() && self.constFirst() == check.constFirst();
}

// Walks up with query_tree until the parent is the root and returns that child of the root; the
// root itself, 0 or a failed query give 0.
xcb_window_t topLevelOf(const X11& x, xcb_window_t window)
{
    while (window != 0 && window != x.root) {
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, window), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == x.root)
            return window;
        window = tree->parent;
    }
    return 0;
}

xcb_window_t focusedTopLevel(const X11& x)
{
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
    // None and PointerRoot name no window, so there is no top-level to find.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return 0;
    return topLevelOf(x, focus->focus);
}

// An existing _NET_ACTIVE_WINDOW is believed only while a window manager is live; otherwise the X
// focus is used.
WId activeWindowOf(const X11& x)
{
    const Property active
        = property(x.connection, x.root, atom(x.connection, "_NET_ACTIVE_WINDOW"));
    if (active.exists() && isWindowManagerRunning(x)) {
        const QList<uint32_t> ids = cardinals(active);
        // A property that exists but is empty or not format 32 gives 0 here, without falling back
        // to the X focus.
        return ids.isEmpty() ? 0 : ids.constFirst();
    }
    return focusedTopLevel(x);
}

// Only 8-bit text is read, up to the first NUL: "abc\0def" gives "abc". STRING is read as Latin-1,
// UTF8_STRING as UTF-8, and any other type as local 8-bit.
QString textOf(xcb_connection_t* c, const Property& p)
{
    if (!p.exists() || p.format != 8)
        return {};
    QByteArray bytes = p.data;
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (p.type == XCB_ATOM_STRING)
        return QString::fromLatin1(bytes);
    if (p.type == atom(c, "UTF8_STRING"))
        return QString::fromUtf8(bytes);
    return QString::fromLocal8Bit(bytes); // COMPOUND_TEXT: its ASCII part reads right
}

} // namespace

bool hasWindowManager()
{
    const X11 x = x11();
    return x && isWindowManagerRunning(x);
}

bool isCompositing()
{
    const X11 x = x11();
    if (!x)
        return false;
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(native->display()));
    const xcb_atom_t selection = atom(x.connection, name.constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    const auto cookie = xcb_get_selection_owner(x.connection, selection);
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(x.connection, cookie, nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

WId activeWindow()
{
    const X11 x = x11();
    return x ? activeWindowOf(x) : 0;
}

WId keyboardFocusWindow()
{
    const X11 x = x11();
    if (!x)
        return 0;
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
    // None and PointerRoot (1) name no window.
    if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT && focus->focus != x.root)
        return focus->focus;
    return activeWindowOf(x);
}

bool isSameClient(WId a, WId b)
{
    const X11 x = x11();
    if (!x || a == 0 || b == 0)
        return false;
    // The mask is the server's, the same for every client.
    const uint32_t mask = xcb_get_setup(x.connection)->resource_id_mask;
    // With mask 0x001FFFFF, the ids 0x04400003 and 0x04400A12 both reduce to 0x04400000 and match.
    return (a & ~WId(mask)) == (b & ~WId(mask));
}

QList<WId> stackedWindows()
{
    QList<WId> windows;
    const X11 x = x11();
    if (!x)
        return windows;
    if (isWindowManagerRunning(x)) {
        const QList<uint32_t> stack = cardinals(x.connection, x.root, "_NET_CLIENT_LIST_STACKING");
        // _NET_CLIENT_LIST_STACKING runs bottom to top, so it is read backwards to put the topmost
        // window first.
        for (auto it = stack.crbegin(); it != stack.crend(); ++it)
            windows << *it;
        return windows;
    }
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, x.root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // query_tree also lists children bottom to top, so reading from the end keeps the topmost
    // first; each child costs one attributes round trip.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            x.connection, xcb_get_window_attributes(x.connection, children[i]), nullptr));
        // Menus and tooltips are not windows of their own.
        if (attributes && !attributes->override_redirect
            && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
            windows << children[i];
    }
    return windows;
}

QString windowTitle(WId window)
{
    const X11 x = x11();
    if (!x || window == 0)
        return {};
    const auto id = static_cast<xcb_window_t>(window);
    const QString title
        = textOf(x.connection, property(x.connection, id, atom(x.connection, "_NET_WM_NAME")));
    if (!title.isEmpty())
        return title;
    return textOf(x.connection, property(x.connection, id, XCB_ATOM_WM_NAME));
}

bool isWindowVisible(WId window)
{
    const X11 x = x11();
    if (!x || window == 0)
        return false;
    const auto id = static_cast<xcb_window_t>(window);
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        x.connection, xcb_get_window_attributes(x.connection, id), nullptr));
    // VIEWABLE rather than merely mapped: a mapped window whose parent is unmapped fails here.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    const xcb_atom_t hidden = atom(x.connection, "_NET_WM_STATE_HIDDEN");
    return !cardinals(x.connection, id, "_NET_WM_STATE").contains(hidden);
}

static bool hasWindowType(WId window, const char* type)
{
    const X11 x = x11();
    if (!x || window == 0)
        return false;
    return cardinals(x.connection, static_cast<xcb_window_t>(window), "_NET_WM_WINDOW_TYPE")
        .contains(atom(x.connection, type));
}

bool isDesktopWindow(WId window)
{
    return hasWindowType(window, "_NET_WM_WINDOW_TYPE_DESKTOP");
}

bool isDockWindow(WId window)
{
    return hasWindowType(window, "_NET_WM_WINDOW_TYPE_DOCK");
}

WId pasteTargetBelow(WId own, qint64 ownPid)
{
    const QList<WId> stack = stackedWindows();
    // Windows on top of the own one are above it in the stack, not below: they are skipped.
    for (qsizetype i = stack.indexOf(own) + 1; i > 0 && i < stack.size(); ++i) {
        const WId window = stack.at(i);
        if (isWindowVisible(window) && windowProcessId(window) != ownPid && !isDockWindow(window)
            && !windowTitle(window).isEmpty())
            return window;
    }
    return 0;
}

qint64 windowProcessId(WId window)
{
    const X11 x = x11();
    if (!x || window == 0)
        return -1;
    const auto id = static_cast<xcb_window_t>(window);
    const QList<uint32_t> pid = cardinals(x.connection, id, "_NET_WM_PID");
    if (pid.isEmpty() || pid.constFirst() == 0)
        return -1;
    // A pid is only meaningful on the machine that runs the client.
    const QString machine
        = textOf(x.connection, property(x.connection, id, XCB_ATOM_WM_CLIENT_MACHINE));
    if (!machine.isEmpty()) {
        const QString local = QSysInfo::machineHostName();
        const auto shortName = [](const QString& host) { return host.section(u'.', 0, 0); };
        // Host names match whole or by their first label, ignoring case: "box.lan" and "BOX" both
        // shorten to "box" and pass. An empty WM_CLIENT_MACHINE skips the check.
        if (machine.compare(local, Qt::CaseInsensitive) != 0
            && shortName(machine).compare(shortName(local), Qt::CaseInsensitive) != 0)
            return -1;
    }
    return pid.constFirst();
}

QString windowExecutable(WId window)
{
    const qint64 pid = windowProcessId(window);
    return pid > 0 ? processExecutable(pid) : QString();
}

bool activateWindow(WId window, int timeoutMs)
{
    const X11 x = x11();
    if (!x || window == 0)
        return false;
    // When the window is already active, this returns true at once without raising it.
    const WId before = activeWindowOf(x);
    if (before == window)
        return true;
    const auto id = static_cast<xcb_window_t>(window);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    if (isWindowManagerRunning(x)) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom(x.connection, "_NET_ACTIVE_WINDOW");
        // data32 holds the source, the timestamp and the currently active window as the requestor,
        // the layout EWMH gives for _NET_ACTIVE_WINDOW.
        event.data.data32[0] = kSourcePager;
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = static_cast<uint32_t>(before);
        const uint32_t mask
            = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (!checked(x.connection,
                     xcb_send_event_checked(x.connection, 0, x.root, mask,
                                            reinterpret_cast<const char*>(&event))))
            return false;
        checked(
            x.connection,
            xcb_configure_window_checked(x.connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above));
    } else {
        // Without a window manager no one answers a message, so the server is asked directly:
        // raise the window, then give it the focus, which reverts to the parent if the window goes
        // away.
        checked(
            x.connection,
            xcb_configure_window_checked(x.connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above));
        // Fails (BadMatch) for a window that is not viewable; the poll below then reports it.
        checked(x.connection,
                xcb_set_input_focus_checked(x.connection, XCB_INPUT_FOCUS_PARENT, id,
                                            XCB_CURRENT_TIME));
    }
    xcb_flush(x.connection);

    // The window manager answers asynchronously by updating _NET_ACTIVE_WINDOW.
    const QDeadlineTimer deadline(timeoutMs);
    // The window is checked before the deadline, so even a timeoutMs of 0 gets one look; a
    // negative timeoutMs makes the deadline never expire. msleep blocks the calling thread
    // throughout the wait.
    while (true) {
        if (activeWindowOf(x) == window)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
}

} // namespace platform
