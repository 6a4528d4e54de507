/*
 * Checks two desktop services over the session bus: the dark color-scheme choice, read from a fake
 * portal Settings service and a fake gsettings script, and showItemsInFileManager, run against a
 * fake file manager. FakePortal serves the portal reads and is registered through BusFake.
 * UrlCatcher stands in for the desktop's opener. showItems drives one file manager call while a 10
 * ms timer counts event loop turns. Each test keeps its fakes in a unique_ptr or scoped object for
 * its own duration.
 */
#include "common/platform/colorscheme.h"
#include "common/platform/filemanager.h"

#include "busfakes.h"
#include "testenv.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// Scheme answers with the number as a plain variant, NestedScheme wraps it in a second variant,
// and NotFound answers every read with the portal's not-found error.
enum class PortalAnswer { Scheme, NestedScheme, NotFound };

// QDBusContext is inherited so the Read slot can send an error reply to the call it is serving.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    FakePortal(PortalAnswer answer, uint scheme)
        : m_answer(answer)
        , m_scheme(scheme)
    { }

public Q_SLOTS:
    // Only the appearance group's color-scheme key gets a value; any other group or key, and every
    // read in NotFound mode, gets the error reply instead.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (m_answer == PortalAnswer::NotFound || group != "org.freedesktop.appearance"
            || key != "color-scheme") {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        // The nested form checks that the reader unwraps a variant inside a variant, as
        // darkModeSources code 3 and portalAnswerAsRead use it.
        if (m_answer == PortalAnswer::NestedScheme)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
        return QDBusVariant(m_scheme);
    }

private:
    PortalAnswer m_answer;
    uint m_scheme;
};

// Registers the portal's service name and object path with a factory that builds the FakePortal,
// and returns null when startAndWait fails, so callers check the result with QVERIFY.
std::unique_ptr<BusFake> startPortal(PortalAnswer answer, uint scheme)
{
    auto fake
        = std::make_unique<BusFake>(QStringLiteral("org.freedesktop.portal.Desktop"),
                                    QStringLiteral("/org/freedesktop/portal/desktop"),
                                    [answer, scheme] { return new FakePortal(answer, scheme); });
    return fake->startAndWait() ? std::move(fake) : nullptr;
}

} // namespace

// Catches what QDesktopServices would hand to the desktop's opener, while it lives.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Routes file URLs to the open slot for the catcher's lifetime, and the destructor unsets the
    // handler so later tests reach no dead object.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// One showItemsInFileManager call, followed until it reports.
struct ShowItemsRun
{
    bool returnedFirst = false; // the call returned before it reported
    bool answeredAtReturn = false; // the file manager had answered when the call returned
    int ticks = 0; // turns of a 10 ms timer from the call to its report
    std::optional<bool> shown; // the report, once it came
};

// returned is set only after the call comes back, so a report delivered inside the call records
// returnedFirst as false. ticks grows only while the event loop turns, so a call that blocked
// until the answer would see few ticks. answeredAtReturn reads the fake's first call right after
// return. waitUntil allows up to 10 s for the report; without one, shown stays empty and the
// tests' comparisons fail.
ShowItemsRun showItems(const QList<QUrl>& urls)
{
    ShowItemsRun run;
    // The caller lives through the whole wait, so the report reaches it, unlike in
    // goneCallerHearsNothing.
    QObject caller;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    bool returned = false;
    platform::showItemsInFileManager(urls, &caller, [&](bool shown) {
        run.returnedFirst = returned;
        run.ticks = ticks;
        run.shown = shown;
    });
    returned = true;
    const QList<ShowItemsCall> calls = FakeFileManager::calls();
    run.answeredAtReturn = !calls.isEmpty() && calls.constFirst().answered;
    waitUntil([&run] { return run.shown.has_value(); }, 10000);
    return run;
}

class TestDesktopBus : public QObject
{
    Q_OBJECT

private:
    // Points PATH at a folder holding a fake gsettings (or none) for one test.
    class FakeGsettings
    {
    public:
        // With a null output no script is written, so PATH names an empty folder and no gsettings
        // can be found at all. Otherwise the script echoes output and exits with exitCode, but
        // only for the exact "get org.gnome.desktop.interface color-scheme" arguments; any other
        // arguments exit 2. PATH is replaced rather than extended, so a real gsettings cannot
        // answer instead. The destructor restores the saved PATH.
        FakeGsettings(const QString& output, int exitCode)
            : m_path(qgetenv("PATH"))
        {
            if (!output.isNull()) {
                const QString script = m_dir.path() + "/gsettings";
                const QByteArray text = "#!/bin/sh\n"
                                        "[ \"$*\" = \"get org.gnome.desktop.interface "
                                        "color-scheme\" ] || exit 2\n"
                                        "echo \""
                    + output.toUtf8() + "\"\nexit " + QByteArray::number(exitCode) + "\n";
                writeFile(script, text);
                // Owner read and execute are both needed for the shell to run the script through
                // PATH.
                QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner);
            }
            qputenv("PATH", QFile::encodeName(m_dir.path()));
        }
        ~FakeGsettings() { qputenv("PATH", m_path); }

