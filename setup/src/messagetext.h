#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

class QFontMetrics;
class QWidget;

// How the installer shows a message that may be long: lines that break anywhere in a long name,
// and boxes that stay small enough for the screen.
class MessageText
{
    Q_DECLARE_TR_FUNCTIONS(MessageText)
public:
    // Entries of a list a box names; the others are counted.
    static constexpr int kNamedInBox = 3;

    // text with a break opportunity after every character of a name too long for a line (names
    // end at a blank, a "/" or a "-").
    static QString wrappable(const QString& text);
    // text without the break opportunities wrappable added.
    static QString plain(QString text);

    // The text of a box for message: each list in it (the lines after a line ending with ":", up
    // to an empty line) names its first entries, each shortened to one line of width pixels, and
    // counts the rest; then where the whole list is.
    static QString boxText(const QString& message, const QFontMetrics& metrics, int width);

    // A modal box titled with the product's name showing boxText of message; its answer.
    static QMessageBox::StandardButton
    showBox(QWidget* parent, QMessageBox::Icon icon, const QString& message,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};
