// A paste target on plain Xlib that reads the clipboard late, as busy editors, browsers and remote
// sessions do: on Ctrl+V it waits MS milliseconds, then asks for the clipboard's text once; with
// MS below 0 it never asks (a window that takes no paste).
//   x11latetarget MS
// Reports on stdout: "window:ID" once mapped, "active" when it gets the focus, "text:TEXT" for
// each text read ("refused" when the owner sends none).
#include "x11textread.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 400,
                                              60, 0, 0, WhitePixel(display, 0));
    XStoreName(display, window, "Nestrel late target");
    XWMHints hints {};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);
    std::printf("window:%lu\n", window);
    std::fflush(stdout);

    runTextReads(display, window, "text:", [&](const XEvent& event, const ReadLater& readLater) {
        if (event.type == FocusIn) {
            report("active");
        } else if (event.type == KeyPress) {
            XKeyEvent key = event.xkey;
            if (XLookupKeysym(&key, 0) == XK_v && (key.state & ControlMask)) {
                report("ctrl+v");
                if (delayMs >= 0)
                    readLater(key.time, delayMs);
            }
        }
    });
    XCloseDisplay(display);
    return 0;
}
