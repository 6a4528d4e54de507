// The real Nestrel against clipboard programs that misbehave as real ones do: an owner that hangs
// (the window still answers the hotkey at once, the owner is asked once, a later copy is stored),
// owners that offer data and never send it (nothing stored), pastes into the search field while
// the owner hangs (the window never waits), and paste targets that read the clipboard late or
// never, also while another program reads every new clipboard (the target gets the chosen item,
// and the previous one comes back afterwards). No clipboard content ever reaches the log.
#include "mainwindowsession.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {

// What a fault looks like: a window held up by an owner that does not answer waits out the
// reader's 5 s. The bound lies well above a loaded machine's answer and well below that wait;
// how fast the window answers is measured by the benchmarks.
constexpr int kAnswerMs = 3000;
// The history search field's row, from the top of the window.
constexpr int kSearchFieldTop = 40;

// One of the test programs, reporting lines on stdout.
class Peer
{
public:
    ~Peer()
    {
        m_proc.kill();
        m_proc.waitForFinished(3000);
    }

    bool start(const QString& program, const QStringList& args, const QByteArray& readyLine)
    {
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_proc.readAllStandardOutput(); });
        m_proc.start(binPath(program), args);
        return m_proc.waitForStarted(5000) && waitForLine(readyLine);
    }

    bool waitForLine(const QByteArray& prefix, int timeoutMs = 10000)
    {
        return waitUntil([&] { return !lines(prefix).isEmpty(); }, timeoutMs);
    }

    QList<QByteArray> lines(const QByteArray& prefix) const
    {
        QList<QByteArray> found;
        for (const QByteArray& line : m_out.split('\n')) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }

    QByteArray output() const { return m_out; }

private:
    QProcess m_proc;
    QByteArray m_out;
};

QStringList ownerOffer()
{
    return {"text/html",         "<b>quokka</b> sent", "UTF8_STRING",
            "quokka never sent", "image/png",          "quokka not a picture either"};
}

// Whether the log holds none of the texts (nor any part of the owner's offer above).
bool logHoldsNoContent(MainWindowSession& s, const QStringList& texts)
{
    const QString log = s.run().log();
    for (const QString& text : texts + QStringList {"quokka"}) {
        if (log.contains(text)) {
            qWarning().noquote() << "the log holds" << text;
            return false;
        }
    }
    return true;
}

} // namespace

class TestClipboardPeers : public QObject
{
    Q_OBJECT

private:
    // Shows the window with the hotkey and hides it with the hotkey again; the slower answer in
    // ms, or -1 when the window did not answer in time.
    static qint64 showAndHide(MainWindowSession& s)
    {
        const int focused = s.focusCount();
        QElapsedTimer answer;
        answer.start();
        MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
        if (!s.waitVisible(true, kAnswerMs)) {
            qWarning("not shown");
            return -1;
        }
        const qint64 shown = answer.elapsed();
        if (!s.waitActive(kAnswerMs)) {
            qWarning("not active");
            return -1;
        }
        // The window manager's answer reaches the program later: only then does the hotkey hide
        // the window it finds active.
        if (!s.waitFocus(focused)) {
            qWarning("no focus");
            qWarning().noquote() << s.run().log().right(3000);
            return -1;
        }
        answer.restart();
        MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
        if (!s.waitVisible(false, kAnswerMs)) {
            qWarning("not hidden");
            qWarning().noquote() << s.run().log().right(3000);
            return -1;
        }
        return qMax(shown, answer.elapsed());
    }

    // The history's search field on screen, from the window's place: the field row is the top
    // of the window, below the title bar.
    static QRect searchField(MainWindowSession& s)
    {
        const QRect window = s.geometry();
        return {window.x() + 20, window.y() + kSearchFieldTop, 120, 20};
    }

private Q_SLOTS:
    void hungOwnerNeverHoldsUpTheWindow()
    {
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        Peer owner;
        QVERIFY(
            owner.start("nestrel_x11clipowner", QStringList {"--silent"} + ownerOffer(), "owned"));
        QVERIFY(s.waitLog("clipboard data changed"));

        QElapsedTimer total;
        total.start();
        int rounds = 0;
        qint64 slowest = 0;
        while (total.elapsed() < 20000) {
            const qint64 answer = showAndHide(s);
            QVERIFY2(answer >= 0, qPrintable(QString("round %1").arg(rounds + 1)));
            slowest = qMax(slowest, answer);
            ++rounds;
        }
        qInfo("%d rounds of show and hide, slowest answer %lld ms", rounds, slowest);

        // The owner was asked once; having not answered, it is not asked again while it holds
        // the clipboard, and nothing was stored for it. The log says why.
        QVERIFY(s.waitLog("clipboard not read, nothing stored: timed out after"));
        QVERIFY(s.waitLog("for TARGETS: the owner neither answered nor worked for 5000 ms"));
        QCOMPARE(owner.lines("request ").size(), 1);
        QVERIFY(s.historyTexts().isEmpty());

        // A normal copy afterwards is stored.
        QVERIFY(s.copyText("copied after the hung owner"));
        QVERIFY(s.quitBySignal());
        QVERIFY(logHoldsNoContent(s, {"copied after the hung owner"}));
    }

