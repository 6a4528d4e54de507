#pragma once

#include <X11/Xlib.h>

// Sends the XDND client message `message` from window `from` to window `to`, with the data words
// after the sender's window.
inline void sendXdndMessage(Display* dpy, Window from, Window to, const char* message, long l1,
                            long l2, long l3, long l4)
{
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = to;
    ev.xclient.message_type = XInternAtom(dpy, message, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(from);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, to, False, NoEventMask, &ev);
    XFlush(dpy);
}
