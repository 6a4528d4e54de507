// The installer's three pages: what they show and what they report, offscreen, in a sandbox root.
#include "advancedtoggle.h"
#include "custombutton.h"
#include "customcheckbox.h"
#include "installpage.h"
#include "messagetext.h"
#include "progresspage.h"
#include "testenv.h"
#include "uninstallpage.h"
#include "utilities.h"
#include "widgetlookup.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// The page's first QLineEdit child is taken as the path field.
QLineEdit* pathField(InstallPage& page)
{
    return page.findChild<QLineEdit*>();
}

// Expected rich text of a progress row in its pending, current, done and failed forms; %1 takes
// the step name.
const QString kPending
    = QStringLiteral("<font color='#BDC1C6'>○</font>&nbsp;&nbsp;<font color='#9AA0A6'>%1</font>");
const QString kCurrent = QStringLiteral(
    "<font color='#1a73e8'>▶</font>&nbsp;&nbsp;<b><font color='#1a73e8'>%1</font></b>");
const QString kDone
    = QStringLiteral("<font color='#1a73e8'>✔</font>&nbsp;&nbsp;<font color='#3C4043'>%1</font>");

const QString kFailed = QStringLiteral(
    "<font color='#d93025'>✖</font>&nbsp;&nbsp;<b><font color='#d93025'>%1</font></b>");

// Row names in order; a name's index is the number that setStep takes for it.
const QStringList kInstallSteps
    = {"Preparing", "Copying files", "Registering", "Creating shortcuts", "Launching Nestrel..."};
const QStringList kUninstallSteps = {"Stopping Nestrel", "Removing files", "Cleaning shortcuts",
                                     "Removing registry", "Completing uninstallation"};

// Expected rows: done below index, current at index, pending above.
QStringList rows(const QStringList& names, int current)
{
    // With five names and current 2, the rows are done, done, current, pending, pending; with
    // current 5, all five are done.
    QStringList out;
    for (int i = 0; i < names.size(); ++i)
        out << (i < current ? kDone : i == current ? kCurrent : kPending).arg(names.at(i));
    return out;
}

} // namespace

class TestInstallerPages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void setInstallPath_data();
    void setInstallPath();
    void installClickReportsTrimmedField();
    void toggleFoldsAndUnfolds();
    void browseStartDir_data();
    void browseStartDir();
    void installDirForChoice_data();
    void installDirForChoice();
    void browseDialogFillsField_data();
    void browseDialogFillsField();
    void browseDialogOnlyChooses();

    void progressRowsAndBar_data();
    void progressRowsAndBar();
    void progressUninstallMode();
    void progressFailure_data();
    void progressFailure();

    void uninstallPathLabel();
    void uninstallSignalsAndCheckBox();
    void applyThemeIsRepeatable();

    void boxText_data();
    void boxText();

private:
    // A fresh temporary root for each test function, created in init and deleted in cleanup.
    QTemporaryDir* m_root = nullptr;
    QString root() const { return m_root->path(); }
};

void TestInstallerPages::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    // Points the code under test at the sandbox root; /opt is its programs folder.
    qputenv("NESTREL_SYSROOT", root().toLocal8Bit());
    QVERIFY(QDir().mkpath(root() + "/opt"));
    // Clears the cached installation folder so a value found under an earlier test's root is not
    // reused.
    resetInstalledDirCache();
}

void TestInstallerPages::cleanup()
{
    // Unsets the variable and clears the cache before the folder is deleted, so nothing refers to
    // a root that is gone.
    qunsetenv("NESTREL_SYSROOT");
    resetInstalledDirCache();
    delete m_root;
    m_root = nullptr;
}

