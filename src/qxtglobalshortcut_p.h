#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QKeySequence>
#include <QPair>

class QxtGlobalShortcut;

// The hotkey registration of one QxtGlobalShortcut. One living instance at a time is the
// process's native event filter that turns the hotkey presses into activated signals.
class QxtGlobalShortcutPrivate : public QAbstractNativeEventFilter
{
public:
    explicit QxtGlobalShortcutPrivate(QxtGlobalShortcut* owner);
    ~QxtGlobalShortcutPrivate() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    bool setShortcut(const QKeySequence& shortcut);
    bool unsetShortcut();

    static bool activateShortcut(quint32 nativeKey, quint32 nativeMods);
    static quint32 nativeKeycode(int key);
    static quint32 nativeModifiers(Qt::KeyboardModifiers modifiers);
    static bool registerShortcut(quint32 nativeKey, quint32 nativeMods);
    static bool unregisterShortcut(quint32 nativeKey, quint32 nativeMods);

    bool enabled = true;
    int key = 0;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    quint32 nativeKey = 0;
    quint32 nativeMods = 0;
    bool registered = false;
    QxtGlobalShortcut* owner;

private:
    // The living private parts; the first is the installed event filter.
    static QList<QxtGlobalShortcutPrivate*> living;
    static QHash<QPair<quint32, quint32>, QxtGlobalShortcut*> shortcuts;
};
