#include "messagetext.h"

#include "setupconstants.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>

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

QString MessageText::boxText(const QString& message, const QFontMetrics& metrics, int width,
                             Where whole)
{
    // Each list: the index of its first entry and how many there are.
    const QStringList lines = message.split(u'\n');
    QList<QPair<int, int>> lists;
    for (int i = 0; i < lines.size(); ++i) {
        if (!isListHeading(lines.at(i)))
            continue;
        int end = i + 1;
        while (end < lines.size() && !lines.at(end).isEmpty() && !isListHeading(lines.at(end)))
            ++end;
        lists.append({i + 1, end - i - 1});
        i = end - 1;
    }
    // A few names in all, shared by the lists; several names take a line each.
    const int share = qMax(1, kNamedInBox / qMax(1, int(lists.size())));
    int named = 0;
    for (const auto& list : std::as_const(lists))
        named += qMin(list.second, share);

    QStringList out;
    bool shortened = false;
    for (int i = 0; i < lines.size(); ++i) {
        const auto list = std::find_if(lists.cbegin(), lists.cend(),
                                       [i](const QPair<int, int>& l) { return l.first == i; });
        if (list == lists.cend()) {
            out << lines.at(i);
            continue;
        }
        const int count = list->second;
        for (int k = i; k < i + qMin(count, share); ++k) {
            out << (named > 1 ? metrics.elidedText(lines.at(k), Qt::ElideMiddle, width)
                              : lines.at(k));
            shortened = shortened || out.constLast() != lines.at(k);
        }
        if (count > share) {
            out << tr("and %1 more (%2 in all)").arg(count - share).arg(count);
            shortened = true;
        }
        i += count - 1;
    }
    if (shortened) {
        out << QString()
            << (whole == Where::WindowAndLog ? tr("The window and the log list them all.")
                                             : tr("The log lists them all."));
    }
    return wrappable(out.join(u'\n'));
}

QMessageBox::StandardButton MessageText::showBox(QWidget* parent, QMessageBox::Icon icon,
                                                 const QString& message, Where whole,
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
    box.setText(boxText(message, box.fontMetrics(), qMax(limit - kBoxIconRoom, 100), whole));
    return QMessageBox::StandardButton(box.exec());
}
