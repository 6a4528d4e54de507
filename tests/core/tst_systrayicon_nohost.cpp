// The tray icon on an X display without a tray host: the program runs on, and the icon appears
// once a tray host starts later (as at log-in, when the panel comes up after the program).
#include "systrayicon.h"

#include "qmlhelper.h"
#include "testenv.h"
#include "trayfixture.h"

#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestSysTrayIconNoHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void runsOnWithoutHost();
    void appearsWhenHostStarts();
    void cleanupTestCase();

private:
    std::unique_ptr<TraySettings> m_settings;
    std::unique_ptr<SysTrayIcon> m_icon;
    QProcess m_trayer;
};

void TestSysTrayIconNoHost::initTestCase()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nestrel-no-bus");
    m_settings = std::make_unique<TraySettings>();
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
}

void TestSysTrayIconNoHost::runsOnWithoutHost()
{
    m_icon = std::make_unique<SysTrayIcon>();
    QVERIFY(waitUntil([this] { return m_icon->isVisible(); }));
    m_icon->updateIconEx();
    m_icon->showMessage(QStringLiteral("Nestrel"), QStringLiteral("Application started."),
                        QSystemTrayIcon::Information, 1000);

    QSignalSpy show(QmlHelper::Instance(), &QmlHelper::sigShowWnd);
    Q_EMIT m_icon->activated(QSystemTrayIcon::Trigger);
    QCOMPARE(show.count(), 1);

    // The menu still opens when a context click is reported.
    QStringList entries;
    QTimer::singleShot(0, this, [&] {
        if (!waitUntil([] { return openPopupMenu(); }))
            return;
        entries = menuEntries(openPopupMenu());
        openPopupMenu()->close();
    });
    Q_EMIT m_icon->activated(QSystemTrayIcon::Context);
    QCOMPARE(entries, QStringList({"Stay on top", "Settings", "About >", "Quit"}));
}

void TestSysTrayIconNoHost::appearsWhenHostStarts()
{
    QVERIFY(m_icon);
    m_trayer.start(QStringLiteral("trayer"),
                   {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                    "--height", "32"});
    QVERIFY(m_trayer.waitForStarted());
    QVERIFY(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    QVERIFY(waitEmbedded(*m_icon));

    QSignalSpy show(QmlHelper::Instance(), &QmlHelper::sigShowWnd);
    QVERIFY(clickAt(m_icon->geometry().center(), 1));
    QVERIFY(waitUntil([&] { return show.count() == 1; }));

    // The host goes away again: the icon waits for the next one.
    m_trayer.terminate();
    QVERIFY(m_trayer.waitForFinished());
    QVERIFY(waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    QVERIFY(m_icon->isVisible());
}

void TestSysTrayIconNoHost::cleanupTestCase()
{
    m_icon.reset();
    if (m_trayer.state() != QProcess::NotRunning) {
        m_trayer.terminate();
        m_trayer.waitForFinished();
    }
    m_settings.reset();
}

QTEST_MAIN(TestSysTrayIconNoHost)
#include "tst_systrayicon_nohost.moc"
