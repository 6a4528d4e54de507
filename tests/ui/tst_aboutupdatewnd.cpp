// The About window and the update window against loopback feeds: the three outcomes, the
// window growing for the found page, release notes that run nothing and open only web and mail
// links, and the logo that spins once per click.
#include "appupdater.h"
#include "feedserver.h"
#include "hubtestsupport.h"
#include "itemsearch.h"
#include "qmlhelper.h"
#include "uitestsupport.h"

#include <QDesktopServices>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml>
#include <QtTest>

namespace {

const char kUpdateUrl[] = "qrc:/UpdateWnd.qml";
const char kAboutUrl[] = "qrc:/qml/mainview/About.qml";
// Bound of every wait: a window and a loopback answer take seconds on a loaded machine.
constexpr int kWaitMs = 30000;

// Stands in for the desktop's URL opener.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

// Deletes the window it watches when it closes, as the program does with its sub-windows.
class DeleteOnClose : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            watched->deleteLater();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestAboutUpdateWnd : public QObject
{
    Q_OBJECT

private:
    QQmlEngine* m_engine = nullptr;
    AppUpdater* m_updater = nullptr;
    FeedServer m_server;
    UrlCatcher m_catcher;
    QPointer<QQuickWindow> m_wnd;

    QQuickWindow* open(const char* url, bool waitExposed = true)
    {
        QQmlComponent component(m_engine, QUrl(url));
        m_wnd = qobject_cast<QQuickWindow*>(component.create());
        if (!m_wnd)
            qWarning() << component.errorString();
        else if (waitExposed)
            (void)QTest::qWaitForWindowExposed(m_wnd);
        return m_wnd;
    }

    QQuickItem* child(const char* name) const
    {
        return m_wnd ? findItemByName(m_wnd->contentItem(), QLatin1String(name)) : nullptr;
    }

    QString statusText() const { return child("statusText")->property("text").toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("2.1.0"));
        m_engine = new QQmlEngine(this);
        registerUiSingletons(m_engine);
        m_updater = new AppUpdater({m_server.url("/updates.xml")}, {}, this);
        // No case here waits for the deadline; a short one would end the stalled check that
        // closedDuringCheckThenCheckedAgain closes mid-way before it gets to look, when a busy
        // machine takes seconds to show the window.
        m_updater->setTransferTimeout(120000);
        qmlRegisterSingletonType<AppUpdater>(
            "KX.API", 1, 0, "AppUpdater", [this](QQmlEngine*, QJSEngine*) -> QObject* {
                QJSEngine::setObjectOwnership(m_updater, QJSEngine::CppOwnership);
                return m_updater;
            });
        for (const char* scheme : {"http", "https", "mailto", "javascript", "file", "data"})
            QDesktopServices::setUrlHandler(scheme, &m_catcher, "open");
    }

