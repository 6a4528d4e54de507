#include "common/platform/hotkeygrab.h"
#include "common/platform/xcbreply.h"

#include <QGuiApplication>
#include <QVarLengthArray>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

struct X11
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};

X11 x11()
{
    if (!qGuiApp)
        return {};
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!native || !native->connection())
        return {};
    X11 x {native->connection(), XCB_WINDOW_NONE};
    if (Display* display = native->display()) {
        x.root = static_cast<xcb_window_t>(XDefaultRootWindow(display));
    } else {
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.connection));
        if (screens.rem > 0)
            x.root = screens.data->root;
    }
    return x.root == XCB_WINDOW_NONE ? X11 {} : x;
}

// The server's core keyboard map: per key code, group 1 plain and shifted, group 2 plain and
// shifted, then further levels.
class KeyboardMap
{
public:
    explicit KeyboardMap(xcb_connection_t* connection)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto cookie = xcb_get_keyboard_mapping(connection, m_minKeycode, count);
        m_reply.reset(xcb_get_keyboard_mapping_reply(connection, cookie, nullptr));
        if (!m_reply)
            return;
        m_symsPerKeycode = m_reply->keysyms_per_keycode;
        m_syms = xcb_get_keyboard_mapping_keysyms(m_reply.get());
        m_symCount = xcb_get_keyboard_mapping_keysyms_length(m_reply.get());
    }

    int columns() const { return m_symsPerKeycode; }
    int keycodeCount() const { return m_symsPerKeycode ? m_symCount / m_symsPerKeycode : 0; }
    xcb_keycode_t keycode(int index) const { return xcb_keycode_t(m_minKeycode + index); }
    xcb_keysym_t sym(int index, int column) const
    {
        return m_syms[index * m_symsPerKeycode + column];
    }
    bool keycodeHas(xcb_keycode_t code, xcb_keysym_t keysym) const
    {
        const int index = code - m_minKeycode;
        if (index < 0 || index >= keycodeCount())
            return false;
        for (int column = 0; column < m_symsPerKeycode; ++column) {
            if (sym(index, column) == keysym)
                return true;
        }
        return false;
    }

private:
    XcbReply<xcb_get_keyboard_mapping_reply_t> m_reply;
    xcb_keycode_t m_minKeycode = 0;
    int m_symsPerKeycode = 0;
    const xcb_keysym_t* m_syms = nullptr;
    int m_symCount = 0;
};

// Mask of the modifier that one of the keys typing keysym sets (NumLock is Mod2 on most maps,
// but not on all); 0 when no modifier holds such a key.
quint16 modifierMaskOf(xcb_connection_t* connection, const KeyboardMap& keys, xcb_keysym_t keysym)
{
    const auto cookie = xcb_get_modifier_mapping(connection);
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, cookie, nullptr));
    if (!reply)
        return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code != 0 && keys.keycodeHas(code, keysym))
                return quint16(1u << modifier);
        }
    }
    return 0;
}

// The lock modifiers present right now; remembered so that events can be read without them.
quint16 g_lockModifiers = XCB_MOD_MASK_LOCK;

// Every combination of the lock modifiers, the empty one first.
QVarLengthArray<quint16, 8> lockVariants(xcb_connection_t* connection)
{
    const KeyboardMap keys(connection);
    QVarLengthArray<quint16, 3> locks {XCB_MOD_MASK_LOCK};
    for (const xcb_keysym_t keysym : {XKB_KEY_Num_Lock, XKB_KEY_Scroll_Lock}) {
        const quint16 mask = modifierMaskOf(connection, keys, keysym);
        if (mask != 0 && !locks.contains(mask))
            locks.append(mask);
    }
    QVarLengthArray<quint16, 8> variants;
    quint16 all = 0;
    for (int subset = 0; subset < (1 << locks.size()); ++subset) {
        quint16 variant = 0;
        for (int i = 0; i < locks.size(); ++i) {
            if (subset & (1 << i))
                variant |= locks[i];
        }
        variants.append(variant);
        all |= variant;
    }
    g_lockModifiers = all;
    return variants;
}

bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return !error;
}

void ungrabVariants(const X11& x, xcb_keycode_t keycode, quint16 modifiers,
                    const QVarLengthArray<quint16, 8>& variants)
{
    for (const quint16 variant : variants)
        xcb_ungrab_key(x.connection, keycode, x.root, modifiers | variant);
    xcb_flush(x.connection);
}

// Auto-repeat of a held key: for every repeat the server sends a release and a press with the
// same time stamp (Qt's connection does not ask for detectable auto-repeat, which would drop the
// releases). A real second press never comes in the millisecond of the release.
struct RepeatTracker
{
    xcb_keycode_t releasedKeycode = 0;
    xcb_timestamp_t releasedTime = 0;

    void released(xcb_keycode_t keycode, xcb_timestamp_t time)
    {
        releasedKeycode = keycode;
        releasedTime = time;
    }

    bool isRepeat(xcb_keycode_t keycode, xcb_timestamp_t time) const
    {
        return releasedKeycode == keycode && releasedTime == time;
    }
};
RepeatTracker g_repeat;

struct FixedKey
{
    int qtKey;
    quint32 keysym;
};

// The keys that are not looked up by their character.
constexpr FixedKey FixedKeys[] = {
    {Qt::Key_Space, XKB_KEY_space},
    // These four mean the numeric-keypad keys, not the main keys that carry the characters.
    {Qt::Key_Asterisk, XKB_KEY_KP_Multiply},
    {Qt::Key_Plus, XKB_KEY_KP_Add},
    {Qt::Key_Minus, XKB_KEY_KP_Subtract},
    {Qt::Key_Slash, XKB_KEY_KP_Divide},
    {Qt::Key_Escape, XKB_KEY_Escape},
    {Qt::Key_Tab, XKB_KEY_Tab},
    {Qt::Key_Backtab, XKB_KEY_Tab},
    {Qt::Key_Backspace, XKB_KEY_BackSpace},
    {Qt::Key_Return, XKB_KEY_Return},
    {Qt::Key_Enter, XKB_KEY_Return},
    {Qt::Key_Insert, XKB_KEY_Insert},
    {Qt::Key_Delete, XKB_KEY_Delete},
    {Qt::Key_Pause, XKB_KEY_Pause},
    {Qt::Key_Print, XKB_KEY_Print},
    {Qt::Key_Clear, XKB_KEY_Clear},
    {Qt::Key_Home, XKB_KEY_Home},
    {Qt::Key_End, XKB_KEY_End},
    {Qt::Key_Left, XKB_KEY_Left},
    {Qt::Key_Up, XKB_KEY_Up},
    {Qt::Key_Right, XKB_KEY_Right},
    {Qt::Key_Down, XKB_KEY_Down},
    {Qt::Key_PageUp, XKB_KEY_Prior},
    {Qt::Key_PageDown, XKB_KEY_Next},
    {Qt::Key_VolumeDown, XKB_KEY_XF86AudioLowerVolume},
    {Qt::Key_VolumeMute, XKB_KEY_XF86AudioMute},
    {Qt::Key_VolumeUp, XKB_KEY_XF86AudioRaiseVolume},
    {Qt::Key_MediaPlay, XKB_KEY_XF86AudioPlay},
    {Qt::Key_MediaStop, XKB_KEY_XF86AudioStop},
    {Qt::Key_MediaPrevious, XKB_KEY_XF86AudioPrev},
    {Qt::Key_MediaNext, XKB_KEY_XF86AudioNext},
};

} // namespace

