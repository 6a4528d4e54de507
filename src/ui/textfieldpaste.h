#pragma once

#include <QClipboard>
#include <QObject>

class QQuickItem;

// Pastes into the program's own text fields (every TextInput and TextEdit of its QML windows, and
// the controls built on them) without waiting on another program: Ctrl+V, Shift+Insert and a
// middle-click that would make Qt ask the owner of the clipboard (or of PRIMARY) on the GUI
// thread are taken here, and the text is read through the bounded clipboard reader. It goes in
// when it arrives, while the field still has the focus, and never after the paste's bound; an
// owner known to hang is not asked again. The program's own data (and an empty clipboard) is left
// to the field, which pastes it at once.
class TextFieldPaste : public QObject
{
    Q_OBJECT

public:
    // Watches the events of the whole application.
    explicit TextFieldPaste(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paste(QQuickItem* field, QClipboard::Mode mode);
};
