#pragma once

#include <QKeySequence>
#include <QObject>

class QxtGlobalShortcutPrivate;

// A system-wide hotkey: emits activated when its key combination is pressed, whichever program
// has the focus.
class QxtGlobalShortcut : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool valid READ isValid)
    Q_PROPERTY(QKeySequence shortcut READ shortcut WRITE setShortcut)

public:
    explicit QxtGlobalShortcut(QObject* parent = nullptr);
    ~QxtGlobalShortcut() override;

    // Registers the sequence's first combination (an empty sequence only clears the previous
    // one); false when the system refuses it.
    bool setShortcut(const QKeySequence& shortcut);
    QKeySequence shortcut() const;

    bool isEnabled() const;
    bool isValid() const;

Q_SIGNALS:
    void activated(QxtGlobalShortcut* self);

public Q_SLOTS:
    void setEnabled(bool enabled = true);
    void setDisabled(bool disabled = true);

private:
    friend class QxtGlobalShortcutPrivate;
    QxtGlobalShortcutPrivate* d;
};
