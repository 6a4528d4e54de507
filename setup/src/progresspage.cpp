#include "progresspage.h"

#include "customprogressbar.h"
#include "setupconstants.h"
#include "setupstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace SetupStyle;

namespace {

// Bar value once the step of that row has begun.
constexpr int kStepValues[] = {20, 60, 80, 95, 100};

QStringList installStepNames()
{
    return {ProgressPage::tr("Preparing"), ProgressPage::tr("Copying files"),
            ProgressPage::tr("Registering"), ProgressPage::tr("Creating shortcuts"),
            ProgressPage::tr("Launching %1...").arg(Setup::kProductName)};
}

QStringList uninstallStepNames()
{
    return {ProgressPage::tr("Stopping %1").arg(Setup::kProductName),
            ProgressPage::tr("Removing files"), ProgressPage::tr("Cleaning shortcuts"),
            ProgressPage::tr("Removing registry"), ProgressPage::tr("Completing uninstallation")};
}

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

} // namespace

ProgressPage::ProgressPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_headerLabel = new QLabel(tr("Preparing installation"), this);
    m_headerLabel->setMargin(1);
    m_headerLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_headerLabel);
    layout->addSpacing(6);

    m_barRow = new QHBoxLayout;
    m_progressBar = new CustomProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_barRow->addStretch();
    m_barRow->addWidget(m_progressBar);
    m_barRow->addStretch();
    layout->addLayout(m_barRow);
    layout->addSpacing(12);

    m_rowsLayout = new QVBoxLayout;
    layout->addLayout(m_rowsLayout);
    layout->addStretch();

    m_stepNames = installStepNames();
    for (int i = 0; i < m_stepNames.size(); ++i) {
        auto* row = new QLabel(this);
        row->setMargin(1);
        row->setTextFormat(Qt::RichText);
        row->setText(i == 0 ? currentRow(m_stepNames.at(i)) : pendingRow(m_stepNames.at(i)));
        m_rowsLayout->addWidget(row);
        m_rowLabels.append(row);
    }
    applyTheme();
}

void ProgressPage::setUninstallMode(bool uninstall)
{
    m_uninstallMode = uninstall;
    if (!uninstall)
        return;
    m_headerLabel->setText(tr("Preparing uninstallation"));
    m_stepNames = uninstallStepNames();
    for (int i = 0; i < m_rowLabels.size(); ++i)
        m_rowLabels.at(i)->setText(i == 0 ? currentRow(m_stepNames.at(i))
                                          : pendingRow(m_stepNames.at(i)));
}

void ProgressPage::setStep(int index)
{
    if (index < 0 || index >= m_rowLabels.size())
        return;
    m_rowLabels.at(index)->setText(doneRow(m_stepNames.at(index)));
    m_progressBar->setValue(kStepValues[index]);
    if (index + 1 < m_rowLabels.size())
        m_rowLabels.at(index + 1)->setText(currentRow(m_stepNames.at(index + 1)));
}

void ProgressPage::setStatusText(const QString& text)
{
    m_headerLabel->setText(text);
}

QString ProgressPage::statusText() const
{
    return m_headerLabel->text();
}

int ProgressPage::progressValue() const
{
    return m_progressBar->value();
}

QStringList ProgressPage::rowTexts() const
{
    QStringList texts;
    for (const QLabel* row : m_rowLabels)
        texts.append(row->text());
    return texts;
}

void ProgressPage::applyTheme()
{
    layout()->setContentsMargins(30, 16, 30, 12);
    layout()->setSpacing(0);
    m_rowsLayout->setContentsMargins(70, 0, 70, 0);
    m_rowsLayout->setSpacing(5);
    m_progressBar->setFixedSize(300, 8);
    applyFont(m_headerLabel, 9.5);
    applyColor(m_headerLabel, QPalette::WindowText, kSecondaryText);
    for (QLabel* row : std::as_const(m_rowLabels))
        applyFont(row, 9.5);
}
