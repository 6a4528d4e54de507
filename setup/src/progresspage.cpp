/*
 * Builds the progress page from a wrapped header label, a centred progress bar in its own box, and
 * one rich-text label per step, and moves those rows through pending, current, done and failed.
 * setUninstallMode swaps the step names and relabels the same rows, so it belongs before the first
 * setStep. setStep marks its row done, sets the bar from kStepValues and makes the next row
 * current; it also records m_lastStep, which setFailed reads to pick the row to mark. The header
 * holds text passed through MessageText::wrappable, and statusText strips those break marks again.
 */
#include "progresspage.h"

#include "customprogressbar.h"
#include "messagetext.h"
#include "setupconstants.h"
#include "setupstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace SetupStyle;

namespace {

// Bar value once the step of that row has begun.
constexpr int kStepValues[] = {20, 60, 80, 95, 100};

// Five names, one per row and per entry of kStepValues; the constructor builds as many rows as
// this list holds.
QStringList installStepNames()
{
    return {ProgressPage::tr("Preparing"), ProgressPage::tr("Copying files"),
            ProgressPage::tr("Registering"), ProgressPage::tr("Creating shortcuts"),
            ProgressPage::tr("Launching %1...").arg(Setup::kProductName)};
}

// Needs at least as many names as installStepNames, since setUninstallMode indexes this list by
// the rows built from that one.
QStringList uninstallStepNames()
{
    return {ProgressPage::tr("Stopping %1").arg(Setup::kProductName),
            ProgressPage::tr("Removing files"), ProgressPage::tr("Cleaning shortcuts"),
            ProgressPage::tr("Removing registry"), ProgressPage::tr("Completing uninstallation")};
}

// Each row is rich text: a state glyph, two non-breaking spaces and the step name, each in the
// state's colour.
QString pendingRow(const QString& name)
{
    return QStringLiteral(
               "<font color='#BDC1C6'>○</font>&nbsp;&nbsp;<font color='#9AA0A6'>%1</font>")
        .arg(name);
}

QString currentRow(const QString& name)
{
    return QStringLiteral("<font color='#1a73e8'>▶</font>&nbsp;&nbsp;<b><font "
                          "color='#1a73e8'>%1</font></b>")
        .arg(name);
}

QString doneRow(const QString& name)
{
    return QStringLiteral(
               "<font color='#1a73e8'>✔</font>&nbsp;&nbsp;<font color='#3C4043'>%1</font>")
        .arg(name);
}

QString failedRow(const QString& name)
{
    return QStringLiteral("<font color='#d93025'>✖</font>&nbsp;&nbsp;<b><font "
                          "color='#d93025'>%1</font></b>")
        .arg(name);
}

} // namespace

ProgressPage::ProgressPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    // Wrapped, as high as its text: a long message makes the page higher, and the window
    // scrolls it.
    m_headerLabel = new QLabel(tr("Preparing installation"), this);
    m_headerLabel->setMargin(1);
    m_headerLabel->setAlignment(Qt::AlignCenter);
    m_headerLabel->setTextFormat(Qt::PlainText);
    m_headerLabel->setWordWrap(true);
    layout->addWidget(m_headerLabel);

    // The bar with the gaps above and below it: after a failure the message takes its place.
    m_barBox = new QWidget(this);
    m_barRow = new QHBoxLayout(m_barBox);
    m_progressBar = new CustomProgressBar(m_barBox);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_barRow->addStretch();
    m_barRow->addWidget(m_progressBar);
    m_barRow->addStretch();
    layout->addWidget(m_barBox);

    m_rowsLayout = new QVBoxLayout;
    layout->addLayout(m_rowsLayout);
    layout->addStretch();

    // Rows start from the install names with row 0 current: the first step counts as under way
    // before any setStep arrives.
    m_stepNames = installStepNames();
    for (int i = 0; i < m_stepNames.size(); ++i) {
        auto* row = new QLabel(this);
        row->setMargin(1);
        row->setTextFormat(Qt::RichText);
        row->setText(i == 0 ? currentRow(m_stepNames.at(i)) : pendingRow(m_stepNames.at(i)));
        m_rowsLayout->addWidget(row);
        m_rowLabels.append(row);
    }
    // Runs last because it reaches the layouts, the bar and every row label, which must all exist
    // by then.
    applyTheme();
}

