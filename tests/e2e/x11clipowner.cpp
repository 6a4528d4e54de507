// A clipboard owner on plain Xlib that misbehaves the way hung or slow programs do. It takes
// CLIPBOARD (or PRIMARY), prints "owned" and serves until another program takes it (or 120 s);
// each request it gets is reported as "request TARGET".
//   x11clipowner [--primary] [--silent] [--busy] [--targets-only] [--refuse] [--incr-stall]
//                [--delay MS] [TYPE VALUE ...]
// --primary       takes PRIMARY (what a middle-click pastes) instead of CLIPBOARD
// --silent        answers no request at all (a program that hangs)
// --busy          answers no request, and from the first one on keeps working (using the CPU),
//                 as a program does that takes ever longer to make the data
// --targets-only  answers TARGETS, but never sends the data of a type
// --refuse        answers TARGETS, and refuses the data of every type
// --incr-stall    answers TARGETS, starts each data transfer as INCR and never sends a chunk
// --delay MS      answers every request MS milliseconds late
// Requests are answered in order; one that is not answered holds up those behind it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Offer
{
    Atom type;
    std::string value;
};

void answer(Display* display, const XSelectionRequestEvent& request, Atom property)
{
    XEvent reply {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

} // namespace

int main(int argc, char** argv)
{
    bool silent = false;
    bool busy = false;
    bool working = false;
    bool targetsOnly = false;
    bool incrStall = false;
    bool refuse = false;
    bool primary = false;
    int delayMs = 0;
    std::vector<std::pair<std::string, std::string>> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--primary") {
            primary = true;
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--busy") {
            busy = true;
        } else if (arg == "--targets-only") {
            targetsOnly = true;
        } else if (arg == "--refuse") {
            refuse = true;
        } else if (arg == "--incr-stall") {
            incrStall = true;
        } else if (arg == "--delay" && i + 1 < argc) {
            delayMs = std::atoi(argv[++i]);
        } else if (i + 1 < argc) {
            args.emplace_back(arg, argv[i + 1]);
            ++i;
        } else {
            std::fprintf(stderr, "usage: x11clipowner [options] [TYPE VALUE ...]\n");
            return 2;
        }
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Atom clipboard = primary ? XA_PRIMARY : XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    std::vector<Offer> offers;
    for (const auto& [type, value] : args)
        offers.push_back({XInternAtom(display, type.c_str(), False), value});

    const Window window
        = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    // A server time for the take: the event of a property change on our own window.
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("x11clipowner"), 12);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != PropertyNotify);
    XSetSelectionOwner(display, clipboard, window, event.xproperty.time);
    if (XGetSelectionOwner(display, clipboard) != window)
        return 1;
    std::printf("owned\n");
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pollfd fd {ConnectionNumber(display), POLLIN, 0};
    while (std::chrono::steady_clock::now() < end) {
        if (!XPending(display)) {
            if (!working) {
                poll(&fd, 1, 200);
                continue;
            }
            // Work, looking at the events between slices.
            const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            for (volatile unsigned sum = 0; std::chrono::steady_clock::now() < slice;)
                sum = sum + 1;
            continue;
        }
        XNextEvent(display, &event);
        if (event.type == SelectionClear)
            break;
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent request = event.xselectionrequest;
        char* name = XGetAtomName(display, request.target);
        std::printf("request %s\n", name ? name : "?");
        std::fflush(stdout);
        XFree(name);
        working = working || busy;
        if (silent || busy)
            continue;
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const Atom property = request.property != None ? request.property : request.target;
        if (request.target == targets) {
            std::vector<Atom> list {targets};
            for (const Offer& offer : offers)
                list.push_back(offer.type);
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            answer(display, request, property);
            continue;
        }
        const Offer* offer = nullptr;
        for (const Offer& o : offers) {
            if (o.type == request.target)
                offer = &o;
        }
        if (!offer || refuse) {
            answer(display, request, None);
            continue;
        }
        if (targetsOnly)
            continue;
        if (incrStall) {
            const long size = long(offer->value.size());
            XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            answer(display, request, property);
            continue;
        }
        XChangeProperty(display, request.requestor, property, offer->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offer->value.data()),
                        int(offer->value.size()));
        answer(display, request, property);
    }
    XCloseDisplay(display);
    return 0;
}