void TestInstallerPages::setInstallPath_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("installed"); // an installation exists in <root>/opt/Nestrel
    QTest::addColumn<QString>("field"); // "<root>" stands for the sandbox root
    QTest::addColumn<bool>("opened");

    // Each expected field ends with a slash. The section opens by itself only when the given path
    // is empty or blank.
    QTest::newRow("empty, nothing installed") << "" << false << "<root>/opt/Nestrel/" << true;
    QTest::newRow("blank, nothing installed") << "   " << false << "<root>/opt/Nestrel/" << true;
    QTest::newRow("empty, installed") << "" << true << "<root>/opt/Nestrel/" << true;
    QTest::newRow("given folder") << "/srv/apps/Nestrel" << false << "/srv/apps/Nestrel/" << false;
    // Empty, "." and ".." segments are resolved: /srv//apps/../tools/./Nestrel/ becomes
    // /srv/tools/Nestrel/.
    QTest::newRow("cleaned") << "/srv//apps/../tools/./Nestrel/" << false << "/srv/tools/Nestrel/"
                             << false;
    // Backslashes become slashes, and the trailing slash is added as for any path.
    QTest::newRow("backslashes") << "D:\\Tools\\Nestrel" << false << "D:/Tools/Nestrel/" << false;
}

void TestInstallerPages::setInstallPath()
{
    QFETCH(QString, given);
    QFETCH(bool, installed);
    QFETCH(QString, field);
    QFETCH(bool, opened);
    if (installed) {
        // An executable at <root>/opt/Nestrel/Nestrel makes that folder count as an existing
        // installation.
        QVERIFY(writeFile(root() + "/opt/Nestrel/Nestrel", "#!/bin/sh\n"));
        QFile::setPermissions(root() + "/opt/Nestrel/Nestrel",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The placeholder becomes the actual temporary root for this row.
    field.replace("<root>", root());

    InstallPage page;
    page.show();
    auto* installButton = childByText<CustomButton>(&page, "Install");
    QVERIFY(installButton);
    // With nothing in the field, Install stays disabled.
    QVERIFY(!installButton->isEnabled()); // empty field
    QVERIFY(!page.isAdvancedExpanded());

    page.setInstallPath(given);
    QCOMPARE(pathField(page)->text(), field);
    QCOMPARE(page.installPath(), field);
    QVERIFY(pathField(page)->isReadOnly());
    QVERIFY(installButton->isEnabled());
    QCOMPARE(page.isAdvancedExpanded(), opened);
    auto* box = childByText<QLabel>(&page, "Installation location");
    QVERIFY(box);
    QCOMPARE(box->isVisible(), opened);
    auto* toggle = page.findChild<AdvancedToggle*>();
    QVERIFY(toggle);
    QCOMPARE(toggle->isExpanded(), opened);
    if (opened) // turned with its animation
        QTRY_COMPARE(toggle->arrowAngle(), 180.0);
}

void TestInstallerPages::installClickReportsTrimmedField()
{
    InstallPage page;
    page.show();
    QSignalSpy spy(&page, &InstallPage::sigInstallClicked);
    page.setInstallPath("/srv/apps");
    // The signal carries the field's normalised path, with its trailing slash.
    QTest::mouseClick(childByText<CustomButton>(&page, "Install"), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString("/srv/apps/"));
}

void TestInstallerPages::toggleFoldsAndUnfolds()
{
    InstallPage page;
    page.show();
    page.setInstallPath("/srv/Nestrel");
    auto* toggle = page.findChild<AdvancedToggle*>();
    auto* label = childByText<QLabel>(&page, "Installation location");
    QVERIFY(!label->isVisible());
    // Each click flips the section, showing and hiding the label at once while the arrow animates
    // between 0 and 180 degrees.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(page.isAdvancedExpanded());
    QVERIFY(label->isVisible());
    QTRY_COMPARE(toggle->arrowAngle(), 180.0);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!page.isAdvancedExpanded());
    QVERIFY(!label->isVisible());
    QTRY_COMPARE(toggle->arrowAngle(), 0.0);
    // A later empty path opens the section again; only the toggle folds it.
    page.setInstallPath("");
    // An empty path unfolds the folded section again; a later non-empty path leaves it open.
    QVERIFY(page.isAdvancedExpanded());
    page.setInstallPath("/srv/Nestrel");
    QVERIFY(page.isAdvancedExpanded());
}

void TestInstallerPages::browseStartDir_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("programsFolder"); // <root>/opt exists
    QTest::addColumn<QString>("start");
    // Rows trace the start folder: an existing field folder is used as given; a missing folder
    // with an existing parent gives the parent, without a slash; a missing parent or an empty
    // field gives <root>/opt; with no <root>/opt the start is "/".
    QTest::newRow("existing folder") << "<root>/srv/" << true << "<root>/srv/";
    QTest::newRow("missing folder, parent exists") << "<root>/srv/Nestrel/" << true << "<root>/srv";
    QTest::newRow("missing folder and parent") << "<root>/none/Nestrel/" << true << "<root>/opt";
    QTest::newRow("empty field") << "" << true << "<root>/opt";
    QTest::newRow("no programs folder") << "<root>/none/Nestrel/" << false << "/";
}