quint32 hotkeyModifiers(Qt::KeyboardModifiers modifiers)
{
    quint32 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

quint32 hotkeyKeysym(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return XKB_KEY_F1 + (qtKey - Qt::Key_F1);
    for (const FixedKey& fixed : FixedKeys) {
        if (fixed.qtKey == qtKey)
            return fixed.keysym;
    }
    const uint withoutKeypad = uint(qtKey) & ~uint(Qt::KeypadModifier);
    // Qt's other special keys (Menu, CapsLock, ...) have no character to look up.
    if (withoutKeypad >= Qt::Key_Escape)
        return 0;
    const char32_t character = withoutKeypad == uint(qtKey) ? withoutKeypad : qtKey & 0xFFFF;
    if (character == 0 || character > 0x10FFFF)
        return 0;
    return xkb_utf32_to_keysym(character);
}

quint32 hotkeyKeycode(quint32 keysym)
{
    const X11 x = x11();
    if (!x.connection || keysym == 0)
        return 0;
    const KeyboardMap keys(x.connection);
    // Group 1 before group 2, and the plain level before the shifted one.
    struct Level
    {
        int column;
        quint32 extraModifiers;
    };
    constexpr Level levels[] = {
        {0, 0},
        {1, XCB_MOD_MASK_SHIFT},
        {2, 0},
        {3, XCB_MOD_MASK_SHIFT},
    };
    for (const Level& level : levels) {
        if (level.column >= keys.columns())
            break;
        for (int i = 0; i < keys.keycodeCount(); ++i) {
            if (keys.sym(i, level.column) == keysym)
                return keys.keycode(i) | (level.extraModifiers << HotkeyExtraModifierShift);
        }
    }
    return 0;
}

bool grabHotkey(quint32 keycode, quint32 modifiers)
{
    const X11 x = x11();
    // Key code 0 is AnyKey to the server.
    if (!x.connection || keycode == 0 || keycode > 0xFF)
        return false;
    const QVarLengthArray<quint16, 8> variants = lockVariants(x.connection);
    QVarLengthArray<xcb_void_cookie_t, 8> cookies;
    for (const quint16 variant : variants) {
        // Not owner_events: a hotkey pressed in one of our own windows also comes to the root.
        cookies.append(xcb_grab_key_checked(x.connection, 0, x.root, quint16(modifiers) | variant,
                                            xcb_keycode_t(keycode), XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
    }
    QVarLengthArray<quint16, 8> grabbed;
    for (int i = 0; i < cookies.size(); ++i) {
        if (succeeded(x.connection, cookies[i]))
            grabbed.append(variants[i]);
    }
    if (grabbed.size() == variants.size())
        return true;
    ungrabVariants(x, xcb_keycode_t(keycode), quint16(modifiers), grabbed);
    return false;
}

bool ungrabHotkey(quint32 keycode, quint32 modifiers)
{
    const X11 x = x11();
    if (!x.connection || keycode == 0 || keycode > 0xFF)
        return false;
    const QVarLengthArray<quint16, 8> variants = lockVariants(x.connection);
    QVarLengthArray<xcb_void_cookie_t, 8> cookies;
    for (const quint16 variant : variants) {
        cookies.append(xcb_ungrab_key_checked(x.connection, xcb_keycode_t(keycode), x.root,
                                              quint16(modifiers) | variant));
    }
    bool ok = true;
    for (const xcb_void_cookie_t cookie : cookies)
        ok = succeeded(x.connection, cookie) && ok;
    return ok;
}

bool readHotkeyPress(const QByteArray& eventType, void* message, quint32* keycode,
                     quint32* modifiers)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Events that another client sent (high bit set) cannot fire a hotkey.
    if (event->response_type & 0x80)
        return false;
    const uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_RELEASE) {
        const auto* release = static_cast<const xcb_key_release_event_t*>(message);
        g_repeat.released(release->detail, release->time);
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    // Our grabs report to the root window; key presses in our own windows are Qt's.
    if (press->event != press->root)
        return false;
    if (g_repeat.isRepeat(press->detail, press->time))
        return false;
    if (keycode)
        *keycode = press->detail;
    if (modifiers)
        *modifiers = press->state & 0xFF & ~g_lockModifiers;
    return true;
}

} // namespace platform
