#pragma once

namespace platform {

// Types Ctrl+V into whatever window has the keyboard focus (XTest): modifiers the user still holds
// are released first, so the target sees a plain Ctrl+V. Returns false without an X display,
// without the XTest extension or when a key cannot be sent; error (when given) then gets an
// errno-style code: ENXIO no X display, ENOTSUP no XTest, ENOENT no key code for Control_L or v,
// EIO a rejected event.
bool sendPasteKeystroke(int* error = nullptr);

} // namespace platform