void TestInstallerPages::browseStartDir()
{
    QFETCH(QString, field);
    QFETCH(bool, programsFolder);
    QFETCH(QString, start);
    // <root>/srv exists in every row, so only the rows' own folders are missing.
    QVERIFY(QDir().mkpath(root() + "/srv"));
    if (!programsFolder)
        QVERIFY(QDir(root() + "/opt").removeRecursively());
    // replace changes field and start in place, so both placeholders are filled before the call.
    QCOMPARE(::browseStartDir(field.replace("<root>", root())), start.replace("<root>", root()));
}

void TestInstallerPages::installDirForChoice_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("result");
    // The chosen folder is kept when its last name equals "Nestrel" in any letter case; otherwise
    // "Nestrel" is appended, so "Nestrel2" gets a subfolder.
    QTest::newRow("other name") << "/srv/apps"
                                << "/srv/apps/Nestrel";
    QTest::newRow("named Nestrel") << "/srv/Nestrel"
                                   << "/srv/Nestrel";
    QTest::newRow("lower case") << "/srv/nestrel"
                                << "/srv/nestrel";
    QTest::newRow("upper case") << "/srv/NESTREL"
                                << "/srv/NESTREL";
    QTest::newRow("longer name") << "/srv/Nestrel2"
                                 << "/srv/Nestrel2/Nestrel";
}

void TestInstallerPages::installDirForChoice()
{
    QFETCH(QString, chosen);
    QFETCH(QString, result);
    QCOMPARE(::installDirForChoice(chosen), result);
}

void TestInstallerPages::browseDialogFillsField_data()
{
    QTest::addColumn<QString>("choice"); // below the sandbox root; empty = cancel
    QTest::addColumn<QString>("field");
    QTest::newRow("plain folder") << "/apps"
                                  << "<root>/apps/Nestrel/";
    QTest::newRow("folder named nestrel") << "/apps/nestrel"
                                          << "<root>/apps/nestrel/";
    QTest::newRow("cancelled") << ""
                               << "<root>/gone/Nestrel/";
}

void TestInstallerPages::browseDialogFillsField()
{
    QFETCH(QString, choice);
    QFETCH(QString, field);
    // Makes both <root>/apps and <root>/apps/nestrel, so both choices exist.
    QVERIFY(QDir().mkpath(root() + "/apps/nestrel"));
    InstallPage page;
    page.show();
    // The field starts at a folder whose parent is also missing, so the dialog should open in
    // <root>/opt.
    page.setInstallPath(root() + "/gone/Nestrel");

    QString caption;
    QString startedIn;
    // The click blocks while the modal dialog runs its own loop, and this zero-delay timer fires
    // inside that loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        caption = dialog->windowTitle();
        startedIn = dialog->directory().absolutePath();
        if (choice.isEmpty()) {
            dialog->reject();
            return;
        }
        // The choice is a path below the sandbox root; accepting in that folder chooses it.
        dialog->setDirectory(root() + choice);
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(childByText<CustomButton>(&page, "Browse"), Qt::LeftButton);
    // The caption and the start folder are captured in the callback and checked only once the
    // click has returned.
    QCOMPARE(caption, QString("Select Installation Directory"));
    // The field's folder is missing and so is its parent: the programs folder.
    QCOMPARE(startedIn, root() + "/opt");
    // A cancelled dialog leaves the field as it was; a plain folder gets Nestrel appended.
    QCOMPARE(pathField(page)->text(), field.replace("<root>", root()));
}

