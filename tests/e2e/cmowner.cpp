// Stands in for a compositing manager: owns the screen's _NET_WM_CM_S<n> selection, prints
// "owned" and holds it until it is killed. Draws nothing. Given another selection's prefix
// (_NET_SYSTEM_TRAY_S), it owns that one instead: a tray host that has not announced itself.
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    const int screen = DefaultScreen(dpy);
    const std::string name
        = std::string(argc > 1 ? argv[1] : "_NET_WM_CM_S") + std::to_string(screen);
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    const Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, selection, win, CurrentTime);
    if (XGetSelectionOwner(dpy, selection) != win)
        return 2;
    std::puts("owned");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(dpy, &event);
    }
}
