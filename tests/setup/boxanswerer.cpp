/*
 * Polls every 20 ms for the active modal message box, records what it showed once, passes it to
 * the optional callback, then answers it with the next queued button or a fallback.
 */
#include "boxanswerer.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>

BoxAnswerer::BoxAnswerer(QObject* parent)
    : QObject(parent)
{
    // Polling is used because a modal box runs its own event loop; the timer still fires inside
    // that loop.
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    m_timer.start(20);
}

QStringList BoxAnswerer::texts() const
{
    QStringList out;
    for (const Box& box : m_boxes)
        out << box.text;
    return out;
}

void BoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    // The mark keeps a box that is still closing from being recorded or answered a second time on
    // the next tick.
    box->setProperty("answered", true);
    Box seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    if (auto* def = box->defaultButton())
        seen.defaultButton = box->standardButton(def);
    seen.frame = box->frameGeometry();
    for (const QAbstractButton* b : box->buttons())
        seen.buttonsRect |= QRect(b->mapToGlobal(QPoint()), b->size());
    if (box->screen())
        seen.screenArea = box->screen()->availableGeometry();
    m_boxes.append(seen);
    if (m_seen)
        m_seen(box);

    QAbstractButton* button = nullptr;
    // takeFirst uses up the answer even when the box lacks that button, and the escape button is
    // then chosen instead.
    if (!m_answers.isEmpty())
        button = box->button(m_answers.takeFirst());
    if (!button)
        button = box->escapeButton();
    // Without an escape button the first button is clicked; a box with no buttons at all is
    // rejected.
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().constFirst();
    if (button)
        button->click();
    else
        box->reject();
}