// The dialog runs as root on the user's screen: it only chooses a folder. Nothing in it renames,
// deletes or makes one (buttons, context menu, F2, Delete), and it is Qt's own dialog, which
// keeps that promise.
void TestInstallerPages::browseDialogOnlyChooses()
{
    // A real folder that the dialog could be asked to rename, delete or change.
    QVERIFY(QDir().mkpath(root() + "/apps/keep"));
    InstallPage page;
    page.show();
    page.setInstallPath(root() + "/apps/Nestrel");

    bool opened = false;
    QStringList offered; // what the dialog would do to a folder
    QStringList menu;
    // Starts as true so that the final check fails if the callback never gets as far as looking
    // for an editor.
    bool editorOpened = true;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        // The guard rejects the dialog on every way out of the callback, including a failing
        // QVERIFY, so the click always returns.
        const auto done = qScopeGuard([dialog] { dialog->reject(); });
        // A native dialog is outside Qt's widgets, so nothing below could be checked in it.
        if (!dialog->testOption(QFileDialog::DontUseNativeDialog))
            offered << "a native dialog";
        // A new folder button counts as an offer only when it is shown and enabled.
        for (QToolButton* button : dialog->findChildren<QToolButton*>()) {
            if (button->objectName() == "newFolderButton" && button->isVisible()
                && button->isEnabled()) {
                offered << "new folder button";
            }
        }
        auto* view = dialog->findChild<QAbstractItemView*>("listView");
        QVERIFY(view);
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        QVERIFY(model);
        QModelIndex keep;
        // The file model loads asynchronously, so wait until the folder has an index and a visible
        // rectangle before acting on it.
        QVERIFY(QTest::qWaitFor([&] {
            keep = model->index(root() + "/apps/keep");
            return keep.isValid() && view->visualRect(keep).isValid();
        }));
        view->setCurrentIndex(keep);
        view->setFocus();
        // F2 would start an inline rename; an editor would appear among the viewport's children.
        QTest::keyClick(view, Qt::Key_F2);
        editorOpened = false;
        for (QLineEdit* editor : view->viewport()->findChildren<QLineEdit*>())
            editorOpened = editorOpened || editor->isVisible();
        // Escape closes any editor that did open, so the steps below start from the plain view.
        if (editorOpened)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // A dialog that deletes asks first: say no.
        QTimer::singleShot(0, dialog, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                offered << "delete question";
                box->reject();
            }
        });
        QTest::keyClick(view, Qt::Key_Delete);
        // The context menu of a folder runs a loop of its own.
        QTimer::singleShot(0, dialog, [&] {
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : popup->actions())
                    if (action->isVisible() && action->isEnabled() && !action->text().isEmpty())
                        menu << action->text().remove('&');
                popup->close();
            }
        });
        // The context menu is requested through the view's signal at the folder's centre rather
        // than by a mouse event.
        Q_EMIT view->customContextMenuRequested(view->visualRect(keep).center());
    });
    QTest::mouseClick(childByText<CustomButton>(&page, "Browse"), Qt::LeftButton);
    QVERIFY(opened);
    QVERIFY2(offered.isEmpty(), qPrintable(offered.join(", ")));
    QVERIFY(!editorOpened);
    // Visible, enabled actions with text, their mnemonic & markers removed; only the hidden-files
    // toggle may be offered.
    QCOMPARE(menu, QStringList {"Show hidden files"});
    // No box asked to delete it, and it is still there.
    QVERIFY(QFileInfo(root() + "/apps/keep").isDir());
    // The dialog was rejected, so the field keeps the path set before Browse.
    QCOMPARE(pathField(page)->text(), root() + "/apps/Nestrel/");
}

