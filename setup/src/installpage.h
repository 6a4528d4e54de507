#pragma once

#include <QWidget>

class AdvancedToggle;
class CustomButton;
class CustomInput;
class QHBoxLayout;
class QLabel;
class RoundedBox;

// First page of an install: the Install button and a folded "Advanced" section with the
// installation folder and a Browse button. It reports the click; the window decides.
class InstallPage : public QWidget
{
    Q_OBJECT
public:
    explicit InstallPage(QWidget* parent = nullptr);

    void setInstallPath(const QString& path);
    void applyTheme();

    // The location field's text and whether the advanced section is open.
    QString installPath() const;
    bool isAdvancedExpanded() const { return m_advancedExpanded; }

Q_SIGNALS:
    void sigInstallClicked(QString targetPath);

private:
    void onInstallClicked();
    void toggleAdvanced();
    void browse();
    void refreshInstallButton();

    CustomButton* m_installButton = nullptr;
    AdvancedToggle* m_advancedToggle = nullptr;
    RoundedBox* m_advancedBox = nullptr;
    CustomInput* m_pathInput = nullptr;
    CustomButton* m_browseButton = nullptr;
    QLabel* m_locationLabel = nullptr;
    QHBoxLayout* m_pathRow = nullptr;
    bool m_advancedExpanded = false;
};

// Where the folder dialog opens for a location field text: the folder itself, else its parent
// when that exists, else the machine's program folder.
QString browseStartDir(const QString& fieldText);
// The installation folder for a folder picked in the dialog: the folder itself when it is
// named "Nestrel" (any case), else its "Nestrel" sub-folder.
QString installDirForChoice(const QString& chosen);
