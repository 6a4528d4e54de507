#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class CustomProgressBar;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The page shown while a run works: a status line, the progress bar and five step rows that
// move from pending to current to done.
class ProgressPage : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressPage(QWidget* parent = nullptr);

    void setUninstallMode(bool uninstall);
    void setStep(int index);
    void setStatusText(const QString& text);
    // The run ended with an error: the header shows text whole (wrapped; the page grows with it),
    // the row of the step that was under way is marked as failed and the rows after it as pending.
    void setFailed(const QString& text);
    void applyTheme();

    bool isUninstallMode() const { return m_uninstallMode; }
    QString statusText() const;
    int progressValue() const;
    QStringList rowTexts() const;

private:
    QLabel* m_headerLabel = nullptr;
    QWidget* m_barBox = nullptr;
    CustomProgressBar* m_progressBar = nullptr;
    QList<QLabel*> m_rowLabels;
    QHBoxLayout* m_barRow = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QStringList m_stepNames;
    bool m_uninstallMode = false;
    int m_lastStep = -1; // the step under way: the last one begun
};