void TestInstallerPages::progressRowsAndBar_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("current"); // row shown current; rows before it done
    // Values per step reached: 0 → 20, 1 → 60, 2 → 80, 3 → 95, 4 → 100; the current row is the one
    // after the last step set.
    QTest::newRow("start") << QList<int> {} << 0 << 0;
    QTest::newRow("step 0") << QList<int> {0} << 20 << 1;
    QTest::newRow("step 1") << QList<int> {0, 1} << 60 << 2;
    QTest::newRow("step 2") << QList<int> {0, 1, 2} << 80 << 3;
    QTest::newRow("step 3") << QList<int> {0, 1, 2, 3} << 95 << 4;
    QTest::newRow("step 4: no current row") << QList<int> {0, 1, 2, 3, 4} << 100 << 5;
    // Steps outside 0..4 change nothing: {0, 5, -1} ends as after step 0 alone.
    QTest::newRow("out of range ignored") << QList<int> {0, 5, -1} << 20 << 1;
    QTest::newRow("only out of range") << QList<int> {5, -1, 100} << 0 << 0;
}

void TestInstallerPages::progressRowsAndBar()
{
    QFETCH(QList<int>, steps);
    QFETCH(int, value);
    QFETCH(int, current);
    ProgressPage page;
    // A new page starts in install mode with this status text.
    QCOMPARE(page.statusText(), QString("Preparing installation"));
    QVERIFY(!page.isUninstallMode());
    for (int step : steps)
        page.setStep(step);
    QCOMPARE(page.progressValue(), value);
    QCOMPARE(page.rowTexts(), rows(kInstallSteps, current));
    // setStatusText replaces the header text as given.
    page.setStatusText("Copying files...");
    QCOMPARE(page.statusText(), QString("Copying files..."));
}

void TestInstallerPages::progressUninstallMode()
{
    ProgressPage page;
    // Setting install mode on a new page keeps its start state.
    page.setUninstallMode(false);
    QCOMPARE(page.statusText(), QString("Preparing installation"));
    QCOMPARE(page.rowTexts(), rows(kInstallSteps, 0));

    page.setUninstallMode(true);
    QVERIFY(page.isUninstallMode());
    QCOMPARE(page.statusText(), QString("Preparing uninstallation"));
    // Uninstall mode swaps both the header and the row names, and every row starts again from the
    // first.
    QCOMPARE(page.rowTexts(), rows(kUninstallSteps, 0));
    // A run without "Remove settings" ends after step 3: the last row stays current at 95.
    for (int step : {0, 1, 2, 3})
        page.setStep(step);
    QCOMPARE(page.progressValue(), 95);
    QCOMPARE(page.rowTexts(), rows(kUninstallSteps, 4));
    page.setStep(4);
    // Step 4 completes the bar, and no row is left current.
    QCOMPARE(page.progressValue(), 100);
    QCOMPARE(page.rowTexts(), rows(kUninstallSteps, 5));
}

void TestInstallerPages::progressFailure_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("failed"); // rows before it done, after it pending
    QTest::newRow("before any step") << QList<int> {} << 0;
    QTest::newRow("removing files") << QList<int> {0, 1} << 1;
    QTest::newRow("removing registry") << QList<int> {0, 1, 2, 3} << 3;
    QTest::newRow("at the end") << QList<int> {0, 1, 2, 3, 4} << 4;
}

// A run that fails marks the step under way (the last one begun) and nothing after it as done;
// the header keeps the whole text.
void TestInstallerPages::progressFailure()
{
    QFETCH(QList<int>, steps);
    QFETCH(int, failed);
    ProgressPage page;
    page.setUninstallMode(true);
    for (int step : steps)
        page.setStep(step);
    // A two-line message; the header must show it whole, newline included.
    const QString text = "Error: Nestrel was removed, but these files could not be removed:\n"
                         "/home/someone/.local/share/Maelor/Nestrel";
    page.setFailed(text);
    QCOMPARE(page.statusText(), text);
    QStringList expected;
    for (int i = 0; i < kUninstallSteps.size(); ++i)
        expected << (i < failed        ? kDone
                         : i == failed ? kFailed
                                       : kPending)
                        .arg(kUninstallSteps.at(i));
    QCOMPARE(page.rowTexts(), expected);
}

