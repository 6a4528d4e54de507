#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <qnamespace.h>

namespace platform {

// System-wide hotkeys as passive key grabs on the X root window.
//
// A hotkey is an X key code with a mask of X modifiers. The lock modifiers (CapsLock, NumLock,
// ScrollLock) are grabbed in every combination and stripped from the events, so a hotkey fires
// whatever the state of the lock keys. Everything fails (0, false) without an X display.

// Bit of a hotkey key code that says the key's character sits on the shifted level: the
// modifiers above it (ShiftMask) have to join the hotkey's own.
constexpr quint32 HotkeyExtraModifierShift = 8;

// X modifier mask of Qt's Shift, Control, Alt and Meta bits (Shift, Control, Mod1, Mod4, as Qt
// reads them from X).
quint32 hotkeyModifiers(Qt::KeyboardModifiers modifiers);

// Keysym a hotkey key stands for: the fixed keys (Escape, F1..F24, the media keys, ...; Asterisk,
// Plus, Minus and Slash as the numeric-keypad keys), else the key's character. A key that still
// carries the keypad bit skips the fixed keys and stands for the character in its low 16 bits.
// 0 when the key stands for nothing X knows.
quint32 hotkeyKeysym(int qtKey);

// Key code that types keysym in the current keyboard map (first group first), or'ed with
// ShiftMask << HotkeyExtraModifierShift when only the key's shifted level has it. 0 when no
// key types it, or without an X display.
quint32 hotkeyKeycode(quint32 keysym);

// Grabs keycode with modifiers on the root window, in every combination of the lock modifiers.
// False when any variant is refused (BadAccess: another client holds it); the variants already
// grabbed are then released, so a refused hotkey leaves nothing behind.
bool grabHotkey(quint32 keycode, quint32 modifiers);
bool ungrabHotkey(quint32 keycode, quint32 modifiers);

// Reads one native event of Qt's X connection ("xcb_generic_event_t"). True for a press of a
// grabbed hotkey, with its key code and its modifiers less the lock modifiers. Auto-repeat
// presses of a held key give false, so one physical press is one hotkey press.
bool readHotkeyPress(const QByteArray& eventType, void* message, quint32* keycode,
                     quint32* modifiers);

} // namespace platform