    void offeredDataThatNeverComesStoresNothing_data()
    {
        QTest::addColumn<QString>("behaviour");
        // Why the log says nothing was stored.
        QTest::addColumn<QString>("why");
        const QString idle = "for image/png: the owner neither answered nor worked for 5000 ms";
        QTest::newRow("answers TARGETS only") << "--targets-only" << idle;
        QTest::newRow("refuses every type") << "--refuse"
                                            << "the owner sent none of the data it offered";
        QTest::newRow("stalls in INCR") << "--incr-stall" << idle;
    }

    void offeredDataThatNeverComesStoresNothing()
    {
        QFETCH(QString, behaviour);
        QFETCH(QString, why);
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        Peer owner;
        QVERIFY(
            owner.start("nestrel_x11clipowner", QStringList {behaviour} + ownerOffer(), "owned"));
        QVERIFY(s.waitLog("clipboard data changed"));
        QVERIFY(showAndHide(s) >= 0);
        QVERIFY(s.waitLog("clipboard not read, nothing stored: ", 15000));
        QVERIFY(s.waitLog(why));
        QVERIFY2(s.historyTexts().isEmpty(), qPrintable(s.historyTexts().join('|')));
        QCOMPARE(itemDbRows(env), 0);
        QVERIFY(showAndHide(s) >= 0);
        QVERIFY(s.copyText("copied after the owner"));
        QCOMPARE(itemDbRows(env), 1);
        QVERIFY(s.quitBySignal());
        QVERIFY(logHoldsNoContent(s, {"copied after the owner"}));
    }

    // The search field focused, a paste: another program's text goes in through the bounded
    // reader; an owner that hangs never holds up the window (the hotkey hides it at once), and
    // having not answered, it is not asked again by the next paste.
    void pasteIntoSearchFieldNeverWaits_data()
    {
        QTest::addColumn<QStringList>("owner");
        QTest::addColumn<QString>("paste");
        // The text that goes in, or none.
        QTest::addColumn<QString>("pasted");
        const QStringList text {"UTF8_STRING", "walrus pasted"};
        QTest::newRow("Ctrl+V, owner answers") << text << "ctrl+v"
                                               << "walrus pasted";
        QTest::newRow("middle-click, PRIMARY owner answers")
            << (QStringList {"--primary"} + text) << "middle"
            << "walrus pasted";
        QTest::newRow("Ctrl+V, owner hangs")
            << (QStringList {"--silent"} + ownerOffer()) << "ctrl+v" << QString();
        QTest::newRow("Shift+Insert, owner hangs")
            << (QStringList {"--silent"} + ownerOffer()) << "shift+Insert" << QString();
        QTest::newRow("Ctrl+V, owner answers TARGETS only")
            << (QStringList {"--targets-only"} + ownerOffer()) << "ctrl+v" << QString();
        QTest::newRow("middle-click, PRIMARY owner hangs")
            << (QStringList {"--primary", "--silent"} + ownerOffer()) << "middle" << QString();
    }