void TestInstallerPages::uninstallPathLabel()
{
    UninstallPage page;
    QLabel* label = nullptr;
    // The last QLabel child is taken as the path label.
    for (QLabel* l : page.findChildren<QLabel*>())
        label = l;
    QVERIFY(label);
    // Before any path is set, the label is empty.
    QVERIFY(label->text().isEmpty());

    page.setInstallPath("/opt/Nestrel/");
    QCOMPARE(label->text(), QString("Uninstall from: /opt/Nestrel/"));
    QCOMPARE(label->toolTip(), QString("/opt/Nestrel/"));

    // 5 + 22 × 12 + 8 = 277 characters, far wider than the label allows.
    const QString longPath = "/opt/" + QString("very-long-folder-name/").repeated(12) + "Nestrel/";
    page.setInstallPath(longPath);
    // The shown path is the text after the fixed prefix.
    const QString shown = label->text().mid(QString("Uninstall from: ").size());
    QVERIFY(label->text().startsWith("Uninstall from: /opt/very-long"));
    // The path is shortened with an ellipsis but keeps its start and its last folder.
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.endsWith("Nestrel/"));
    // The whole line fits the width, so the page stays within the window.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= 320);
    // Shortened to fit, but not cut to a stub: more than 150 of the 320 pixels go to the path.
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) > 150);
    // The tooltip always holds the full path.
    QCOMPARE(label->toolTip(), longPath);

    page.setInstallPath("");
    // An empty path clears both the text and the tooltip.
    QVERIFY(label->text().isEmpty());
    QVERIFY(label->toolTip().isEmpty());
}

