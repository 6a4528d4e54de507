/*
 * Builds the install page: an Install button, an Advanced toggle and a hidden box holding a
 * read-only path field and a Browse button. The path changes only through setInstallPath or
 * browse. Every change runs refreshInstallButton, which normalises the text and enables Install
 * only for a non-blank path. Clicking Install emits sigInstallClicked with the trimmed path, or
 * opens the advanced section when the path is blank. toggleAdvanced changes m_advancedExpanded,
 * the toggle's arrow and the box's visibility together.
 */
#include "installpage.h"

#include "advancedtoggle.h"
#include "custombutton.h"
#include "custominput.h"
#include "roundedbox.h"
#include "setupconstants.h"
#include "setupstyle.h"
#include "utilities.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

using namespace SetupStyle;

InstallPage::InstallPage(QWidget* parent)
    : QWidget(parent)
{
    m_installButton = new CustomButton(tr("Install"), this);
    m_advancedToggle = new AdvancedToggle(tr("Advanced"), this);
    m_advancedBox = new RoundedBox(this);
    m_pathInput = new CustomInput(m_advancedBox);
    m_browseButton = new CustomButton(tr("Browse"), m_advancedBox);
    m_locationLabel = new QLabel(tr("Installation location"), m_advancedBox);
    // The field is read-only, so the path comes only from setInstallPath or the folder dialog,
    // never from typing.
    m_pathInput->lineEdit()->setReadOnly(true);

    auto* layout = new QVBoxLayout(this);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_installButton);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    layout->addSpacing(16);
    layout->addWidget(m_advancedToggle);
    layout->addSpacing(12);
    layout->addWidget(m_advancedBox);
    // Hidden to match m_advancedExpanded, which starts false; only toggleAdvanced changes the two.
    m_advancedBox->setVisible(false);
    layout->addStretch();

    auto* boxLayout = new QVBoxLayout(m_advancedBox);
    boxLayout->addWidget(m_locationLabel);
    m_pathRow = new QHBoxLayout;
    m_pathRow->addWidget(m_pathInput);
    m_pathRow->addWidget(m_browseButton);
    boxLayout->addLayout(m_pathRow);

    connect(m_installButton, &QPushButton::clicked, this, &InstallPage::onInstallClicked);
    connect(m_advancedToggle, &QPushButton::clicked, this, &InstallPage::toggleAdvanced);
    connect(m_pathInput->lineEdit(), &QLineEdit::textChanged, this,
            &InstallPage::refreshInstallButton);
    connect(m_browseButton, &QPushButton::clicked, this, &InstallPage::browse);

    // Must run after the layouts above exist: applyTheme casts the page layout and uses m_pathRow
    // and the box's layout.
    applyTheme();
    refreshInstallButton();
}

QString InstallPage::installPath() const
{
    return m_pathInput->lineEdit()->text();
}

void InstallPage::setInstallPath(const QString& path)
{
    // A blank or whitespace-only path is replaced by defaultInstallDir().
    if (path.trimmed().isEmpty()) {
        m_pathInput->lineEdit()->setText(defaultInstallDir());
        // Nothing installed yet: show where it goes.
        if (!m_advancedExpanded)
            toggleAdvanced();
        return;
    }
    // A given path is cleaned; textChanged then runs refreshInstallButton on it.
    m_pathInput->lineEdit()->setText(QDir::cleanPath(path));
}

void InstallPage::refreshInstallButton()
{
    QLineEdit* edit = m_pathInput->lineEdit();
    const QString normalized = normalizeDir(edit->text());
    // The normalised text is written back with signals blocked, so this setText does not call this
    // slot again.
    if (edit->text() != normalized) {
        const QSignalBlocker blocker(edit);
        edit->setText(normalized);
    }
    m_installButton->setEnabled(!edit->text().trimmed().isEmpty());
}

void InstallPage::toggleAdvanced()
{
    m_advancedExpanded = !m_advancedExpanded;
    m_advancedToggle->setExpanded(m_advancedExpanded, true);
    m_advancedBox->setVisible(m_advancedExpanded);
}

