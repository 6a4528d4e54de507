#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>

// Answers the application's modal message boxes as a user would, and records what they showed.
// Answers are taken in order; when none is left a box gets its escape (or only) button.
class BoxAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // Where it showed, its buttons, and the free area of its screen (global coordinates).
        QRect frame;
        QRect buttonsRect;
        QRect screenArea;
    };

    explicit BoxAnswerer(QObject* parent = nullptr);

    void answer(QList<QMessageBox::StandardButton> answers) { m_answers = std::move(answers); }
    // Called with each box before it is answered.
    void beforeAnswer(std::function<void(QMessageBox*)> seen) { m_seen = std::move(seen); }
    const QList<Box>& boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

private:
    void poll();

    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QList<Box> m_boxes;
    std::function<void(QMessageBox*)> m_seen;
};
