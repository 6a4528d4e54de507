// A drop target written on plain Xlib, as a program of another toolkit would be: it speaks XDND
// itself, so what arrives is what the drag source hands out, with no Qt on this side.
//   xdndtarget <report dir> [drops]
// On the k-th drop (from 1) it asks the source for every offered type, with the time stamp of the
// drop, and writes <dir>/<k>/report.txt: one line "type <name> <size>" per type (size -1: the
// source refused), the bytes of the n-th type in <dir>/<k>/<n>.bin. Then it answers the source;
// it exits after `drops` drops (default 1). Each position it has answered, once the X server has
// the answer, adds a line to <dir>/answered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "xdndmessage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

Display* dpy = nullptr;
Window win = 0;

Atom atom(const char* name)
{
    return XInternAtom(dpy, name, False);
}

std::string atomName(Atom a)
{
    char* n = XGetAtomName(dpy, a);
    std::string s = n ? n : "";
    if (n)
        XFree(n);
    return s;
}

// Waits up to timeoutMs for an event of type on the window that match accepts.
template<typename Match> bool waitEvent(XEvent& ev, int type, Match match, int timeoutMs)
{
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (ev.type == type && match(ev))
                return true;
        }
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000
            > timeoutMs)
            return false;
        timespec nap {0, 2000000};
        nanosleep(&nap, nullptr);
    }
}

// Reads and deletes prop; its type in type.
std::vector<unsigned char> takeProperty(Atom prop, Atom& type)
{
    std::vector<unsigned char> out;
    long offset = 0;
    for (;;) {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, win, prop, offset, 1 << 20, False, AnyPropertyType, &type,
                               &format, &count, &after, &data)
            != Success)
            break;
        const size_t bytes = count * (format == 32 ? sizeof(long) : size_t(format / 8));
        if (data) {
            out.insert(out.end(), data, data + bytes);
            XFree(data);
        }
        offset += long(bytes / 4);
        if (after == 0)
            break;
    }
    XDeleteProperty(dpy, win, prop);
    XFlush(dpy);
    return out;
}

// The bytes of target from the XDND selection, as of time; false when the source refused.
bool convert(Atom target, Time time, std::vector<unsigned char>& out)
{
    const Atom prop = atom("NESTREL_TEST_DROP");
    XConvertSelection(dpy, atom("XdndSelection"), target, prop, win, time);
    XFlush(dpy);
    XEvent ev;
    if (!waitEvent(
            ev, SelectionNotify, [&](const XEvent& e) { return e.xselection.target == target; },
            5000))
        return false;
    if (ev.xselection.property == None)
        return false;
    Atom type = None;
    out = takeProperty(prop, type);
    if (type != atom("INCR"))
        return true;
    // Large data comes in chunks, each announced by a new value of the property.
    out.clear();
    for (;;) {
        if (!waitEvent(
                ev, PropertyNotify,
                [&](const XEvent& e) {
                    return e.xproperty.atom == prop && e.xproperty.state == PropertyNewValue;
                },
                5000))
            return false;
        const std::vector<unsigned char> chunk = takeProperty(prop, type);
        if (chunk.empty())
            return true;
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
}

void sendToSource(Window to, const char* message, long l1, long l2, long l3, long l4)
{
    sendXdndMessage(dpy, win, to, message, l1, l2, l3, l4);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    const std::string root = argv[1];
    const int drops = argc > 2 ? std::atoi(argv[2]) : 1;
    int dropped = 0;
    dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 3;
    // A source that is gone by now must not end the report.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 900, 100, 300, 300, 0, 0, 0xe0e0ff);
    XStoreName(dpy, win, "XdndTarget");
    XSelectInput(dpy, win, PropertyChangeMask | StructureNotifyMask);
    const long version = 5;
    XChangeProperty(dpy, win, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XSizeHints hints {};
    hints.flags = PPosition | USPosition;
    hints.x = 900;
    hints.y = 100;
    XSetWMNormalHints(dpy, win, &hints);
    XMapWindow(dpy, win);
    XFlush(dpy);

    std::vector<Atom> types;
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type != ClientMessage)
            continue;
        const XClientMessageEvent& m = ev.xclient;
        const Window source = Window(m.data.l[0]);
        if (std::getenv("XDNDTARGET_DEBUG"))
            std::fprintf(stderr, "xdndtarget: %s\n", atomName(m.message_type).c_str());
        if (m.message_type == atom("XdndEnter")) {
            types.clear();
            if (m.data.l[1] & 1) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(dpy, source, atom("XdndTypeList"), 0, 4096, False, XA_ATOM,
                                       &type, &format, &count, &after, &data)
                        == Success
                    && data) {
                    const Atom* list = reinterpret_cast<const Atom*>(data);
                    types.assign(list, list + count);
                    XFree(data);
                }
            } else {
                for (int i = 2; i < 5; ++i) {
                    if (m.data.l[i])
                        types.push_back(Atom(m.data.l[i]));
                }
            }
        } else if (m.message_type == atom("XdndPosition")) {
            sendToSource(source, "XdndStatus", 1, 0, 0, long(atom("XdndActionCopy")));
            XSync(dpy, False);
            if (FILE* answered = std::fopen((root + "/answered").c_str(), "a")) {
                std::fputs("status\n", answered);
                std::fclose(answered);
            }
        } else if (m.message_type == atom("XdndDrop")) {
            const Time time = Time(m.data.l[2]);
            const std::string dir = root + "/" + std::to_string(++dropped);
            mkdir(dir.c_str(), 0700);
            // Written aside and renamed when complete, so a reader never sees half a report.
            FILE* report = std::fopen((dir + "/report.tmp").c_str(), "w");
            for (size_t i = 0; i < types.size(); ++i) {
                std::vector<unsigned char> bytes;
                const bool ok = convert(types[i], time, bytes);
                if (report)
                    std::fprintf(report, "type %s %ld\n", atomName(types[i]).c_str(),
                                 ok ? long(bytes.size()) : -1L);
                FILE* out = std::fopen((dir + "/" + std::to_string(i) + ".bin").c_str(), "wb");
                if (out) {
                    if (!bytes.empty())
                        std::fwrite(bytes.data(), 1, bytes.size(), out);
                    std::fclose(out);
                }
            }
            if (report)
                std::fclose(report);
            std::rename((dir + "/report.tmp").c_str(), (dir + "/report.txt").c_str());
            sendToSource(source, "XdndFinished", 1, long(atom("XdndActionCopy")), 0, 0);
            if (dropped >= drops)
                break;
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
