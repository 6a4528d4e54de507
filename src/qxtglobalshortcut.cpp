/*
 * Turns a key sequence into a native key grab and hands the presses of that grab back as the
 * activated signal of the owning QxtGlobalShortcut. Each QxtGlobalShortcut owns one private part.
 * The private parts share two things: a list of the living ones, whose first is the installed
 * native event filter, and a table from (native key, native modifiers) to the shortcut holding
 * that grab. setShortcut releases the previous grab, converts the new combination, grabs it and
 * records it in the table. The filter reads each hotkey press, looks its pair up in the table and
 * emits only for an enabled shortcut.
 */
#include "qxtglobalshortcut.h"
#include "qxtglobalshortcut_p.h"

#include "common/platform/hotkeygrab.h"

#include <QAbstractEventDispatcher>
#include <QChar>

QList<QxtGlobalShortcutPrivate*> QxtGlobalShortcutPrivate::living;
QHash<QPair<quint32, quint32>, QxtGlobalShortcut*> QxtGlobalShortcutPrivate::shortcuts;

namespace {

constexpr int ModifierBits
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

QxtGlobalShortcutPrivate::QxtGlobalShortcutPrivate(QxtGlobalShortcut* owner)
    : owner(owner)
{
    // Only the first private part installs the filter: with one filter per object, each press
    // would be looked up and emitted once per living object.
    if (living.isEmpty()) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->installNativeEventFilter(this);
    }
    living.append(this);
}

QxtGlobalShortcutPrivate::~QxtGlobalShortcutPrivate()
{
    unsetShortcut();
    // Read before removeOne, because afterwards first() would name another object.
    const bool wasFilter = living.first() == this;
    living.removeOne(this);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!wasFilter || !dispatcher)
        return;
    dispatcher->removeNativeEventFilter(this);
    // The other hotkeys keep working, in whatever order their objects go.
    if (!living.isEmpty())
        dispatcher->installNativeEventFilter(living.first());
}

bool QxtGlobalShortcutPrivate::nativeEventFilter(const QByteArray& eventType, void* message,
                                                 qintptr* result)
{
    Q_UNUSED(result)
    quint32 keycode = 0;
    quint32 modifiers = 0;
    if (platform::readHotkeyPress(eventType, message, &keycode, &modifiers))
        activateShortcut(keycode, modifiers);
    // Returning false lets Qt and any other filter still see the event.
    return false;
}

bool QxtGlobalShortcutPrivate::setShortcut(const QKeySequence& shortcut)
{
    unsetShortcut();

    // Only the first combination counts. For example, Ctrl+Shift+V masks to
    // ControlModifier|ShiftModifier in mods and Key_V (0x56) in rest, and rest is stored lowered
    // as 0x76.
    const int combination = shortcut.isEmpty() ? 0 : shortcut[0].toCombined();
    mods = Qt::KeyboardModifiers(combination & ModifierBits);
    const char32_t rest = char32_t(combination & ~ModifierBits);
    key = int(QChar::toLower(rest));

    // nativeKeycode packs the key code into the low byte and any modifier the character needs
    // above platform::HotkeyExtraModifierShift. Both parts are split out so that the grab and the
    // table key use the pair a press reports.
    const quint32 code = nativeKeycode(key);
    // A character found only on the shifted level of its key needs Shift to be typed, and the
    // server reports it with the key's own code.
    nativeKey = code & 0xFF;
    nativeMods = nativeModifiers(mods) | (code >> platform::HotkeyExtraModifierShift);

    registered = registerShortcut(nativeKey, nativeMods);
    // The table gets an entry only for a grab actually held, so unsetShortcut and activateShortcut
    // never act on a refused one.
    if (registered)
        shortcuts.insert(qMakePair(nativeKey, nativeMods), owner);
    return registered;
}

bool QxtGlobalShortcutPrivate::unsetShortcut()
{
    if (!registered)
        return false;
    const auto pair = qMakePair(nativeKey, nativeMods);
    // The pair is released only by the owner the table records for it.
    if (shortcuts.value(pair) != owner)
        return false;
    // When the ungrab fails, the entry and registered stay set, and the next unsetShortcut tries
    // again.
    if (!unregisterShortcut(nativeKey, nativeMods))
        return false;
    shortcuts.remove(pair);
    registered = false;
    return true;
}

bool QxtGlobalShortcutPrivate::activateShortcut(quint32 nativeKey, quint32 nativeMods)
{
    QxtGlobalShortcut* shortcut = shortcuts.value(qMakePair(nativeKey, nativeMods));
    // A disabled shortcut keeps its grab and its table entry; only the signal is withheld.
    if (shortcut && shortcut->isEnabled())
        Q_EMIT shortcut->activated(shortcut);
    return false;
}

quint32 QxtGlobalShortcutPrivate::nativeKeycode(int key)
{
    return platform::hotkeyKeycode(platform::hotkeyKeysym(key));
}

quint32 QxtGlobalShortcutPrivate::nativeModifiers(Qt::KeyboardModifiers modifiers)
{
    return platform::hotkeyModifiers(modifiers);
}

bool QxtGlobalShortcutPrivate::registerShortcut(quint32 nativeKey, quint32 nativeMods)
{
    // The X server lets a client grab its own key twice; a second hotkey object of this process
    // asking for a held combination is refused, as another program would be.
    if (shortcuts.contains(qMakePair(nativeKey, nativeMods)))
        return false;
    return platform::grabHotkey(nativeKey, nativeMods);
}

bool QxtGlobalShortcutPrivate::unregisterShortcut(quint32 nativeKey, quint32 nativeMods)
{
    return platform::ungrabHotkey(nativeKey, nativeMods);
}

QxtGlobalShortcut::QxtGlobalShortcut(QObject* parent)
    : QObject(parent)
    , d(new QxtGlobalShortcutPrivate(this))
{ }

QxtGlobalShortcut::~QxtGlobalShortcut()
{
    delete d;
}

bool QxtGlobalShortcut::setShortcut(const QKeySequence& shortcut)
{
    return d->setShortcut(shortcut);
}

QKeySequence QxtGlobalShortcut::shortcut() const
{
    return QKeySequence(d->key | d->mods);
}

bool QxtGlobalShortcut::isEnabled() const
{
    return d->enabled;
}

bool QxtGlobalShortcut::isValid() const
{
    // True only while the grab from the last setShortcut is held.
    return d->registered;
}

void QxtGlobalShortcut::setEnabled(bool enabled)
{
    d->enabled = enabled;
}

void QxtGlobalShortcut::setDisabled(bool disabled)
{
    d->enabled = !disabled;
}
