/*
 * Builds the first page of an uninstall: a centred line naming the folder, a centred "Remove
 * settings" check box and a centred Uninstall button, stacked top to bottom with fixed gaps. The
 * caller passes the folder with setInstallPath and, after uninstallClicked, reads the choice with
 * isRemoveSettingsChecked. applyTheme sets fonts, colours and sizes, and may be called again
 * later. It ends by redrawing the path line, because the shortened text depends on the label's
 * font.
 */
#include "uninstallpage.h"

#include "custombutton.h"
#include "customcheckbox.h"
#include "setupstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace SetupStyle;

namespace {
// Widest the line with the folder may be drawn; the folder is shortened in the middle.
constexpr int kPathWidth = 320;
} // namespace

UninstallPage::UninstallPage(QWidget* parent)
    : QWidget(parent)
{
    m_pathLabel = new QLabel(this);
    m_pathLabel->setAlignment(Qt::AlignCenter);
    m_removeSettingsBox = new CustomCheckBox(tr("Remove settings"), this);
    m_uninstallButton = new CustomButton(tr("Uninstall"), this);

    // Made with this as parent, so it becomes the widget's layout; applyTheme reaches it through
    // layout().
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pathLabel);
    layout->addSpacing(16);
    // Stretches on both sides keep the check box centred whatever the page width; the button row
    // below is built the same way.
    m_checkRow = new QHBoxLayout;
    m_checkRow->addStretch();
    m_checkRow->addWidget(m_removeSettingsBox);
    m_checkRow->addStretch();
    layout->addLayout(m_checkRow);
    layout->addSpacing(24);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_uninstallButton);
    m_buttonRow->addStretch();
    layout->addLayout(m_buttonRow);
    layout->addStretch();

    connect(m_uninstallButton, &QPushButton::clicked, this, &UninstallPage::uninstallClicked);
    // Must come last, since it uses layout() and every widget made above.
    applyTheme();
}

void UninstallPage::setInstallPath(const QString& path)
{
    m_installPath = path;
    refreshPathLabel();
}

bool UninstallPage::isRemoveSettingsChecked() const
{
    return m_removeSettingsBox->isChecked();
}

void UninstallPage::refreshPathLabel()
{
    // With no folder, the text and tooltip are cleared so an earlier folder is not left on the
    // page.
    if (m_installPath.isEmpty()) {
        m_pathLabel->clear();
        m_pathLabel->setToolTip(QString());
        return;
    }
    // The whole line keeps within the width, so that the page never grows past the window.
    const QString prefix = tr("Uninstall from: ");
    const QFontMetrics metrics = m_pathLabel->fontMetrics();
    // The path gets what the prefix leaves of kPathWidth. For example, a prefix 100 pixels wide
    // leaves 220 for the path, which loses characters in its middle. The tooltip still holds the
    // whole path.
    const QString shown = metrics.elidedText(m_installPath, Qt::ElideMiddle,
                                             kPathWidth - metrics.horizontalAdvance(prefix));
    m_pathLabel->setText(prefix + shown);
    m_pathLabel->setToolTip(m_installPath);
}

void UninstallPage::applyTheme()
{
    layout()->setContentsMargins(30, 16, 30, 12);
    layout()->setSpacing(0);
    applyFont(m_pathLabel, 9.5);
    applyColor(m_pathLabel, QPalette::WindowText, kSecondaryText);

    m_uninstallButton->setFixedSize(180, 40);
    m_uninstallButton->setColors(kAccent, kAccentHover, kAccentPressed);
    m_uninstallButton->setTextColor(Qt::white);
    m_uninstallButton->setRadius(6);
    applyFont(m_uninstallButton, 10.5, 700);

    applyFont(m_removeSettingsBox, 9.5);
    applyColor(m_removeSettingsBox, QPalette::WindowText, kInputText);
    // The label's font was just set above, and that changes the text widths, so the line is
    // shortened again.
    refreshPathLabel();
}
