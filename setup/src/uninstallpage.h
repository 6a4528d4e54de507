#pragma once

#include <QWidget>

class CustomButton;
class CustomCheckBox;
class QHBoxLayout;
class QLabel;

// First page of an uninstall: the folder being removed, the "Remove settings" choice and the
// Uninstall button.
class UninstallPage : public QWidget
{
    Q_OBJECT
public:
    explicit UninstallPage(QWidget* parent = nullptr);

    void setInstallPath(const QString& path);
    bool isRemoveSettingsChecked() const;
    void applyTheme();

Q_SIGNALS:
    void uninstallClicked();

private:
    void refreshPathLabel();

    CustomCheckBox* m_removeSettingsBox = nullptr;
    CustomButton* m_uninstallButton = nullptr;
    QLabel* m_pathLabel = nullptr;
    QString m_installPath;
    QHBoxLayout* m_checkRow = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
};