    void pasteIntoSearchFieldNeverWaits()
    {
        QFETCH(QStringList, owner);
        QFETCH(QString, paste);
        QFETCH(QString, pasted);
        const bool primary = owner.contains("--primary");
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        Peer peer;
        QVERIFY(peer.start("nestrel_x11clipowner", owner, "owned"));
        if (!primary)
            QVERIFY(s.waitLog("clipboard data changed"));

        QVERIFY(s.showByHotkey());
        s.key("ctrl+f");
        auto pasteOnce = [&] {
            if (paste != "middle") {
                MainWindowSession::tool("xdotool", {"key", paste});
                return;
            }
            const QRect field = searchField(s);
            MainWindowSession::tool("xdotool",
                                    {"mousemove", QString::number(field.center().x()),
                                     QString::number(field.center().y()), "click", "2"});
        };
        pasteOnce();
        // An owner that answers: its text is in the field before the hotkey.
        if (!pasted.isEmpty())
            QVERIFY(s.waitLog("[paste] pasted " + QString::number(pasted.size()) + " characters"));

        QElapsedTimer answer;
        answer.start();
        MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
        QVERIFY(s.waitVisible(false, kAnswerMs * 5));
        qInfo("hidden %lld ms after the hotkey", answer.elapsed());
        // The hotkey hides the window as if nothing waited for the paste.
        QVERIFY2(answer.elapsed() < kAnswerMs, qPrintable(s.run().log().right(2000)));

        if (pasted.isEmpty()) {
            // Nothing went in; the next paste does not ask the owner again.
            QVERIFY(s.waitLog("[paste] nothing pasted", 20000));
            const int asked = peer.lines("request ").size();
            QVERIFY(s.showByHotkey());
            s.key("ctrl+f");
            pasteOnce();
            QVERIFY(waitUntil([&] { return s.logCount("[paste] nothing pasted") == 2; }, 3000));
            QCOMPARE(peer.lines("request ").size(), asked);
        }
        QVERIFY(s.quitBySignal());
        // What the field held when the window hid went to the search history.
        const QString searches = s.config("stack/search_history").toString();
        QVERIFY2(pasted.isEmpty() ? !searches.contains("walrus") && !searches.contains("quokka")
                                  : searches.contains(pasted),
                 qPrintable(searches));
        QVERIFY(logHoldsNoContent(s, {"walrus"}));
    }

    void lateTargetGetsTheChosenItem_data()
    {
        // When the target reads (-1: never), and when a program that reads every new clipboard
        // does (-1: no such program).
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("readerMs");
        QTest::newRow("reads 400 ms after Ctrl+V") << 400 << -1;
        QTest::newRow("reads 1000 ms after Ctrl+V") << 1000 << -1;
        QTest::newRow("reads 400 ms after Ctrl+V, another reader") << 400 << 300;
        QTest::newRow("reads 1000 ms after Ctrl+V, another reader") << 1000 << 300;
        QTest::newRow("never reads") << -1 << -1;
        QTest::newRow("never reads, another reader") << -1 << 300;
    }

    void lateTargetGetsTheChosenItem()
    {
        QFETCH(int, delayMs);
        QFETCH(int, readerMs);
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        const QStringList texts {"otter-one", "otter-two", "otter-three"};
        for (const QString& text : texts)
            QVERIFY(s.copyText(text));
        Peer reader;
        if (readerMs >= 0)
            QVERIFY(reader.start("nestrel_x11clipreader", {QString::number(readerMs)}, "watching"));

        Peer target;
        QVERIFY(target.start("nestrel_x11latetarget", {QString::number(delayMs)}, "window:"));
        const QString window = QString::fromLatin1(target.lines("window:").value(0).mid(7));
        MainWindowSession::tool("xdotool", {"windowactivate", "--sync", window});
        QVERIFY(target.waitForLine("active"));

        // The second row, pasted with Enter; the window hides and the target reads late.
        QVERIFY(s.showByHotkey());
        s.key("Down");
        s.key("Return");
        QVERIFY(target.waitForLine("ctrl+v", 8000));
        if (delayMs >= 0) {
            QVERIFY2(target.waitForLine("text:", 8000), target.output().constData());
            QCOMPARE(target.lines("text:"), QList<QByteArray> {"text:otter-two"});
        }

        // Then the previous newest item is back on the clipboard, and the history is as it was.
        QVERIFY(s.waitLog("restore item done"));
        QCOMPARE(s.clipboardText(), QString("otter-three"));
        QCOMPARE(s.historyTexts(), QStringList({"otter-three", "otter-two", "otter-one"}));
        // The other reader fetched the chosen item too, and did not count as the target.
        if (readerMs >= 0)
            QVERIFY2(reader.waitForLine("read:otter-two"), reader.output().constData());
        // A target that never reads: the previous item came back after the fallback time.
        QCOMPARE(s.logCount("target fetched the item"), delayMs >= 0 ? 1 : 0);
        QVERIFY(s.quitBySignal());
        QVERIFY(logHoldsNoContent(s, texts));
    }
};

QTEST_MAIN(TestClipboardPeers)
#include "tst_clipboard_peers_e2e.moc"