void ProgressPage::setUninstallMode(bool uninstall)
{
    m_uninstallMode = uninstall;
    // The constructor already put the install names in place, so false only records the mode.
    if (!uninstall)
        return;
    m_headerLabel->setText(tr("Preparing uninstallation"));
    m_stepNames = uninstallStepNames();
    // Relabels every row, row 0 current and the rest pending, which also discards any progress
    // already shown.
    for (int i = 0; i < m_rowLabels.size(); ++i)
        m_rowLabels.at(i)->setText(i == 0 ? currentRow(m_stepNames.at(i))
                                          : pendingRow(m_stepNames.at(i)));
}

void ProgressPage::setStep(int index)
{
    // Out-of-range indices are ignored; this also keeps kStepValues from being read past its five
    // entries.
    if (index < 0 || index >= m_rowLabels.size())
        return;
    m_lastStep = index;
    // The row of the step that begins turns done at once and the next one current: setStep(2)
    // gives row 2 done, bar at 80, row 3 current.
    m_rowLabels.at(index)->setText(doneRow(m_stepNames.at(index)));
    m_progressBar->setValue(kStepValues[index]);
    if (index + 1 < m_rowLabels.size())
        m_rowLabels.at(index + 1)->setText(currentRow(m_stepNames.at(index + 1)));
}

void ProgressPage::setStatusText(const QString& text)
{
    // A long path breaks after any of its folders, and a long name anywhere, rather than run off
    // the page.
    m_headerLabel->setText(MessageText::wrappable(text));
}

void ProgressPage::setFailed(const QString& text)
{
    // A row turns done as its step begins: the last one begun is the one that did not complete.
    const int failed = qMax(m_lastStep, 0);
    // Before any setStep m_lastStep is -1, and the qMax above makes row 0 the failed one.
    m_rowLabels.at(failed)->setText(failedRow(m_stepNames.at(failed)));
    // Undoes the current marker that setStep put on the row after the failed one.
    for (int i = failed + 1; i < m_rowLabels.size(); ++i)
        m_rowLabels.at(i)->setText(pendingRow(m_stepNames.at(i)));
    // Hiding the box takes the bar away together with its margins, so the message moves up into
    // its place.
    m_barBox->hide();
    setStatusText(text);
}

QString ProgressPage::statusText() const
{
    // plain removes the zero-width breaks that setStatusText added; the constructor's initial text
    // has none and comes back unchanged.
    return MessageText::plain(m_headerLabel->text());
}

int ProgressPage::progressValue() const
{
    return m_progressBar->value();
}

QStringList ProgressPage::rowTexts() const
{
    // Returns each row's markup as set, glyph and colours included, not the bare step names.
    QStringList texts;
    for (const QLabel* row : m_rowLabels)
        texts.append(row->text());
    return texts;
}

void ProgressPage::applyTheme()
{
    // layout() is the QVBoxLayout the constructor installed on this widget.
    layout()->setContentsMargins(30, 16, 30, 12);
    layout()->setSpacing(0);
    m_rowsLayout->setContentsMargins(70, 0, 70, 0);
    m_rowsLayout->setSpacing(5);
    m_barRow->setContentsMargins(0, 6, 0, 12);
    m_progressBar->setFixedSize(300, 8);
    applyFont(m_headerLabel, 9.5);
    applyColor(m_headerLabel, QPalette::WindowText, kSecondaryText);
    for (QLabel* row : std::as_const(m_rowLabels))
        applyFont(row, 9.5);
}