    private:
        QTemporaryDir m_dir;
        QByteArray m_path;
    };

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
    }

    // The portal's explicit answer decides; without one GNOME's key does; else light.
    void darkModeSources_data()
    {
        QTest::addColumn<int>("portal"); // -1 none, 0..2 scheme, 3 nested 1, 4 NotFound error
        QTest::addColumn<QString>("gsettings"); // null: no gsettings at all
        QTest::addColumn<int>("gsettingsExit");
        QTest::addColumn<bool>("dark");
        QTest::newRow("nothing") << -1 << QString() << 0 << false;
        QTest::newRow("no portal, gnome dark") << -1 << "'prefer-dark'" << 0 << true;
        QTest::newRow("no portal, gnome default") << -1 << "'default'" << 0 << false;
        QTest::newRow("no portal, gnome light") << -1 << "'prefer-light'" << 0 << false;
        QTest::newRow("no portal, gsettings fails") << -1 << "'prefer-dark'" << 1 << false;
        QTest::newRow("portal dark") << 1 << "'default'" << 0 << true;
        QTest::newRow("portal dark, no gsettings") << 1 << QString() << 0 << true;
        QTest::newRow("portal dark, nested variant") << 3 << "'default'" << 0 << true;
        QTest::newRow("portal no preference, gnome dark") << 0 << "'prefer-dark'" << 0 << true;
        QTest::newRow("portal no preference, gnome default") << 0 << "'default'" << 0 << false;
        QTest::newRow("portal light outranks gnome") << 2 << "'prefer-dark'" << 0 << false;
        QTest::newRow("portal without the key, gnome dark") << 4 << "'prefer-dark'" << 0 << true;
    }
    // Code 3 becomes NestedScheme carrying 1 and code 4 becomes NotFound, while 0 to 2 pass as the
    // scheme number. For example, "portal light outranks gnome" serves 2 while gsettings says
    // prefer-dark, and expects light. Both fakes stay alive across the prefersDarkColorScheme
    // call.
    void darkModeSources()
    {
        QFETCH(int, portal);
        QFETCH(QString, gsettings);
        QFETCH(int, gsettingsExit);
        QFETCH(bool, dark);

        std::unique_ptr<BusFake> fake;
        if (portal >= 0) {
            const PortalAnswer answer = portal == 3 ? PortalAnswer::NestedScheme
                : portal == 4                       ? PortalAnswer::NotFound
                                                    : PortalAnswer::Scheme;
            fake = startPortal(answer, portal == 3 ? 1u : uint(portal));
            QVERIFY(fake);
        }
        FakeGsettings fakeGsettings(gsettings, gsettingsExit);
        QCOMPARE(platform::prefersDarkColorScheme(), dark);
    }

    void portalAnswerAsRead()
    {
        // With no portal on the bus the read gives -1 within its 1000 bound. With a nested answer
        // of 2, the inner value comes back.
        QCOMPARE(platform::portalColorScheme(1000), -1);
        auto fake = startPortal(PortalAnswer::NestedScheme, 2);
        QVERIFY(fake);
        QCOMPARE(platform::portalColorScheme(1000), 2);
    }

    void showItemsSelectsTheFiles()
    {
        TestEnv env;
        // The space, the '#' and a literal "%20" in these names check that URIs are sent fully
        // encoded: "a #1.txt" becomes "a%20%231.txt".
        const QString a = env.root() + "/dir one/a #1.txt";
        const QString b = env.root() + "/other/b%20.png";
        QVERIFY(writeFile(a, "a"));
        QVERIFY(writeFile(b, "b"));
        auto fake = startFileManager();
        QVERIFY(fake);

        const ShowItemsRun run = showItems({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        QVERIFY(run.returnedFirst);
        QCOMPARE(run.shown, std::optional<bool>(true));
        const QList<ShowItemsCall> calls = FakeFileManager::calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().uris,
                 QStringList({QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded),
                              QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded)}));
        QVERIFY(calls.first().uris.first().startsWith("file:///"));
        QVERIFY(calls.first().uris.first().contains("a%20%231.txt"));
        // The startup id is sent as an empty string.
        QCOMPARE(calls.first().startupId, QString(""));
    }

    void showItemsRefusals_data()
    {
        QTest::addColumn<bool>("withMissing");
        QTest::addColumn<bool>("withWebUrl");
        QTest::addColumn<bool>("empty");
        // Whether the files are there is looked up by the caller, off the GUI thread.
        QTest::newRow("not a local file") << false << true << false;
        QTest::newRow("empty list") << false << false << true;
    }
    // A web URL in the list and an empty list each report false. The fake file manager gets no
    // call and the catcher opens no folder.
    void showItemsRefusals()
    {
        QFETCH(bool, withMissing);
        QFETCH(bool, withWebUrl);
        QFETCH(bool, empty);
        TestEnv env;
        const QString present = env.root() + "/present.txt";
        QVERIFY(writeFile(present, "x"));
        QList<QUrl> urls;
        if (!empty)
            urls << QUrl::fromLocalFile(present);
        if (withMissing)
            urls << QUrl::fromLocalFile(env.root() + "/missing.txt");
        if (withWebUrl)
            urls << QUrl("https://example.org/present.txt");

        auto fake = startFileManager();
        QVERIFY(fake);
        UrlCatcher catcher;
        const ShowItemsRun run = showItems(urls);
        QVERIFY(run.returnedFirst);
        QCOMPARE(run.shown, std::optional<bool>(false));
        QVERIFY(FakeFileManager::calls().isEmpty());
        QVERIFY(catcher.opened.isEmpty());
    }

    // A file manager that takes its time, or never answers, holds nothing up: the call returns
    // before the answer and the event loop keeps turning; a late refusal and no answer within
    // the bound are failures (no folder opened instead), a late answer is a success.
    void slowFileManagerHoldsNothing_data()
    {
        QTest::addColumn<FileManagerAnswer>("answer");
        QTest::addColumn<bool>("shown");
        QTest::newRow("refuses at once") << FileManagerAnswer::Refuses << false;
        QTest::newRow("shows late") << FileManagerAnswer::ShowsLate << true;
        QTest::newRow("refuses late") << FileManagerAnswer::RefusesLate << false;
        QTest::newRow("never answers") << FileManagerAnswer::Silent << false;
    }
    void slowFileManagerHoldsNothing()
    {
        QFETCH(FileManagerAnswer, answer);
        QFETCH(bool, shown);
        TestEnv env;
        QVERIFY(writeFile(env.root() + "/a.txt", "a"));
        auto fake = startFileManager(answer);
        QVERIFY(fake);
        UrlCatcher catcher;

        const ShowItemsRun run = showItems({QUrl::fromLocalFile(env.root() + "/a.txt")});
        QVERIFY(run.returnedFirst);
        QCOMPARE(run.shown, std::optional<bool>(shown));
        QCOMPARE(FakeFileManager::calls().size(), 1);
        QVERIFY(catcher.opened.isEmpty());
        // An immediate refusal has no wait to measure, so the timing checks apply only to the late
        // and silent answers.
        if (answer == FileManagerAnswer::Refuses)
            return;
        // The answer took 1.5 s or more: a 10 ms timer fired all along (with the caller held,
        // it would fire once at most).
        QVERIFY2(run.ticks >= 10, qPrintable(QString::number(run.ticks)));
        QVERIFY(!run.answeredAtReturn);
    }

    // No file manager on the bus: the first file's folder is opened instead.
    void withoutFileManagerOpensTheFolder()
    {
        // With no file manager on the bus, the folder opened is the parent of the first URL only,
        // "first dir", and the run still reports true.
        TestEnv env;
        const QString a = env.root() + "/first dir/a.txt";
        const QString b = env.root() + "/second/b.txt";
        QVERIFY(writeFile(a, "a"));
        QVERIFY(writeFile(b, "b"));
        UrlCatcher catcher;
        const ShowItemsRun run = showItems({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        QVERIFY(run.returnedFirst);
        QCOMPARE(run.shown, std::optional<bool>(true));
        QCOMPARE(catcher.opened, QList<QUrl>({QUrl::fromLocalFile(env.root() + "/first dir")}));
    }

    // The caller is gone before the answer: nothing is reported to it.
    void goneCallerHearsNothing()
    {
        // The caller is destroyed in the inner scope right after the call. The test first waits
        // until the fake records its late answer, then waits 200 ms more so a late delivery would
        // have time to set reported.
        TestEnv env;
        QVERIFY(writeFile(env.root() + "/a.txt", "a"));
        auto fake = startFileManager(FileManagerAnswer::ShowsLate);
        QVERIFY(fake);
        bool reported = false;
        {
            QObject caller;
            platform::showItemsInFileManager({QUrl::fromLocalFile(env.root() + "/a.txt")}, &caller,
                                             [&](bool) { reported = true; });
        }
        QVERIFY(waitUntil([] {
            const QList<ShowItemsCall> calls = FakeFileManager::calls();
            return !calls.isEmpty() && calls.first().answered;
        }));
        QTest::qWait(200);
        QVERIFY(!reported);
    }
};

QTEST_MAIN(TestDesktopBus)
#include "tst_desktopbus.moc"
