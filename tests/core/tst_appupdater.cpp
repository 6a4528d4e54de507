/*
 * Drives AppUpdater against local FeedServer instances that serve feeds and release notes at
 * chosen paths, or misbehave on purpose by stalling, dropping or trickling. Each check goes
 * through CheckRun, which calls checkSilently(), counts the three outcome signals and waits until
 * isChecking() turns false. Its watchdog drops the server's connections, so a hung check fails
 * instead of hanging the run. makeUpdater gives every updater a short transfer timeout and a hook
 * that counts m_hookRuns. UrlCatcher receives URL opens through QDesktopServices handlers. init()
 * resets the counters, and cleanup() restores the running version and the program folder between
 * tests.
 */
#include "appfolders.h"
#include "appupdater.h"

#include "feedserver.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

// The version the tests pretend to run. Feeds are compared against it, so 2.2.0 is newer, 2.1.0 is
// the same and 2.0.9 is older.
const char kRunningVersion[] = "2.1.0";
const char* const kDownloadLink = kFeedDownloadLink;
// The transfer timeout makeUpdater gives each updater; it is short so that stalled and trickling
// servers fail quickly.
const int kShortTimeoutMs = 400;
// Far above kShortTimeoutMs: only a check that never ends reaches it.
const int kWatchdogMs = 20000;

// An address where nothing listens.
QString refusedUrl()
{
    // Binds a free local port and closes it again, so a later connection to that port is expected
    // to be refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QString("http://127.0.0.1:%1/nestrel/updates.xml").arg(port);
}

const QByteArray kMarkdownNotes = "# Nestrel 2.2.0\n\n- **Faster** search\n- Tag colours\n";
const QByteArray kHtmlNotes = "<h2>Nestrel 2.2.0</h2><ul><li>Faster search</li></ul>";

// Stands in for the desktop's URL opener.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the desktop opener for the http, https and file schemes, in order.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Runs one check and tells which signal came; a check that outlives the watchdog fails the test
// instead of hanging it.
struct CheckRun
{
    int failed = 0;
    int none = 0;
    int found = 0;
    QString version;
    QString html;
    bool watchdogFired = false;

    // Sum of the three outcome signals; a finished check is expected to give exactly one.
    int signalCount() const { return failed + none + found; }

    CheckRun(AppUpdater& updater, FeedServer* server = nullptr)
    {
        // Exists only for the constructor. Its destruction disconnects the lambdas and cancels the
        // watchdog timer, so a late signal cannot touch a CheckRun that has gone.
        QObject guard;
        QObject::connect(&updater, &AppUpdater::sigCheckFailed, &guard, [this] { ++failed; });
        QObject::connect(&updater, &AppUpdater::sigNoUpdates, &guard, [this] { ++none; });
        QObject::connect(&updater, &AppUpdater::sigFoundUpdates, &guard,
                         [this](const QString& v, const QString& h) {
                             ++found;
                             version = v;
                             html = h;
                         });
        // Dropping the server's connections lets stuck transfers end, so the wait below can
        // return.
        QTimer::singleShot(kWatchdogMs, &guard, [this, server] {
            watchdogFired = true;
            if (server)
                server->dropAll();
        });
        // For a development version nothing starts and isChecking() is already false, so the wait
        // ends at once. The wait limit is twice the watchdog, so a stuck check meets the watchdog
        // first.
        updater.checkSilently();
        // The answer comes by signal once the requests are in.
        (void)QTest::qWaitFor([&updater] { return !updater.isChecking(); }, 2 * kWatchdogMs);
    }
};

} // namespace

