#pragma once

#include <qwindowdefs.h>

#include <functional>
#include <memory>

namespace platform {

// Hears each request for the clipboard's data (CLIPBOARD, any type but the list of types and the
// time stamp) that another program sends this process while it owns the clipboard, with the
// window that asked, just before Qt answers it. Hears nothing without an X display. The watch
// lasts as long as the object.
class ClipboardRequestWatch
{
public:
    explicit ClipboardRequestWatch(std::function<void(WId requestor)> onRequest);
    ~ClipboardRequestWatch();
    ClipboardRequestWatch(const ClipboardRequestWatch&) = delete;
    ClipboardRequestWatch& operator=(const ClipboardRequestWatch&) = delete;

    bool isActive() const { return m_filter != nullptr; }

private:
    class Filter;
    std::unique_ptr<Filter> m_filter;
};

} // namespace platform
