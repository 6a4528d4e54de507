// The install run of SetupWorker in this process (the payload is the built Nestrel.7z beside the
// test): the retry question, the steps it reports, and targets it refuses before writing.
#include "setupsandbox.h"

#include "setupworker.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace {

// 7-Zip that fails its first extraction after leaving a file behind.
const QByteArray kFlakySevenZip
    = "if [ \"$1\" = x ] && [ ! -e \"$0.failed\" ]; then\n"
      "  : > \"$0.failed\"\n"
      "  for a; do case $a in -o*) : > \"${a#-o}partial\";; esac; done\n"
      "  exit 2\n"
      "fi\n"
      "exec /usr/bin/7zz \"$@\"\n";

// 7-Zip that unpacks into one top folder, and the first time also puts a folder in the way of a
// file that flattening moves up.
const QByteArray kObstructedSevenZip = "if [ \"$1\" = x ]; then\n"
                                       "  out=${3#-o}\n"
                                       "  if [ ! -e \"$0.failed\" ]; then\n"
                                       "    : > \"$0.failed\"\n"
                                       "    mkdir -p \"${out}NestrelHelper/in-the-way\"\n"
                                       "  fi\n"
                                       "  exec /usr/bin/7zz x \"$2\" \"-o${out}Nestrel/\" -y\n"
                                       "fi\n"
                                       "exec /usr/bin/7zz \"$@\"\n";

// Collects what the worker reports through its signals, in order of arrival; questions counts
// retry prompts.
struct Outcome
{
    QStringList errors;
    QStringList texts;
    QList<int> steps;
    int questions = 0;
};

// answerRetry: retry for this many questions, then abort.
Outcome install(const QString& target, bool allowPrompt, int answerRetry)
{
    Outcome outcome;
    SetupWorker worker(target, false, false);
    worker.setAllowPrompt(allowPrompt);
    QObject::connect(&worker, &SetupWorker::sigError,
                     [&](const QString& message) { outcome.errors << message; });
    QObject::connect(&worker, &SetupWorker::progressText,
                     [&](const QString& text) { outcome.texts << text; });
    QObject::connect(&worker, &SetupWorker::progressStep, [&](int step) { outcome.steps << step; });
    // The handler answers through the bool reference, which the worker reads once the emit
    // returns. The first answerRetry questions get retry and any later one gets abort.
    QObject::connect(&worker, &SetupWorker::sigRequestRetryOrAbort,
                     [&](const QString& message, bool& retry) {
                         ++outcome.questions;
                         QVERIFY(message.startsWith("Failed to extract installation files to:\n"));
                         retry = outcome.questions <= answerRetry;
                     });
    // doWork runs to the end before it returns, so workFinished must have fired exactly once by
    // then. Anything else is recorded as an error.
    QSignalSpy finished(&worker, &SetupWorker::workFinished);
    worker.doWork();
    if (finished.count() != 1)
        outcome.errors << "no workFinished";
    return outcome;
}

} // namespace

class TestSetupWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Checked once before all tests, since every install unpacks this payload.
        QVERIFY2(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/Nestrel.7z"),
                 "the payload is built beside the test");
    }

    void stepsOfAnInstall()
    {
        SetupSandbox box;
        // Without prompts, each of the five steps reports its number and one text, and the program
        // ends up executable.
        const Outcome outcome = install(box.installDir(), false, 0);
        QCOMPARE(outcome.errors, QStringList());
        QCOMPARE(outcome.steps, (QList<int> {0, 1, 2, 3, 4}));
        QCOMPARE(outcome.texts,
                 (QStringList {"Preparing...", "Copying files...", "Registering...",
                               "Creating shortcuts...", "Launching Nestrel..."}));
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
    }

    // A retry starts from a clean folder: nothing of the failed attempt stays.
    void retryExtractsAgainIntoACleanFolder()
    {
        SetupSandbox box;
        QVERIFY(box.removeTool("7zz"));
        // The sandbox's 7zz is replaced by the flaky script, whose first extraction leaves a file
        // named partial behind.
        QVERIFY(writeScript(box.path("/usr/bin/7zz"), kFlakySevenZip));
        QDir().mkpath(box.installDir() + "data");
        writeFile(box.installDir() + "data/nestrel.db", "history");
        // One retry is allowed, and the second extraction goes through the real 7zz. The partial
        // file must be gone, while the user data in data/ survives.
        const Outcome outcome = install(box.installDir(), true, 1);
        QCOMPARE(outcome.questions, 1);
        QCOMPARE(outcome.errors, QStringList());
        QVERIFY(!QFileInfo::exists(box.installDir() + "partial"));
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
        QCOMPARE(readAll(box.installDir() + "data/nestrel.db"), QByteArray("history"));
    }

    // A move that fails while the top folder is flattened leaves that folder half moved; the
    // retry still completes the install.
    void retryAfterAFailedFlattenMove()
    {
        SetupSandbox box;
        QVERIFY(box.removeTool("7zz"));
        QVERIFY(writeScript(box.path("/usr/bin/7zz"), kObstructedSevenZip));
        // Two retries are allowed, but only one question comes, because the second attempt
        // succeeds. No .flatten_ leftover may remain.
        const Outcome outcome = install(box.installDir(), true, 2);
        QCOMPARE(outcome.errors, QStringList());
        QCOMPARE(outcome.questions, 1);
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
        QVERIFY(QFileInfo(box.installDir() + "NestrelHelper").isFile());
        QCOMPARE(QDir(box.installDir()).entryList({".flatten_*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    void abortAfterAFailedExtraction()
    {
        SetupSandbox box;
        QVERIFY(box.removeTool("7zz"));
        QVERIFY(writeScript(box.path("/usr/bin/7zz"), kFlakySevenZip));
        // The first question is answered with abort, so only steps 0 and 1 are reported and a
        // single error follows.
        const Outcome outcome = install(box.installDir(), true, 0);
        QCOMPARE(outcome.questions, 1);
        QCOMPARE(outcome.errors, QStringList {"Installation failed."});
        QCOMPARE(outcome.steps, (QList<int> {0, 1}));
    }

    void refusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("target"); // "@" = the sandbox's test root
        QTest::newRow("a root") << "@/sys/";
        QTest::newRow("a home") << "@/home";
        QTest::newRow("a system folder") << "@/sys/usr";
        QTest::newRow("last component not Nestrel") << "@/sys/opt/Other";
        QTest::newRow("not yet there, other name") << "@/sys/opt/New";
    }
    // Each target is refused with the check's message before anything is written. The sandbox
    // tree, including a file in the home folder, must stay exactly as it was.
    void refusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, target);
        SetupSandbox box;
        target.replace("@", box.env().root());
        writeFile(box.env().home() + "/notes.txt", "mine");
        const QStringList before = treeOf(box.env().root());
        const Outcome outcome = install(target, false, 0);
        QCOMPARE(outcome.errors.size(), 1);
        QVERIFY(outcome.errors.first().startsWith(
            "Installation safety check failed. Target directory is not a safe Nestrel install "
            "root:\n"));
        QCOMPARE(treeOf(box.env().root()), before);
    }
};

QTEST_GUILESS_MAIN(TestSetupWorker)
#include "tst_setup_worker.moc"
