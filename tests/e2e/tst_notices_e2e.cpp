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

bool notified(const QString& body)
{
    for (const NotifyCall& call : FakeNotifications::calls()) {
        if (call.body.contains(body))
            return true;
    }
    return false;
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
        QVERIFY(nestrel.waitForLog(kReady, 15000));
        QVERIFY2(waitUntil([&] { return notified(notice); }, 10000), qPrintable(nestrel.log()));
        const NotifyCall call = FakeNotifications::calls().constLast();
        QCOMPARE(call.appName, QStringLiteral("Nestrel"));
        QVERIFY(!call.summary.isEmpty());
        // The log is written by a thread of its own, and may come after the service's call.
        QVERIFY(waitUntil([&] { return nestrel.log().contains(notice); }));
        QVERIFY(nestrel.terminate());
    }

    // No tray and no notification service at the start; a tray comes up 8 s later: the greeting
    // shows there then. It was in the log from the start.
    void greetingWaitsForLateTray()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady, 15000));
        QVERIFY(waitUntil([&] { return nestrel.log().contains(kGreeting); }));
        QTest::qWait(8000);
        QVERIFY(!popupRect().isValid());

        QProcess trayer;
        trayer.start("trayer",
                     {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                      "--height", "32"});
        QVERIFY(trayer.waitForStarted(5000));
        QVERIFY2(waitUntil([] { return popupRect().isValid(); }, 15000),
                 qPrintable(nestrel.log().right(2000)));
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
