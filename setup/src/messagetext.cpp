#include "messagetext.h"

#include "setupconstants.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace {

constexpr QChar kBreak(0x200b); // zero-width space: a place to break a line
// Lines break after a "/" or "-" anyway; names up to this long only at their ends, longer ones
// anywhere.
constexpr int kLongName = 24;
// Widest a box lets its text be (QMessageBox's own limit), and room for its icon and margins.
constexpr int kBoxTextLimit = 500;
constexpr int kBoxIconRoom = 90;

bool isListHeading(const QString& line)
{
    return line.endsWith(u':');
}

} // namespace

QString MessageText::wrappable(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    int nameStart = 0;
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace() && text.at(i) != u'/' && text.at(i) != u'-')
            continue;
        const QStringView name = QStringView(text).mid(nameStart, i - nameStart);
        if (name.size() > kLongName) {
            for (const QChar c : name) {
                out += c;
                if (!c.isHighSurrogate())
                    out += kBreak;
            }
        } else {
            out += name;
        }
        if (i < text.size())
            out += text.at(i);
        nameStart = i + 1;
    }
    return out;
}

QString MessageText::plain(QString text)
{
    return text.remove(kBreak);
}

QString MessageText::boxText(const QString& message, const QFontMetrics& metrics, int width)
{
    const QStringList lines = message.split(u'\n');
    QStringList out;
    bool shortened = false;
    for (int i = 0; i < lines.size();) {
        out << lines.at(i);
        if (!isListHeading(lines.at(i++)))
            continue;
        int end = i;
        while (end < lines.size() && !lines.at(end).isEmpty() && !isListHeading(lines.at(end)))
            ++end;
        const int count = end - i;
        if (count > kNamedInBox) {
            for (int k = i; k < i + kNamedInBox; ++k)
                out << metrics.elidedText(lines.at(k), Qt::ElideMiddle, width);
            out << tr("and %1 more (%2 in all)").arg(count - kNamedInBox).arg(count);
            shortened = true;
        } else {
            out << lines.mid(i, count);
        }
        i = end;
    }
    if (shortened)
        out << QString() << tr("The window and the log list them all.");
    return wrappable(out.join(u'\n'));
}

QMessageBox::StandardButton MessageText::showBox(QWidget* parent, QMessageBox::Icon icon,
                                                 const QString& message,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, Setup::kProductName, QString(), buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // As wide as the box lets its text be on this screen: at most half of it.
    const QScreen* screen = parent ? parent->screen() : QApplication::primaryScreen();
    const int limit
        = screen ? qMin(screen->availableGeometry().width() / 2, kBoxTextLimit) : kBoxTextLimit;
    box.setText(boxText(message, box.fontMetrics(), qMax(limit - kBoxIconRoom, 100)));
    return QMessageBox::StandardButton(box.exec());
}
