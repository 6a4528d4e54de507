#include "common/platform/keystroke.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cerrno>

namespace platform {

namespace {

Display* x11Display()
{
    if (!qGuiApp)
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool fail(int* error, int code)
{
    if (error)
        *error = code;
    return false;
}

bool isDown(const char keys[32], KeyCode code)
{
    return keys[code / 8] & (1 << (code % 8));
}

// A modifier still held by the user (the hotkey or Enter with Shift) would turn Ctrl+V into
// another shortcut in the target.
bool releaseHeldModifiers(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return true;
    bool ok = true;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code != 0 && isDown(keys, code))
            ok = XTestFakeKeyEvent(display, code, False, CurrentTime) && ok;
    }
    XFreeModifiermap(map);
    return ok;
}

} // namespace

bool sendPasteKeystroke(int* error)
{
    Display* display = x11Display();
    if (!display)
        return fail(error, ENXIO);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        return fail(error, ENOTSUP);

    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    if (control == 0 || v == 0)
        return fail(error, ENOENT);

    bool ok = releaseHeldModifiers(display);
    ok = XTestFakeKeyEvent(display, control, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(display, v, True, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(display, v, False, CurrentTime) && ok;
    ok = XTestFakeKeyEvent(display, control, False, CurrentTime) && ok;
    XFlush(display);
    return ok ? true : fail(error, EIO);
}

} // namespace platform