void InstallPage::onInstallClicked()
{
    const QString target = m_pathInput->lineEdit()->text().trimmed();
    // The button is disabled while the path is blank, but this guard still tells the user and
    // opens the section where the path is chosen.
    if (target.isEmpty()) {
        QMessageBox::information(this, tr("Install"),
                                 tr("Please select an installation directory first."),
                                 QMessageBox::Ok);
        if (!m_advancedExpanded)
            toggleAdvanced();
        return;
    }
    Q_EMIT sigInstallClicked(target);
}

QString browseStartDir(const QString& fieldText)
{
    QString start = fieldText;
    // A path that does not exist yet falls back to its parent when the parent exists; for example,
    // a missing "/opt/app" opens at "/opt".
    if (!start.isEmpty() && !QFileInfo::exists(start)) {
        const QString parent = QFileInfo(QDir::cleanPath(start)).absolutePath();
        if (QFileInfo::exists(parent))
            start = parent;
    }
    // An empty field, or a path whose parent is also missing, falls through to the program folder
    // and then to the root.
    if (!start.isEmpty() && QFileInfo::exists(start))
        return start;
    // The machine's folder for add-on programs, where installations go by default.
    const QString programs = sysPath(QStringLiteral("/opt"));
    if (QFileInfo::exists(programs))
        return programs;
    return QDir::rootPath();
}

QString installDirForChoice(const QString& chosen)
{
    const QFileInfo info(chosen);
    // A folder already named Setup::kInstallFolderName, in any case, is used as it is. Any other
    // folder gets that name appended, so picking "/srv" gives "/srv/" followed by the name.
    if (info.fileName().compare(Setup::kInstallFolderName, Qt::CaseInsensitive) == 0)
        return info.absoluteFilePath();
    return QDir(chosen).filePath(Setup::kInstallFolderName);
}

void InstallPage::browse()
{
    const QString start = browseStartDir(m_pathInput->lineEdit()->text());
    QFileDialog dialog(this, tr("Select Installation Directory"), start);
    dialog.setFileMode(QFileDialog::Directory);
    // Root's dialog on the user's screen only chooses: no rename, delete or new folder. Only
    // Qt's own dialog keeps to that; a platform dialog would run with root's rights unbound.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly
                      | QFileDialog::DontUseNativeDialog);
    // Cancelling, or an empty selection, leaves the field as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return;
    // Setting the text triggers textChanged, which normalises the path and re-enables Install.
    m_pathInput->lineEdit()->setText(installDirForChoice(chosen));
}

void InstallPage::applyTheme()
{
    // The static_cast holds because the constructor installed a QVBoxLayout on the page.
    auto* page = static_cast<QVBoxLayout*>(layout());
    page->setContentsMargins(30, 16, 30, 12);
    page->setSpacing(0);
    m_advancedBox->layout()->setContentsMargins(16, 8, 16, 12);
    m_advancedBox->layout()->setSpacing(6);
    m_pathRow->setSpacing(8);

    m_installButton->setFixedSize(180, 40);
    m_installButton->setColors(kAccent, kAccentHover, kAccentPressed);
    m_installButton->setTextColor(Qt::white);
    m_installButton->setRadius(6);
    applyFont(m_installButton, 10.5, 700);

    m_advancedToggle->setTextColor(kSecondaryText);
    applyFont(m_advancedToggle, 9);

    m_advancedBox->setColors(QColor(248, 249, 250), QColor(232, 234, 237), 6);
    // Every QLabel inside the box gets the small bold font and the text colour.
    for (QLabel* label : m_advancedBox->findChildren<QLabel*>()) {
        applyFont(label, 8.5, 700);
        applyColor(label, QPalette::WindowText, kText);
    }

    m_pathInput->setFixedHeight(30);
    applyFont(m_pathInput->lineEdit(), 8.5);
    applyColor(m_pathInput->lineEdit(), QPalette::Text, kInputText);

    m_browseButton->setFixedSize(70, 30);
    m_browseButton->setColors(Qt::white, QColor(241, 243, 244), QColor(232, 234, 237));
    m_browseButton->setTextColor(kInputText);
    m_browseButton->setBorderColor(QColor(218, 220, 224));
    m_browseButton->setRadius(4);
    applyFont(m_browseButton, 8.5);
}
