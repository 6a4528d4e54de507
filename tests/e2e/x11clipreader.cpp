// A program that reads every new clipboard a while after it changes, as clipboard managers, sync
// tools and desktop services do: XFixes tells it of each new owner, and MS milliseconds later it
// asks for the text once, from a window of its own.
//   x11clipreader MS
// Reports on stdout: "watching" once it listens, then "read:TEXT" ("refused" when the owner sends
// none) for each read.
#include "x11textread.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        return 1;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Window window
        = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(display, window, clipboard, XFixesSetSelectionOwnerNotifyMask);
    XSync(display, False);
    report("watching");

    runTextReads(display, window, "read:", [&](const XEvent& event, const ReadLater& readLater) {
        if (event.type != eventBase + XFixesSelectionNotify)
            return;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.owner != None)
            readLater(notify.selection_timestamp, delayMs);
    });
    XCloseDisplay(display);
    return 0;
}
