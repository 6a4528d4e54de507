#include "ui/textfieldpaste.h"

#include "common/platform/selectionreader.h"
#include "os/clipboard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace {

// Qt's own text items, which read the clipboard themselves on a paste.
bool isEditableText(QObject* object)
{
    if (!object->inherits("QQuickTextInput") && !object->inherits("QQuickTextEdit"))
        return false;
    return !object->property("readOnly").toBool();
}

// A paste later than this is not put in: the user has long given it up. Shorter than the
// reader's bound, which lets an owner at work on a large picture finish for capture.
constexpr int kPasteBoundMs = 15000;

} // namespace

TextFieldPaste::TextFieldPaste(QObject* parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool TextFieldPaste::eventFilter(QObject* watched, QEvent* event)
{
    QClipboard::Mode mode = QClipboard::Clipboard;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            return false;
        break;
    case QEvent::MouseButtonRelease:
        // The field pastes PRIMARY on the release of the middle button.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton
            || !QGuiApplication::clipboard()->supportsSelection())
            return false;
        mode = QClipboard::Selection;
        break;
    default:
        return false;
    }
    if (!isEditableText(watched))
        return false;
    if (Clipboard::Instance()->owner(mode) != platform::ClipboardOwner::OtherProgram)
        return false;
    paste(static_cast<QQuickItem*>(watched), mode);
    event->accept();
    return true;
}

void TextFieldPaste::paste(QQuickItem* field, QClipboard::Mode mode)
{
    const bool primary = mode == QClipboard::Selection;
    auto text = std::make_shared<QString>();
    const QDeadlineTimer bound(kPasteBoundMs);
    // A paste still waiting when its field loses the focus, or its window hides, is not wanted
    // any more: it would land in whatever the user does next (a later showing of the window).
    auto dropped = std::make_shared<bool>(false);
    auto* watch = new QObject(field);
    connect(field, &QQuickItem::activeFocusChanged, watch, [dropped](bool focus) {
        if (!focus)
            *dropped = true;
    });
    if (QQuickWindow* window = field->window()) {
        connect(window, &QWindow::visibleChanged, watch, [dropped](bool visible) {
            if (!visible)
                *dropped = true;
        });
    }
    Clipboard::Instance()->readForPaste(
        mode, [text](const QMimeData& mime) { *text = mime.text(); }, watch,
        [watch, field = QPointer<QQuickItem>(field), text, bound, dropped,
         primary](const platform::SelectionReader::Result& result) {
            watch->deleteLater();
            // Never the text itself: only why nothing went in.
            if (result.status != platform::SelectionReader::Status::Ok) {
                qDebug() << "[paste]"
                         << "nothing pasted:" << result.why;
                return;
            }
            if (bound.hasExpired()) {
                qDebug() << "[paste]"
                         << "nothing pasted: the answer came too late";
                return;
            }
            if (*dropped || !field || !field->hasActiveFocus() || !isEditableText(field)) {
                qDebug() << "[paste]"
                         << "nothing pasted: the field moved on";
                return;
            }
            if (text->isEmpty())
                return;
            // As Qt pastes: a middle-click inserts at the cursor, a paste key replaces the
            // selection. The text goes in as typed text does, through the field's own editing.
            if (primary)
                QMetaObject::invokeMethod(field, "deselect");
            QInputMethodEvent insert;
            insert.setCommitString(*text);
            QCoreApplication::sendEvent(field, &insert);
            qDebug() << "[paste]"
                     << "pasted" << text->size() << "characters";
        });
}
