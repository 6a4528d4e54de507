/*
 * Runs NestrelHelper as a separate process and checks how it starts Nestrel. One copy of the
 * helper sits beside a fake Nestrel script, another sits alone, and a decoy folder with a second
 * fake Nestrel comes first on PATH. Each data row runs the helper with its arguments and
 * environment, then checks the exit code, the run time, whether the fake elevator named by
 * NESTREL_ELEVATOR ran and with what arguments, and whether the fake Nestrel beside the helper
 * recorded its start. The scripts report back only through record files, which init() deletes
 * before each row.
 */
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

namespace {

// Records how it was started: its own path, arguments and the restart pid it was given.
const QByteArray kFakeNestrel = R"sh(#!/bin/sh
{ echo "path=$0"; echo "args=$*"; echo "restart=$NESTREL_RESTART_PID"; } > "$RECORD.part"
mv "$RECORD.part" "$RECORD"
)sh";

// Stands in for pkexec: records its arguments, then refuses or runs them.
const QByteArray kFakeElevator = R"sh(#!/bin/sh
printf '%s\n' "$@" > "$ELEVATOR_RECORD"
[ -n "$ELEVATOR_EXIT" ] && exit "$ELEVATOR_EXIT"
exec "$@"
)sh";

// Valid modes must take at least this long and invalid ones less, which tells the two apart in the
// timing checks.
constexpr int kHelperWaitMs = 1000;

} // namespace

class TestHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void startsNestrel_data();
    void startsNestrel();

private:
    bool writeScript(const QString& path, const QByteArray& text);

    TestEnv m_env;
    QString m_withNestrel; // helper copy with a Nestrel beside it
    QString m_withoutNestrel; // helper copy alone
    QString m_decoy; // first on PATH, with a Nestrel that would record its own path
};

bool TestHelper::writeScript(const QString& path, const QByteArray& text)
{
    // The scripts are run as programs, so they need the executable bit as well as their text.
    return writeFile(path, text) && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

void TestHelper::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_withNestrel = m_env.root() + "/app";
    m_withoutNestrel = m_env.root() + "/lonely";
    m_decoy = m_env.root() + "/decoy";
    for (const QString& folder : {m_withNestrel, m_withoutNestrel, m_decoy})
        QVERIFY(QDir().mkpath(folder));
    for (const QString& folder : {m_withNestrel, m_withoutNestrel})
        QVERIFY(QFile::copy(binPath("NestrelHelper"), folder + "/NestrelHelper"));
    // Both fake Nestrels write their own path, so the record shows which of the two ran.
    QVERIFY(writeScript(m_withNestrel + "/Nestrel", kFakeNestrel));
    QVERIFY(writeScript(m_decoy + "/Nestrel", kFakeNestrel));
    QVERIFY(writeScript(m_env.root() + "/fake-pkexec", kFakeElevator));
}

void TestHelper::init()
{
    // Each row's existence checks must see only files written during that row.
    QFile::remove(m_env.root() + "/record");
    QFile::remove(m_env.root() + "/elevator-record");
}

void TestHelper::startsNestrel_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("besideNestrel");
    QTest::addColumn<QString>("elevatorExit");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("elevated");

    // Mode "1" beside a Nestrel exits 1 and starts it without the elevator; alone, the helper
    // exits 0 and starts nothing.
    QTest::newRow("plain") << QStringList {"1"} << true << "" << 1 << true << false;
    QTest::newRow("plain, extra argument ignored")
        << QStringList {"1", "x"} << true << "" << 1 << true << false;
    QTest::newRow("plain, no Nestrel") << QStringList {"1"} << false << "" << 0 << false << false;
    QTest::newRow("elevated") << QStringList {"2"} << true << "" << 1 << true << true;
    // With ELEVATOR_EXIT 126 the fake elevator records its arguments and exits before exec, so the
    // elevator record exists but Nestrel never starts and the helper exits 0.
    QTest::newRow("elevation refused") << QStringList {"2"} << true << "126" << 0 << false << true;
    // -1, as the shell sees it.
    QTest::newRow("no argument") << QStringList() << true << "" << 255 << false << false;
    // Arguments that are not 1 or 2 end in exit code 255, without the wait a valid mode takes.
    QTest::newRow("not a number") << QStringList {"x"} << true << "" << 255 << false << false;
    QTest::newRow("zero") << QStringList {"0"} << true << "" << 255 << false << false;
    QTest::newRow("three") << QStringList {"3"} << true << "" << 255 << false << false;
}

void TestHelper::startsNestrel()
{
    QFETCH(QStringList, args);
    QFETCH(bool, besideNestrel);
    QFETCH(QString, elevatorExit);
    QFETCH(int, exitCode);
    QFETCH(bool, started);
    QFETCH(bool, elevated);

    const QString folder = besideNestrel ? m_withNestrel : m_withoutNestrel;
    const QString record = m_env.root() + "/record";
    const QString elevatorRecord = m_env.root() + "/elevator-record";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Putting the decoy first means a Nestrel looked up through PATH would record the decoy's path
    // and fail the path check.
    env.insert("PATH", m_decoy + ":" + env.value("PATH"));
    env.insert("RECORD", record);
    env.insert("NESTREL_ELEVATOR", m_env.root() + "/fake-pkexec");
    env.insert("ELEVATOR_RECORD", elevatorRecord);
    // An empty value fails the script's -n test, so the fake elevator runs its arguments.
    env.insert("ELEVATOR_EXIT", elevatorExit);
    // This pid must reach the started Nestrel, both directly and through the elevator's arguments.
    env.insert("NESTREL_RESTART_PID", "4321");

    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    helper.start(folder + "/NestrelHelper", args);
    // The elapsed time includes starting the helper, so it only bounds the helper's own wait from
    // above for invalid modes.
    QVERIFY(helper.waitForFinished(10000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), exitCode);
    // Only a valid mode waits for the old Nestrel to go.
    if (exitCode == 255)
        QVERIFY2(elapsed < kHelperWaitMs, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= kHelperWaitMs, qPrintable(QString::number(elapsed)));

    QCOMPARE(QFile::exists(elevatorRecord), elevated);
    if (elevated) {
        const QStringList elevatorArgs
            = QString::fromLocal8Bit(readAll(elevatorRecord)).split('\n', Qt::SkipEmptyParts);
        // The elevator must be given /usr/bin/env, the restart pid as an assignment, and last the
        // Nestrel beside the helper, not the decoy.
        QCOMPARE(elevatorArgs.first(), QStringLiteral("/usr/bin/env"));
        QVERIFY(elevatorArgs.contains("NESTREL_RESTART_PID=4321"));
        QCOMPARE(elevatorArgs.last(), m_withNestrel + "/Nestrel");
    }

    if (started) {
        // The record may appear after the helper has exited; the script writes it aside and
        // renames it, so its existence means it is complete.
        QVERIFY(waitUntil([&] { return QFile::exists(record); }));
        const QStringList lines = QString::fromLocal8Bit(readAll(record)).split('\n');
        QVERIFY2(lines.contains("path=" + m_withNestrel + "/Nestrel"), qPrintable(lines.join(' ')));
        // "args=" with nothing after shows Nestrel got no arguments, even in the row that passes
        // the helper an extra one.
        QVERIFY(lines.contains("args="));
        QVERIFY(lines.contains("restart=4321"));
    } else {
        // In rows that start nothing, no fake Nestrel may have run at all.
        QVERIFY(!QFile::exists(record));
    }
}

QTEST_GUILESS_MAIN(TestHelper)
#include "tst_helper.moc"
