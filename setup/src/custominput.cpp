/*
 * Puts a frameless QLineEdit in a layout with 8 by 5 pixel margins, and paints the rounded white
 * field with its grey border behind it. The edit's Base is transparent so the painted field shows
 * through, and selections use the accent colour.
 */
#include "custominput.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

CustomInput::CustomInput(QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
{
    m_edit->setFrame(false);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Highlight, QColor("#d93b6a"));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    m_edit->setPalette(pal);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->addWidget(m_edit);
}

void CustomInput::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(218, 220, 224), 1, Qt::SolidLine));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}
