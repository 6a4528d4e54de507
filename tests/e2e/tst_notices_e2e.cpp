// Notices of the real Nestrel on a desktop without a tray at first: they go to the desktop's
// notification service (a fake on the session bus) when there is one, else they wait for a tray
// that comes up later; every notice is in the log.
#include "busfakes.h"
#include "nestrelrun.h"
#include "testenv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QRegularExpression kReady(QStringLiteral(R"(\[main\] ready)"));
const QString kGreeting = QStringLiteral("Application started.");
// Bound of the waits for a helper program on a loaded machine.
constexpr int kWaitMs = 30000;

bool notified(const QString& body)
{
    for (const NotifyCall& call : FakeNotifications::calls()) {
        if (call.body.contains(body))
            return true;
    }
    return false;
}

// The log's lines about notices, for a failure's message.
QString noticeLines(const QString& log)
{
    QStringList lines = log.split('\n');
    lines.removeIf([](const QString& line) { return !line.contains(QLatin1String("notice")); });
    return lines.join('\n');
}

} // namespace

class TestNoticesE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(!trayIconRect().isValid()); }

    // The greeting of a first start and the notice of a database that was moved aside.
    void noTrayNoticeGoesToNotificationService_data()
    {
        QTest::addColumn<QByteArray>("database");
        QTest::addColumn<QString>("notice");
        QTest::newRow("first start") << QByteArray() << kGreeting;
        QTest::newRow("database moved aside")
            << QByteArray("just some notes\nnot a database\n")
            << "The clipboard database could not be read and was replaced by a new one.";
    }
    void noTrayNoticeGoesToNotificationService()
    {
        QFETCH(QByteArray, database);
        QFETCH(QString, notice);
        const std::unique_ptr<BusFake> service = startNotifications();
        QVERIFY(service);
        TestEnv env;
        if (!database.isEmpty())
            QVERIFY(writeFile(env.dataDir() + "nestrel.db", database));
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady, kWaitMs));
        QVERIFY2(waitUntil([&] { return notified(notice); }, kWaitMs), qPrintable(nestrel.log()));
        const NotifyCall call = FakeNotifications::calls().constLast();
        QCOMPARE(call.appName, QStringLiteral("Nestrel"));
        QVERIFY(!call.summary.isEmpty());
        // The log is written by a thread of its own, and may come after the service's call.
        QVERIFY(waitUntil([&] { return nestrel.log().contains(notice); }));
        QVERIFY(nestrel.terminate());
    }

    // No tray and no notification service at the start; a tray comes up 8 s later: the greeting
    // shows there then, also after a tray host that took the tray's selection and went. It was
    // in the log from the start.
    void greetingWaitsForLateTray()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady, kWaitMs));
        QVERIFY(waitUntil([&] { return nestrel.log().contains(kGreeting); }));
        {
            // First a tray host that owns the tray's selection but has not announced itself, as
            // one does for a moment while it starts (longer on a loaded machine): Qt has made
            // no icon for it, and drops a message shown at that icon.
            QProcess starting;
            starting.start(binPath("nestrel_cmowner"), {"_NET_SYSTEM_TRAY_S"});
            QVERIFY(starting.waitForReadyRead(kWaitMs));
            QCOMPARE(starting.readAll().trimmed(), QByteArray("owned"));
            QTest::qWait(3000);
            starting.kill();
            QVERIFY(starting.waitForFinished(kWaitMs));
        }
        QTest::qWait(5000);
        QVERIFY(!popupRect().isValid());

        QProcess trayer;
        trayer.start("trayer",
                     {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                      "--height", "32"});
        QVERIFY(trayer.waitForStarted(5000));
        QVERIFY2(waitUntil([] { return popupRect().isValid(); }, kWaitMs),
                 qPrintable(noticeLines(nestrel.log())));
        // At the tray: the message stands by its icon, not in the screen's corner.
        const QRect icon = trayIconRect();
        const QRect message = popupRect();
        QVERIFY(icon.isValid());
        QVERIFY2(qAbs(message.center().x() - icon.center().x()) < message.width(),
                 qPrintable(QString("message at %1,%2, icon at %3,%4")
                                .arg(message.x())
                                .arg(message.y())
                                .arg(icon.x())
                                .arg(icon.y())));
        QVERIFY(nestrel.terminate());
        trayer.terminate();
        trayer.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestNoticesE2e)
#include "tst_notices_e2e.moc"
