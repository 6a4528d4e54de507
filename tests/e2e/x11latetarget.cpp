// A paste target on plain Xlib that reads the clipboard late, as busy editors, browsers and remote
// sessions do: on Ctrl+V it waits MS milliseconds, then asks for the clipboard's text once.
//   x11latetarget MS
// Reports on stdout: "window:ID" once mapped, "active" when it gets the focus, "text:TEXT" for
// each text read ("refused" when the owner sends none).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* prefix, const char* text = "")
{
    std::printf("%s%s\n", prefix, text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "LATE_TARGET_PASTE", False);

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

    std::optional<Clock::time_point> readAt;
    Time pasteTime = CurrentTime;
    pollfd fd {ConnectionNumber(display), POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(300);
    while (Clock::now() < end) {
        if (readAt && Clock::now() >= *readAt) {
            readAt.reset();
            XConvertSelection(display, clipboard, utf8, property, window, pasteTime);
            XFlush(display);
        }
        if (!XPending(display)) {
            poll(&fd, 1, 10);
            continue;
        }
        XNextEvent(display, &event);
        if (event.type == FocusIn) {
            report("active");
        } else if (event.type == KeyPress) {
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            if (key == XK_v && (event.xkey.state & ControlMask)) {
                pasteTime = event.xkey.time;
                readAt = Clock::now() + std::chrono::milliseconds(delayMs);
            }
        } else if (event.type == SelectionNotify) {
            if (event.xselection.property == None) {
                report("refused");
                continue;
            }
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &count, &after, &data);
            report("text:", data ? reinterpret_cast<const char*>(data) : "");
            if (data)
                XFree(data);
        }
    }
    XCloseDisplay(display);
    return 0;
}
