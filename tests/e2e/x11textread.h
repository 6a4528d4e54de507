#pragma once

// What the small Xlib paste targets and readers share: a line on stdout for the test, and the
// text an owner sent in answer to a request.
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

inline void report(const char* prefix, const char* text = "")
{
    std::printf("%s%s\n", prefix, text);
    std::fflush(stdout);
}

// Reports the answer to a request for text into property: prefix and the text, or "refused".
inline void reportText(Display* display, const XSelectionEvent& answer, Atom property,
                       const char* prefix)
{
    if (answer.property == None) {
        report("refused");
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, answer.requestor, property, 0, 1 << 20, True, AnyPropertyType,
                       &type, &format, &count, &after, &data);
    report(prefix, data ? reinterpret_cast<const char*>(data) : "");
    if (data)
        XFree(data);
}

// Asks for the clipboard's text as of time, delayMs milliseconds from now.
using ReadLater = std::function<void(Time time, int delayMs)>;

// The event loop, for up to 300 s: the answers to the reads are reported with prefix, every other
// event goes to onEvent, which may ask for a read.
inline void runTextReads(Display* display, Window window, const char* prefix,
                         const std::function<void(const XEvent& event, const ReadLater&)>& onEvent)
{
    using Clock = std::chrono::steady_clock;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "NESTREL_TEST_TEXT", False);
    std::optional<Clock::time_point> readAt;
    Time readTime = CurrentTime;
    const ReadLater readLater = [&](Time time, int delayMs) {
        readTime = time;
        readAt = Clock::now() + std::chrono::milliseconds(delayMs);
    };
    pollfd fd {ConnectionNumber(display), POLLIN, 0};
    const auto end = Clock::now() + std::chrono::seconds(300);
    while (Clock::now() < end) {
        if (readAt && Clock::now() >= *readAt) {
            readAt.reset();
            XConvertSelection(display, clipboard, utf8, property, window, readTime);
            XFlush(display);
        }
        if (!XPending(display)) {
            poll(&fd, 1, 10);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionNotify)
            reportText(display, event.xselection, property, prefix);
        else
            onEvent(event, readLater);
    }
}