class TestAppUpdater : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppUpdater> makeUpdater(const QStringList& feeds)
    {
        // The hook counts into m_hookRuns. The tests expect one run for each check that goes
        // ahead, including one answered from a kept result, and none for a refused or
        // development-build check.
        auto updater = std::make_unique<AppUpdater>(feeds, [this] { ++m_hookRuns; });
        updater->setTransferTimeout(kShortTimeoutMs);
        return updater;
    }

    int m_hookRuns = 0;
    UrlCatcher m_catcher;

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Maelor");
        QCoreApplication::setApplicationName("Nestrel");
        QCoreApplication::setApplicationVersion(kRunningVersion);
        // The servers are on this machine; an environment proxy must not get in between.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // Routes URL opens for these schemes to m_catcher instead of a real browser;
        // cleanupTestCase removes the handlers.
        QDesktopServices::setUrlHandler("https", &m_catcher, "open");
        QDesktopServices::setUrlHandler("http", &m_catcher, "open");
        QDesktopServices::setUrlHandler("file", &m_catcher, "open");
    }

    void cleanupTestCase()
    {
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void init()
    {
        m_hookRuns = 0;
        m_catcher.opened.clear();
    }

    void cleanup()
    {
        // Tests change the version and the portable folder; both are restored here.
        QCoreApplication::setApplicationVersion(kRunningVersion);
        appfolders_testing::setProgramFolder(QCoreApplication::applicationDirPath());
    }

    // First, while no check has gone ahead in this process.
    void devBuildChecksNothing()
    {
        FeedServer server;
        auto updater = makeUpdater({server.url("/updates.xml")});
        // Set after the updater is made but before the check. Version 0.0.1 counts as a
        // development build: no request, no signal and no hook run.
        QCoreApplication::setApplicationVersion("0.0.1");
        CheckRun run(*updater, &server);
        QCOMPARE(run.signalCount(), 0);
        QCOMPARE(m_hookRuns, 0);
        QCOMPARE(server.totalHits(), 0);
        // isUpdateChecked() is static, so once any later test has run a check it stays true for
        // the process.
        QVERIFY(!AppUpdater::isUpdateChecked());
    }

    void feedsAreHttps()
    {
        const QStringList feeds = feedUrls("en");
        // Two distinct feeds, the same for each locale asked here.
        QCOMPARE(feeds.size(), 2);
        QCOMPARE(feedUrls("zh_CN"), feeds);
        QVERIFY(feeds.at(0) != feeds.at(1));
        for (const QString& feed : feeds) {
            const QUrl url(feed);
            QCOMPARE(url.scheme(), QString("https"));
            QCOMPARE(url.path(), QString("/nestrel/updates.xml"));
            QVERIFY(AppUpdater::isAcceptedLink(url));
        }
        // The default transfer timeout when setTransferTimeout is not called.
        QCOMPARE(AppUpdater(feeds, {}).transferTimeout(), 15000);
    }

    void acceptedLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        // Accepted links are https to any host, or plain http to a loopback host (127.x.x.x, ::1,
        // localhost). The scheme is matched regardless of case.
        QTest::newRow("https") << "https://downloads.nestrel.example/a.tar.gz" << true;
        QTest::newRow("HTTPS upper case") << "HTTPS://downloads.nestrel.example/" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/notes.md" << true;
        QTest::newRow("http to 127.1.2.3") << "http://127.1.2.3/notes.md" << true;
        QTest::newRow("http to ::1") << "http://[::1]:8080/notes.md" << true;
        QTest::newRow("http to localhost") << "http://localhost/notes.md" << true;
        QTest::newRow("http elsewhere") << "http://updates.nestrel.example/notes.md" << false;
        QTest::newRow("http to lan address") << "http://192.168.1.10/notes.md" << false;
        QTest::newRow("file") << "file:///usr/bin/xterm" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://downloads.nestrel.example/a.tar.gz" << false;
        QTest::newRow("relative") << "/nestrel/notes.md" << false;
        QTest::newRow("empty") << "" << false;
    }

    void acceptedLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        QCOMPARE(AppUpdater::isAcceptedLink(QUrl(link)), accepted);
    }

    // One feed, notes at /notes.html: what the check answers and what it keeps.
    void feedAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("storedLink");
        QTest::addColumn<int>("notesHits");

        // A placeholder that feedAnswers replaces with the server's real notes URL, since the port
        // is known only there.
        const QString notes = "{notes}";
        const QString link = kDownloadLink;
        // storedLink is what downloadLink() holds afterwards; notesHits tells whether the notes
        // were fetched at all.
        QTest::newRow("newer") << feed("2.2.0", notes) << "found" << link << 1;
        QTest::newRow("newer with suffix") << feed("2.2.0-beta", notes) << "found" << link << 1;
        QTest::newRow("fourth segment") << feed("2.1.0.1", notes) << "found" << link << 1;
        QTest::newRow("same") << feed("2.1.0", notes) << "none"
                              << "" << 0;
        QTest::newRow("same with suffix") << feed("2.1.0-rc1", notes) << "none"
                                          << "" << 0;
        QTest::newRow("older") << feed("2.0.9", notes) << "failed"
                               << "" << 0;
        QTest::newRow("shorter counts lower") << feed("2.1", notes) << "failed"
                                              << "" << 0;
        QTest::newRow("version is a word") << feed("beta", notes) << "failed"
                                           << "" << 0;
        QTest::newRow("no version")
            << appcast("<enclosure url=\"" + link + "\"/>", notesLink(notes)) << "failed"
            << "" << 0;
        QTest::newRow("not xml") << QByteArray("<html><body>502 Bad Gateway") << "failed"
                                 << "" << 0;
        QTest::newRow("empty body") << QByteArray() << "failed"
                                    << "" << 0;
        QTest::newRow("no channel")
            << QByteArray("<rss><item><enclosure sparkle:version=\"2.2.0\" url=\"" + link.toUtf8()
                          + "\"/></item></rss>")
            << "failed"
            << "" << 0;
        QTest::newRow("no item") << QByteArray(
            "<rss><channel><enclosure sparkle:version=\"2.2.0\" url=\"" + link.toUtf8()
            + "\"/></channel></rss>")
                                 << "failed"
                                 << "" << 0;
        QTest::newRow("no enclosure") << appcast("", notesLink(notes)) << "failed"
                                      << "" << 0;
        QTest::newRow("no download link")
            << appcast("<enclosure sparkle:version=\"2.2.0\"/>", notesLink(notes)) << "failed"
            << "" << 0;
        // Once the enclosure is valid the download link is stored, even when the notes link is
        // then missing or blank.
        QTest::newRow("no notes link") << appcast(enclosure("2.2.0"), "") << "failed" << link << 0;
        QTest::newRow("empty notes link") << feed("2.2.0", " ") << "failed" << link << 0;

        // Links a feed may not hand out.
        QTest::newRow("download link file:")
            << appcast(enclosure("2.2.0", "file:///tmp/Nestrel.sh"), notesLink(notes)) << "failed"
            << "" << 0;
        QTest::newRow("download link javascript:")
            << appcast(enclosure("2.2.0", "javascript:alert(1)"), notesLink(notes)) << "failed"
            << "" << 0;
        QTest::newRow("download link plain http") << appcast(
            enclosure("2.2.0", "http://downloads.nestrel.example/Nestrel.tar.gz"), notesLink(notes))
                                                  << "failed"
                                                  << "" << 0;
        // Unlike a rejected download link, a rejected notes link leaves the download link stored;
        // only the notes are never requested.
        QTest::newRow("notes link file:")
            << feed("2.2.0", "file:///etc/passwd") << "failed" << link << 0;
        QTest::newRow("notes link javascript:")
            << feed("2.2.0", "javascript:alert(1)") << "failed" << link << 0;
        QTest::newRow("notes link plain http")
            << feed("2.2.0", "http://updates.nestrel.example/notes.html") << "failed" << link << 0;
    }

    void feedAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        QFETCH(QString, storedLink);
        QFETCH(int, notesHits);

        FeedServer server;
        // body is changed in place: each {notes} becomes this server's notes URL.
        server.answer("/updates.xml", body.replace("{notes}", server.url("/notes.html").toUtf8()));
        server.answer("/notes.html", kHtmlNotes);
        auto updater = makeUpdater({server.url("/updates.xml")});

        CheckRun run(*updater, &server);
        QVERIFY(!run.watchdogFired);
        QCOMPARE(run.signalCount(), 1);
        // One hook run and isUpdateChecked() true whatever the outcome, failed checks included.
        QCOMPARE(m_hookRuns, 1);
        QVERIFY(AppUpdater::isUpdateChecked());
        QCOMPARE(server.hits("/updates.xml"), 1);
        QCOMPARE(server.hits("/notes.html"), notesHits);
        QCOMPARE(updater->downloadLink(), storedLink);
        if (outcome == "found") {
            QCOMPARE(run.found, 1);
            QCOMPARE(run.html, QString::fromUtf8(kHtmlNotes));
            QCOMPARE(run.version, updater->versionText());
            QVERIFY(run.version.startsWith("2."));
        } else if (outcome == "none") {
            QCOMPARE(run.none, 1);
        } else {
            QCOMPARE(run.failed, 1);
            // A failed check leaves no notes behind.
            QVERIFY(updater->releaseNotesHtml().isEmpty());
        }
        // Only a link taken from the feed is ever opened.
        QCOMPARE(updater->downloadNewVersion(), !storedLink.isEmpty());
        QCOMPARE(m_catcher.opened.size(), storedLink.isEmpty() ? 0 : 1);
    }

    void sameVersionStopsAtPrimary()
    {
        FeedServer primary;
        FeedServer fallback;
        primary.answer("/updates.xml", feed("2.1.0", primary.url("/notes.md")));
        fallback.answer("/updates.xml", feed("2.2.0", fallback.url("/notes.md")));
        auto updater = makeUpdater({primary.url("/updates.xml"), fallback.url("/updates.xml")});

        CheckRun run(*updater);
        QCOMPARE(run.none, 1);
        QCOMPARE(run.signalCount(), 1);
        // An equal version is a final answer: the fallback feed is never asked, though it offers
        // 2.2.0.
        QCOMPARE(fallback.totalHits(), 0);
    }

    void fallbackAnswersWhenPrimaryFails_data()
    {
        QTest::addColumn<int>("primaryKind");
        QTest::addColumn<QString>("notesPath");
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<bool>("markdown");

        // primaryKind is -1 for a refused port, 500 for an HTTP error, 209 for a feed with the
        // older 2.0.9, and otherwise a FeedServer::Kind value.
        QTest::newRow("refused, markdown notes") << -1 << "/notes.md" << kMarkdownNotes << true;
        // The feed's link keeps the upper-case .MD and the trailing blank, while the server
        // answers the trimmed path. The notes must still be fetched and read as markdown.
        QTest::newRow("server error, .MD and a blank")
            << 500 << "/NOTES.MD " << kMarkdownNotes << true;
        QTest::newRow("older version, html notes") << 209 << "/notes.html" << kHtmlNotes << false;
        QTest::newRow("stalled, html notes")
            << int(FeedServer::Stall) << "/notes.html" << kHtmlNotes << false;
    }

    void fallbackAnswersWhenPrimaryFails()
    {
        QFETCH(int, primaryKind);
        QFETCH(QString, notesPath);
        QFETCH(QByteArray, notes);
        QFETCH(bool, markdown);

        FeedServer primary;
        FeedServer fallback;
        QString primaryUrl = primary.url("/updates.xml");
        if (primaryKind == -1)
            primaryUrl = refusedUrl();
        else if (primaryKind == 500)
            primary.answer("/updates.xml", "oops", 500);
        else if (primaryKind == 209)
            primary.answer("/updates.xml", feed("2.0.9", primary.url("/notes.html")));
        else
            primary.set("/updates.xml", FeedServer::Kind(primaryKind));
        fallback.answer("/updates.xml", feed("2.2.0", fallback.url(notesPath)));
        fallback.answer(notesPath.trimmed(), notes);
        auto updater = makeUpdater({primaryUrl, fallback.url("/updates.xml")});

        // The watchdog drops only the primary's connections; the fallback answers normally.
        CheckRun run(*updater, &primary);
        QVERIFY(!run.watchdogFired);
        QCOMPARE(run.found, 1);
        QCOMPARE(run.signalCount(), 1);
        QCOMPARE(run.version, QString("2.2.0"));
        QCOMPARE(updater->downloadLink(), QString(kDownloadLink));
        if (markdown) {
            // Markdown notes are expected to come out as HTML, with list items rendered and no
            // '**' or '#' markup left.
            QVERIFY2(run.html.contains("<li"), qPrintable(run.html));
            QVERIFY(run.html.contains("Faster"));
            QVERIFY(run.html.contains("Tag colours"));
            QVERIFY(!run.html.contains("**"));
            QVERIFY(!run.html.contains("# Nestrel"));
        } else {
            // HTML notes pass through unchanged.
            QCOMPARE(run.html, QString::fromUtf8(notes));
        }
        QCOMPARE(updater->releaseNotesHtml(), run.html);
    }

    void everyFeedFailing_data()
    {
        QTest::addColumn<int>("primaryKind");
        QTest::addColumn<int>("fallbackKind");
        // 500 means an HTTP error; other values are FeedServer::Kind.
        QTest::newRow("error and dropped") << 500 << int(FeedServer::Drop);
        QTest::newRow("both stalled") << int(FeedServer::Stall) << int(FeedServer::Stall);
        QTest::newRow("both trickling") << int(FeedServer::Trickle) << int(FeedServer::Trickle);
    }

    // A stalled server must end as a failed check, not block every later one.
    void everyFeedFailing()
    {
        QFETCH(int, primaryKind);
        QFETCH(int, fallbackKind);

        FeedServer server;
        const auto serve = [&server](const QString& path, int kind) {
            if (kind == 500)
                server.answer(path, "oops", 500);
            else
                server.set(path, FeedServer::Kind(kind));
        };
        serve("/a.xml", primaryKind);
        serve("/b.xml", fallbackKind);
        auto updater = makeUpdater({server.url("/a.xml"), server.url("/b.xml")});

        CheckRun run(*updater, &server);
        QVERIFY(!run.watchdogFired);
        QCOMPARE(run.failed, 1);
        QCOMPARE(run.signalCount(), 1);
        QCOMPARE(server.hits("/a.xml"), 1);
        // Qt repeats a request once when the connection drops before any answer.
        QVERIFY(server.hits("/b.xml") >= 1);
        QVERIFY(!updater->isChecking());

        // Not stuck: the next check goes ahead.
        CheckRun again(*updater, &server);
        QCOMPARE(again.failed, 1);
        // Only /a.xml is counted exactly, since /b.xml may be hit twice after a drop.
        QCOMPARE(server.hits("/a.xml"), 2);
    }

    void notesThatFail_data()
    {
        QTest::addColumn<int>("notesKind");
        QTest::addColumn<QString>("notesPath");
        QTest::newRow("404, markdown") << 404 << "/notes.md";
        QTest::newRow("404, html") << 404 << "/notes.html";
        QTest::newRow("stalled") << int(FeedServer::Stall) << "/notes.md";
        QTest::newRow("never complete") << int(FeedServer::Trickle) << "/notes.md";
        // An empty 200 body counts as failed notes too.
        QTest::newRow("empty") << 200 << "/notes.md";
    }

    void notesThatFail()
    {
        QFETCH(int, notesKind);
        QFETCH(QString, notesPath);

        FeedServer server;
        server.answer("/updates.xml", feed("2.2.0", server.url(notesPath)));
        if (notesKind == 404)
            server.answer(notesPath, "gone", 404);
        else if (notesKind == 200)
            server.answer(notesPath, "");
        else
            server.set(notesPath, FeedServer::Kind(notesKind));
        auto updater = makeUpdater({server.url("/updates.xml")});

        CheckRun run(*updater, &server);
        QVERIFY(!run.watchdogFired);
        QCOMPARE(run.failed, 1);
        QCOMPARE(run.signalCount(), 1);
        // The notes are requested exactly once in each case listed.
        QCOMPARE(server.hits(notesPath), 1);
        // What was stored before the notes failed stays.
        QCOMPARE(updater->downloadLink(), QString(kDownloadLink));
        QCOMPARE(updater->versionText(), QString("2.2.0"));
        QVERIFY(updater->releaseNotesHtml().isEmpty());
    }

    void secondCheckWhileRunningIsRefused()
    {
        FeedServer server;
        server.set("/updates.xml", FeedServer::Stall);
        auto updater = makeUpdater({server.url("/updates.xml")});

        // Comes in while the first check waits for the stalled server.
        bool wasChecking = false;
        // Fires a quarter of the way into the timeout, while the stalled feed still holds the
        // first check.
        QTimer::singleShot(kShortTimeoutMs / 4, updater.get(), [&] {
            wasChecking = updater->isChecking();
            updater->checkSilently();
        });
        // The refused second call logs this debug message, which is expected here.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("duplicate requests for updates checking"));
        CheckRun run(*updater, &server);
        QVERIFY(!run.watchdogFired);
        QVERIFY(wasChecking);
        QCOMPARE(run.failed, 1);
        QCOMPARE(run.signalCount(), 1);
        // The refused call neither runs the hook nor sends a request.
        QCOMPARE(m_hookRuns, 1);
        QCOMPARE(server.hits("/updates.xml"), 1);
    }

    // The check only sends its request: it returns at once, and a window closed meanwhile
    // cancels it without a signal; the next check starts afresh and gets the answer.
    void abortedCheckSaysNothingAndTheNextOneAnswers_data()
    {
        QTest::addColumn<QString>("stalledPath");
        QTest::newRow("waiting for the feed") << "/updates.xml";
        QTest::newRow("waiting for the notes") << "/notes.html";
    }
    void abortedCheckSaysNothingAndTheNextOneAnswers()
    {
        QFETCH(QString, stalledPath);
        FeedServer server;
        server.answer("/updates.xml", feed("2.2.0", server.url("/notes.html")));
        server.set(stalledPath, FeedServer::Stall);
        auto updater = makeUpdater({server.url("/updates.xml")});
        // Only the abort can end this check early.
        updater->setTransferTimeout(kWatchdogMs);
        QSignalSpy failed(updater.get(), &AppUpdater::sigCheckFailed);
        QSignalSpy none(updater.get(), &AppUpdater::sigNoUpdates);
        QSignalSpy found(updater.get(), &AppUpdater::sigFoundUpdates);

        // Returns at once with the request under way.
        updater->checkSilently();
        QVERIFY(updater->isChecking());
        // Waits until the stalled path has really been requested, so the abort hits a transfer in
        // flight.
        QTRY_COMPARE(server.hits(stalledPath), 1);
        updater->abortCheck();
        QVERIFY(!updater->isChecking());

        // The answers are set again so the stalled path now responds; the new check requests it a
        // second time.
        server.answer("/updates.xml", feed("2.2.0", server.url("/notes.html")));
        server.answer("/notes.html", kHtmlNotes);
        CheckRun run(*updater, &server);
        QVERIFY(!run.watchdogFired);
        QCOMPARE(run.found, 1);
        QCOMPARE(run.html, QString::fromUtf8(kHtmlNotes));
        // The spies were connected before the abort and see exactly one signal, so the abort
        // itself emitted none.
        QCOMPARE(failed.count() + none.count() + found.count(), 1);
        QCOMPARE(server.hits(stalledPath), 2);
        // Both checks ran the hook, the aborted one included.
        QCOMPARE(m_hookRuns, 2);
    }

    void foundUpdateIsKeptForTheProcess()
    {
        FeedServer server;
        server.answer("/updates.xml", feed("2.2.0", server.url("/notes.md")));
        server.answer("/notes.md", kMarkdownNotes);
        auto updater = makeUpdater({server.url("/updates.xml")});

        CheckRun first(*updater);
        QCOMPARE(first.found, 1);
        // Feed plus notes.
        QCOMPARE(server.totalHits(), 2);

        // The second check sends no request and emits the kept result again, with the same version
        // and notes.
        CheckRun second(*updater);
        QCOMPARE(second.found, 1);
        QCOMPARE(second.signalCount(), 1);
        QCOMPARE(second.version, first.version);
        QCOMPARE(second.html, first.html);
        QCOMPARE(m_hookRuns, 2);
        QCOMPARE(server.totalHits(), 2);
    }

    void downloadOpensTheBrowser()
    {
        FeedServer server;
        server.answer("/updates.xml", feed("2.2.0", server.url("/notes.html")));
        server.answer("/notes.html", kHtmlNotes);
        auto updater = makeUpdater({server.url("/updates.xml")});

        // Nothing found yet: no address, nothing opened.
        QVERIFY(!updater->downloadNewVersion());
        QVERIFY(m_catcher.opened.isEmpty());

        CheckRun run(*updater);
        QCOMPARE(run.found, 1);
        QVERIFY(updater->downloadNewVersion());
        QCOMPARE(m_catcher.opened, QList<QUrl> {QUrl(kDownloadLink)});

        // Portable copies are replaced by hand: the releases page, not the package.
        TestEnv env;
        const QString program = env.root() + "/prog";
        QVERIFY(writeFile(program + "/portable.cfg", ""));
        // The update found earlier is still held; only the program folder changes before the next
        // download call.
        appfolders_testing::setProgramFolder(program);
        QVERIFY(isPortable());
        QVERIFY(updater->downloadNewVersion());
        QCOMPARE(m_catcher.opened.size(), 2);
        const QUrl page = m_catcher.opened.last();
        QCOMPARE(page.scheme(), QString("https"));
        QVERIFY(page != QUrl(kDownloadLink));
    }
};

QTEST_MAIN(TestAppUpdater)
#include "tst_appupdater.moc"