    void cleanupTestCase()
    {
        for (const char* scheme : {"http", "https", "mailto", "javascript", "file", "data"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void cleanup()
    {
        delete m_wnd;
        m_catcher.urls.clear();
    }

    // Closed while the feed has not answered: the check goes with the window, and the next
    // window's check gets the answer. (First: later cases leave a found update behind.)
    void closedDuringCheckThenCheckedAgain()
    {
        m_server.set("/updates.xml", FeedServer::Stall);
        const int hits = m_server.hits("/updates.xml");
        QVERIFY(open(kUpdateUrl));
        // Closed as the program closes a sub-window: it goes once it has faded out.
        m_wnd->installEventFilter(new DeleteOnClose(m_wnd));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.hits("/updates.xml"), hits + 1, kWaitMs);
        QVERIFY(m_updater->isChecking());
        QTest::keyClick(m_wnd.data(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(m_wnd.isNull(), kWaitMs);
        QVERIFY(!m_updater->isChecking());

        m_server.answer("/updates.xml", feed("2.1.0", m_server.url("/notes.html")));
        QVERIFY(open(kUpdateUrl));
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), QStringLiteral("You're up to date!"), kWaitMs);
        QCOMPARE(m_server.hits("/updates.xml"), hits + 2);
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("feedBody");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("same version")
            << feed("2.1.0", m_server.url("/notes.html")) << 200 << "You're up to date!";
        QTest::newRow("feed fails") << QByteArray("gone") << 500 << "Failed to check for updates";
        QTest::newRow("older version")
            << feed("2.0.9", m_server.url("/notes.html")) << 200 << "Failed to check for updates";
    }

    void outcomes()
    {
        QFETCH(QByteArray, feedBody);
        QFETCH(int, status);
        QFETCH(QString, text);
        m_server.answer("/updates.xml", feedBody, status);
        QVERIFY(open(kUpdateUrl, false));
        // The check starts once the window exists.
        QCOMPARE(statusText(), QStringLiteral("Checking for updates"));
        QVERIFY(child("checkingBar")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(statusText(), text, kWaitMs);
        QVERIFY(!child("checkingBar")->isVisible());
        QCOMPARE(m_wnd->property("page").toInt(), 0);
        const int margin = m_wnd->property("wd").value<QObject*>()->property("shadow_len").toInt();
        QCOMPARE(m_wnd->width(), 350 + 2 * margin);
    }

    void foundPageShowsNotesThatRunNothing()
    {
        m_server.answer("/updates.xml", feed("2.2.0", m_server.url("/notes.html")));
        m_server.answer("/notes.html",
                        "<h2>Nestrel 2.2.0</h2><script>Qt.quit()</script>"
                        "<p>Faster <a href=\"javascript:Qt.quit()\">search</a>, "
                        "<a href=\"https://nestrel.example/news\">news</a>, "
                        "<a href=\"mailto:team@nestrel.example\">mail</a>, "
                        "<a href=\"file:///etc/passwd\">file</a>.</p>");
        QVERIFY(open(kUpdateUrl));
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->property("page").toInt(), 1, kWaitMs);
        const int margin = m_wnd->property("wd").value<QObject*>()->property("shadow_len").toInt();
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->width(), 675 + 2 * margin, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->height(), 360 + 2 * margin, kWaitMs);
        QVERIFY(child("foundText")
                    ->property("text")
                    .toString()
                    .contains("Nestrel 2.2.0 is now available (you have 2.1.0)."));
        QVERIFY(child("notes")->property("text").toString().contains("Faster"));

        for (const char* link : {"javascript:Qt.quit()", "file:///etc/passwd", "data:text/html,x",
                                 "relative/page.html", " https://nestrel.example/news ",
                                 "mailto:team@nestrel.example", "HTTP://nestrel.example/"}) {
            QMetaObject::invokeMethod(child("notes"), "linkActivated",
                                      Q_ARG(QString, QString::fromLatin1(link)));
        }
        QCOMPARE(
            m_catcher.urls,
            (QList<QUrl> {QUrl("https://nestrel.example/news"), QUrl("mailto:team@nestrel.example"),
                          QUrl("HTTP://nestrel.example/")}));
    }

    void downloadOpensTheBrowserAndQuits()
    {
        m_server.answer("/updates.xml", feed("2.2.0", m_server.url("/notes.html")));
        QVERIFY(open(kUpdateUrl));
        QTRY_COMPARE_WITH_TIMEOUT(m_wnd->property("page").toInt(), 1, kWaitMs);
        QSignalSpy quit(QmlHelper::Instance(), &QmlHelper::sigQuitApp);
        QSignalSpy tray(QmlHelper::Instance(), &QmlHelper::sigShowTrayText);
        QQuickItem* button = child("btnDownload");
        QCOMPARE(button->property("text").toString(), QStringLiteral("Download && Quit"));
        QMetaObject::invokeMethod(button, "clicked");
        QCOMPARE(m_catcher.urls, QList<QUrl> {QUrl(kFeedDownloadLink)});
        QCOMPARE(quit.count(), 1);
        QCOMPARE(tray.count(), 0);
    }

    void aboutShowsVersionAndSpinsOnce()
    {
        QVERIFY(open(kAboutUrl));
        QCOMPARE(child("appName")->property("text").toString(), QStringLiteral("Nestrel"));
        QCOMPARE(child("version")->property("text").toString(),
                 QStringLiteral("2.1.0") + QmlHelper::Instance()->versionEx());
        QCOMPARE(child("slogan")->property("text").toString(),
                 QStringLiteral("A Linux Clipboard Tool"));
        QQuickItem* logo = child("logo");
        QVERIFY(logo);
        const QPoint left = logo->mapToScene({logo->width() / 4, logo->height() / 2}).toPoint();
        const QPoint right
            = logo->mapToScene({logo->width() * 3 / 4, logo->height() / 2}).toPoint();
        QObject* spin = logo->findChild<QObject*>("spinAni");
        QVERIFY(spin);
        QTest::mouseClick(m_wnd.data(), Qt::LeftButton, {}, left);
        QTest::qWait(100);
        // The other half, while the first spin runs: it would turn the logo the other way.
        QVERIFY(spin->property("running").toBool());
        QTest::mouseClick(m_wnd.data(), Qt::LeftButton, {}, right);
        QCOMPARE(spin->property("to").toReal(), -360.0);
        QTRY_VERIFY_WITH_TIMEOUT(!spin->property("running").toBool(), kWaitMs);
        QObject* rotation = logo->findChild<QObject*>("spin");
        QVERIFY(rotation);
        QCOMPARE(rotation->property("angle").toReal(), -360.0);
    }
};

int main(int argc, char** argv)
{
    return execHubTest(argc, argv,
                       [](const TestEnv&) { return std::make_unique<TestAboutUpdateWnd>(); });
}

#include "tst_aboutupdatewnd.moc"
