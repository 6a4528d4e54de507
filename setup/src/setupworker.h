#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// One install (also an update) or one uninstall run of the installer. Lives on the GUI thread;
// long steps run nested event loops. Created per run, started with doWork from a zero-delay
// timer, deleted after workFinished. Success is workFinished without sigError before it.
class SetupWorker : public QObject
{
    Q_OBJECT

public:
    SetupWorker(const QString& targetDir, bool isUpdate, bool isUninstall,
                QObject* parent = nullptr);

    void setAllowPrompt(bool allow);
    void setClearSettings(bool clear);

    // Install steps.
    bool checkPrerequisites();
    bool checkAndCleanDir();
    bool copyFiles();
    bool copyUninstaller(QString* error);
    bool writeSysRegistry();
    // The records' folder made (when missing) and root's alone; false (why in recordsError)
    // when it cannot be.
    bool prepareRecordsFolder();
    bool createShortcut();
    void doInstall();

    // Uninstall steps.
    void doUninstall();
    bool removeFiles();
    bool removeDirRecursively(const QString& path, int& rebootCount);
    void removeShortcuts();
    void removeStartMenuShortcuts();
    bool removeSysRegistry();
    void removeUserSettings();

    // Files beside the program that belong to the user (portable mode): kept by an install and
    // an update, removed by an uninstall only with clearSettings.
    static QStringList portableDataNames();

    // After an uninstall: the user's files it could not remove that are still there, and those
    // it could not check (whether they went is not known).
    const QStringList& userFilesStayed() const { return userFilesLeft; }
    const QStringList& userFilesNotChecked() const { return userFilesUnknown; }

Q_SIGNALS:
    void progressStep(int index);
    void progressText(QString text);
    void sigError(QString msg);
    void workFinished();
    void sigRequestRetryOrAbort(QString msg, bool& outRetry);
    // Right before the sigError of an uninstall that could not remove all of the user's files:
    // those still there (stayed) and those it could not check (notChecked).
    void userFilesNotRemoved(QStringList stayed, QStringList notChecked);

public Q_SLOTS:
    void doWork();

private:
    // The new tree is built in a root-only folder beside the target (treeDir), checked, then
    // swapped in; nothing of an installed copy goes before that.
    QString stagingDir(const QString& kind) const;
    void removeOwnLeftovers();
    // Folders that cut-short runs left beside the target (".Nestrel-setup-*").
    QStringList leftoverFolders() const;
    // Removes those folders; with keepData the user's portable data in them goes back to the
    // target (made for it with makeTarget) or stays where it is.
    void settleLeftovers(bool keepData, bool makeTarget);
    // The target is missing, or a folder that is empty, holds an installation, or nothing but
    // portable data.
    bool holdsOnlyAnInstallation() const;
    bool extractOnce(const QString& tool, const QString& payload);
    bool flattenSingleSubfolder();
    bool swapIn();
    bool isAcceptableTarget() const;
    bool isUninstallableTarget() const;
    void reportUnsafeTarget(const QString& logText, const QString& run);
    // The message of a failed record write, with the records folder's problem when known.
    QString recordsError() const;
    // Removes a file (or with tree a folder's tree) of the desktop user as that user; what could
    // not go (but lies in the home) is noted in userFilesLeft.
    bool removeUserFile(const QString& path, bool tree = false);
    // Keeps in userFilesLeft only what is still there (else the run would name files as stayed
    // that a child it gave up on had already removed); what cannot be looked at moves to
    // userFilesUnknown.
    void settleUserFilesLeft();

    bool clearSettings = false;
    bool allowPrompt = true;
    QString targetDir;
    QString treeDir; // where the files go: the staging folder while an install runs
    QString stagingTag; // names this run's staging folders
    bool isUninstall = false;
    bool isUpdate = false;
    // The user's files that an uninstall could not remove, said at its end.
    QStringList userFilesLeft;
    // Of those, the ones it could not check at its end.
    QStringList userFilesUnknown;
    // Why the records folder cannot be used (for the message).
    QString recordsProblem;
};