void TestInstallerPages::uninstallSignalsAndCheckBox()
{
    UninstallPage page;
    page.show();
    auto* box = page.findChild<CustomCheckBox*>();
    QVERIFY(box);
    QCOMPARE(box->text(), QString("Remove settings"));
    QVERIFY(!page.isRemoveSettingsChecked());
    // Clicks near the right edge of the check box, where its box is drawn, rather than at its
    // centre.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    QVERIFY(page.isRemoveSettingsChecked());

    QSignalSpy spy(&page, &UninstallPage::uninstallClicked);
    QTest::mouseClick(childByText<CustomButton>(&page, "Uninstall"), Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
}

void TestInstallerPages::applyThemeIsRepeatable()
{
    InstallPage install;
    install.resize(400, 300);
    install.setInstallPath("/srv/Nestrel");
    ProgressPage progress;
    progress.resize(400, 300);
    UninstallPage uninstall;
    uninstall.resize(400, 300);
    uninstall.setInstallPath("/opt/Nestrel/");

    // Each page is grabbed before and after a further applyTheme; equal images mean applying the
    // theme again changes nothing visible.
    const QImage before[]
        = {install.grab().toImage(), progress.grab().toImage(), uninstall.grab().toImage()};
    install.applyTheme();
    progress.applyTheme();
    uninstall.applyTheme();
    QCOMPARE(install.grab().toImage(), before[0]);
    QCOMPARE(progress.grab().toImage(), before[1]);
    QCOMPARE(uninstall.grab().toImage(), before[2]);
}

namespace {

QStringList paths(const QString& pattern, int count)
{
    // paths("x-%1", 3) gives x-1, x-2, x-3.
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << pattern.arg(i);
    return out;
}

} // namespace

void TestInstallerPages::boxText_data()
{
    // A line "x…" stands for an entry shortened in the middle that begins with x.
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("inWindow");
    QTest::addColumn<QStringList>("expected");

    const QString removed = "Nestrel was removed, but these files could not be removed:";
    const QString unchecked = "Whether these files were removed could not be checked:";
    const QString longEntry = "/home/someone/.local/share/Maelor/Nestrel/cache/%1-"
                              "a-thumbnail-of-an-image-copied-long-ago.png";
    const QStringList two = paths("/home/someone/.config/Maelor/%1.conf", 2);
    QTest::newRow("a short list whole")
        << removed + "\n" + two.join('\n') << true << (QStringList {removed} + two);
    const QStringList many = paths(longEntry, 45);
    // Three of the 45 entries are shown, shortened to the width, then 45 − 3 = 42 are counted,
    // followed by a blank line and the closing line.
    QTest::newRow("45 entries: three and the count")
        << removed + "\n" + many.join('\n') << true
        << QStringList {removed,
                        "/home/someone/…",
                        "/home/someone/…",
                        "/home/someone/…",
                        "and 42 more (45 in all)",
                        "",
                        "The window and the log list them all."};
    const QStringList there = paths("/home/someone/.config/Maelor/left-%1", 10);
    const QStringList unknown = paths("/home/someone/.config/autostart/unknown-%1", 5);
    // The shown entries are shared by both lists, so each list shows one: 10 − 1 = 9 and 5 − 1 = 4
    // are counted.
    QTest::newRow("files still there and files not checked: one of each and the counts")
        << removed + "\n" + there.join('\n') + "\n\n" + unchecked + "\n" + unknown.join('\n')
        << true
        << QStringList {removed,
                        there.constFirst(),
                        "and 9 more (10 in all)",
                        "",
                        unchecked,
                        unknown.constFirst(),
                        "and 4 more (5 in all)",
                        "",
                        "The window and the log list them all."};
    // "/srv/" + 200 letters + "/Nestrel/" is wider than the box, yet a single path is kept whole.
    const QString longPath = "/srv/" + QString(200, 'n') + "/Nestrel/";
    QTest::newRow("one long path whole") << "Parent directory does not exist:\n"
            + longPath << false << QStringList {"Parent directory does not exist:", longPath};
    // For messages that go only to the log, the closing line names the log alone; each long entry
    // is shortened on a line of its own.
    QTest::newRow("long entries on a line each")
        << "Files:\n" + paths(longEntry, 2).join('\n') << false
        << QStringList {"Files:", "/home/someone/…", "/home/someone/…", "",
                        "The log lists them all."};
}

// A box names a few entries of a long list (shared by its lists), each on a line, and counts
// the rest; a short message stays as it is.
void TestInstallerPages::boxText()
{
    QFETCH(QString, message);
    QFETCH(bool, inWindow);
    QFETCH(QStringList, expected);
    // The application font's metrics and a 300 pixel width are passed to boxText, and the lines
    // are measured with the same metrics.
    const QFontMetrics metrics(QApplication::font());
    constexpr int kWidth = 300;
    const QString text = MessageText::boxText(message, metrics, kWidth,
                                              inWindow ? MessageText::Where::WindowAndLog
                                                       : MessageText::Where::Log);
    // plain strips the markup, so each line can be compared as text.
    const QStringList lines = MessageText::plain(text).split('\n');
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QString& want = expected.at(i);
        // A row that does not end in an ellipsis must match exactly.
        if (!want.endsWith(QChar(0x2026))) {
            QCOMPARE(lines.at(i), want);
            continue;
        }
        // A shortened line must start with the expected prefix, contain an ellipsis and fit within
        // the width; the exact cut is left open.
        QVERIFY2(lines.at(i).startsWith(want.chopped(1)) && lines.at(i).contains(QChar(0x2026))
                     && metrics.horizontalAdvance(lines.at(i)) <= kWidth,
                 qPrintable(lines.at(i)));
    }
}

// Creates the application object the widgets need and runs each private slot, with its data rows,
// as a test.
QTEST_MAIN(TestInstallerPages)
#include "tst_installerpages.moc"
