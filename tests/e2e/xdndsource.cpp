// A drag source written on plain Xlib, as a program of another toolkit would be: pressed on, it
// drags the content of a text file out over XDND, handing large data out in INCR chunks as such
// programs do.
//   xdndsource <report file> <text file>
// Its window "DragSource" lies at (900, 100). When the drag is over it writes "copied" (the target
// took the drop) or "refused" to the report and exits.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "xdndmessage.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Shared by all helpers below; main sets both before any of them is called.
Display* dpy = nullptr;
Window win = 0;
// Text up to 256 KiB goes into one property; larger text goes out by INCR in chunks of this size.
constexpr long kChunk = 256 * 1024;

Atom atom(const char* name)
{
    return XInternAtom(dpy, name, False);
}

void send(Window to, const char* message, long l1, long l2, long l3, long l4)
{
    sendXdndMessage(dpy, win, to, message, l1, l2, l3, l4);
}

// Reads at most one long of XdndAware; any type other than None means the window has the property,
// and the version it holds is not checked.
bool isAware(Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool aware = XGetWindowProperty(dpy, w, atom("XdndAware"), 0, 1, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data)
            == Success
        && type != None;
    if (data)
        XFree(data);
    return aware;
}

// The XDND-aware window under the root position (x, y), 0 when there is none.
Window targetAt(int x, int y)
{
    // Each step asks XTranslateCoordinates for the child of w under the point and descends into
    // it, so windows without XdndAware, such as window manager frames, are passed through; a leaf
    // without an aware window on the way yields 0.
    Window w = DefaultRootWindow(dpy);
    for (;;) {
        int cx = 0, cy = 0;
        Window child = None;
        if (!XTranslateCoordinates(dpy, DefaultRootWindow(dpy), w, x, y, &cx, &cy, &child)
            || child == None)
            return 0;
        w = child;
        if (w != win && isAware(w))
            return w;
    }
}

// An INCR transfer under way: the data left for the requestor's property.
struct Incr
{
    Window requestor = 0;
    Atom property = None;
    Atom type = None;
    // Bytes of the text already handed out; active holds while chunks remain.
    size_t offset = 0;
    bool active = false;
};

} // namespace

