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
    // Entries a box names, shared by its lists; the others are counted.
    static constexpr int kNamedInBox = 3;
    // Where the whole of a shortened message is.
    enum class Where { Log, WindowAndLog };

    // text with a break opportunity after every character of a name too long for a line (names
    // end at a blank, a "/" or a "-").
    static QString wrappable(const QString& text);
    // text without the break opportunities wrappable added.
    static QString plain(QString text);

    // The text of a box for message: each list in it (the lines after a line ending with ":", up
    // to an empty line) names its first entries and counts the rest; when it names more than one,
    // each is shortened to one line of width pixels. Then, when anything was left out, where
    // the whole is.
    static QString boxText(const QString& message, const QFontMetrics& metrics, int width,
                           Where whole);

    // A modal box titled with the product's name showing boxText of message; its answer.
    static QMessageBox::StandardButton
    showBox(QWidget* parent, QMessageBox::Icon icon, const QString& message,
            Where whole = Where::Log, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};