int main(int argc, char* argv[])
{
    // Exit codes: 2 for missing arguments, 3 when no display opens; a text file that cannot be
    // read gives empty text.
    if (argc < 3)
        return 2;
    const std::string report = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 3;
    // Errors from windows that are gone are ignored, since Xlib's default handler would end the
    // process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 900, 100, 300, 300, 0, 0, 0xffe0e0);
    XStoreName(dpy, win, "DragSource");
    XSizeHints hints {};
    // USPosition asks the window manager to keep the (900, 100) that tests expect.
    hints.flags = PPosition | USPosition;
    hints.x = 900;
    hints.y = 100;
    XSetWMNormalHints(dpy, win, &hints);
    XSelectInput(dpy, win, ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    XMapWindow(dpy, win);
    XFlush(dpy);

    const Atom types[3]
        = {atom("text/plain;charset=utf-8"), atom("UTF8_STRING"), atom("text/plain")};
    Window target = 0;
    bool accepted = false;
    bool dropped = false;
    Incr incr;
    // The loop polls every 2 ms instead of blocking in XNextEvent so the 120 s deadline is checked
    // even when no events come.
    const time_t deadline = std::time(nullptr) + 120;
    while (std::time(nullptr) < deadline) {
        if (!XPending(dpy)) {
            timespec nap {0, 2000000};
            nanosleep(&nap, nullptr);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ButtonPress && !dropped) {
            // The grab keeps motion and the release coming to this window while the pointer is
            // over others; owning XdndSelection makes targets' conversions arrive here as
            // SelectionRequest.
            XGrabPointer(dpy, win, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, ev.xbutton.time);
            XSetSelectionOwner(dpy, atom("XdndSelection"), win, ev.xbutton.time);
        } else if (ev.type == MotionNotify && !dropped) {
            const Window now = targetAt(ev.xmotion.x_root, ev.xmotion.y_root);
            // On a new window under the pointer, the old target gets XdndLeave and the new one
            // XdndEnter; accepted is cleared because the new target has not answered yet.
            if (now != target) {
                if (target)
                    send(target, "XdndLeave", 0, 0, 0, 0);
                target = now;
                accepted = false;
                // The version 5 goes in the top byte of data word 1; with bit 0 clear the three
                // types travel in the message itself, not in XdndTypeList.
                if (target)
                    send(target, "XdndEnter", 5L << 24, long(types[0]), long(types[1]),
                         long(types[2]));
            }
            // The root position is packed as x << 16 | y, e.g. (950, 200) gives 950 * 65536 + 200.
            if (target)
                send(target, "XdndPosition", 0, (long(ev.xmotion.x_root) << 16) | ev.xmotion.y_root,
                     long(ev.xmotion.time), long(atom("XdndActionCopy")));
        } else if (ev.type == ButtonRelease && !dropped) {
            XUngrabPointer(dpy, ev.xbutton.time);
            dropped = true;
            // Without a target that has accepted, the drag ends here with XdndLeave and the report
            // says "refused".
            if (!target || !accepted) {
                if (target)
                    send(target, "XdndLeave", 0, 0, 0, 0);
                break;
            }
            // After XdndDrop the loop goes on to serve the target's SelectionRequests until
            // XdndFinished arrives.
            send(target, "XdndDrop", 0, long(ev.xbutton.time), 0, 0);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
            // Bit 0 of data word 1 is the target's acceptance; the last status seen decides
            // whether a release drops.
            accepted = ev.xclient.data.l[1] & 1;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
            // The drag ends here, and this answer alone decides between "copied" and "refused".
            accepted = ev.xclient.data.l[1] & 1;
            break;
        } else if (ev.type == SelectionRequest) {
            const XSelectionRequestEvent& req = ev.xselectionrequest;
            XEvent reply {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = req.requestor;
            reply.xselection.selection = req.selection;
            reply.xselection.target = req.target;
            reply.xselection.time = req.time;
            // A request with no property is answered in a property named after its target.
            reply.xselection.property = req.property ? req.property : req.target;
            if (req.target == atom("TARGETS")) {
                // TARGETS lists the three offered types as 32-bit atoms.
                XChangeProperty(dpy, req.requestor, reply.xselection.property, XA_ATOM, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(types), 3);
            } else if (req.target == types[0] || req.target == types[1] || req.target == types[2]) {
                if (long(text.size()) <= kChunk) {
                    XChangeProperty(dpy, req.requestor, reply.xselection.property, req.target, 8,
                                    PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()),
                                    int(text.size()));
                } else {
                    // Announced with its size; each deletion of the property by the requestor
                    // asks for the next chunk, an empty one ends it.
                    const long size = long(text.size());
                    // Watching the requestor's window is what delivers the PropertyDelete events
                    // that ask for each chunk.
                    XSelectInput(dpy, req.requestor, PropertyChangeMask);
                    XChangeProperty(dpy, req.requestor, reply.xselection.property, atom("INCR"), 32,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(&size),
                                    1);
                    // Only one INCR transfer is held; a second large request replaces the first.
                    incr = {req.requestor, reply.xselection.property, req.target, 0, true};
                }
            } else {
                // A reply with property None tells the requestor the type is refused.
                reply.xselection.property = None;
            }
            XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
            XFlush(dpy);
        } else if (ev.type == PropertyNotify && incr.active && ev.xproperty.window == incr.requestor
                   && ev.xproperty.atom == incr.property && ev.xproperty.state == PropertyDelete) {
            // For 600 KiB of text the chunks are 256, 256 and 88 KiB, then one of 0 bytes, which
            // ends the transfer.
            const size_t n = std::min(size_t(kChunk), text.size() - incr.offset);
            XChangeProperty(dpy, incr.requestor, incr.property, incr.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data() + incr.offset),
                            int(n));
            incr.offset += n;
            // After the empty chunk no more deletions matter, so events from the requestor's
            // window are turned off.
            if (n == 0) {
                incr.active = false;
                XSelectInput(dpy, incr.requestor, NoEventMask);
            }
            XFlush(dpy);
        }
    }
    // Reached on XdndFinished, on a refused release or at the deadline; only a drop that was
    // accepted to the end writes "copied".
    if (FILE* out = std::fopen(report.c_str(), "w")) {
        std::fputs(dropped && accepted ? "copied\n" : "refused\n", out);
        std::fclose(out);
    }
    XCloseDisplay(dpy);
    return 0;
}
