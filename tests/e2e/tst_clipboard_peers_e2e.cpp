// The real Nestrel against clipboard programs that misbehave as real ones do: an owner that hangs
// (the window still answers the hotkey at once, the owner is asked once, a later copy is stored),
// owners that offer data and never send it (nothing stored), and paste targets that read the
// clipboard late (they still get the chosen item, and the previous one comes back afterwards).
#include "mainwindowsession.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {

// The window must answer within a second; the assertion leaves room for a loaded machine.
constexpr int kAnswerMs = 2000;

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
    return {"text/html",  "<b>never</b> sent", "UTF8_STRING",
            "never sent", "image/png",         "not a picture either"};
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
        // The window manager's answer reaches the program a moment later: only then does the
        // hotkey hide the window it finds active.
        QTest::qWait(300);
        answer.restart();
        MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
        if (!s.waitVisible(false, kAnswerMs)) {
            qWarning("not hidden");
            qWarning().noquote() << s.run().log().right(3000);
            return -1;
        }
        return qMax(shown, answer.elapsed());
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
        // the clipboard, and nothing was stored for it.
        QVERIFY(s.waitLog("clipboard not read"));
        QCOMPARE(owner.lines("request ").size(), 1);
        QVERIFY(s.historyTexts().isEmpty());

        // A normal copy afterwards is stored.
        QVERIFY(s.copyText("copied after the hung owner"));
        QVERIFY(s.quitBySignal());
    }

    void offeredDataThatNeverComesStoresNothing_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::newRow("answers TARGETS only") << "--targets-only";
        QTest::newRow("refuses every type") << "--refuse";
        QTest::newRow("stalls in INCR") << "--incr-stall";
    }

    void offeredDataThatNeverComesStoresNothing()
    {
        QFETCH(QString, behaviour);
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        Peer owner;
        QVERIFY(
            owner.start("nestrel_x11clipowner", QStringList {behaviour} + ownerOffer(), "owned"));
        QVERIFY(s.waitLog("clipboard data changed"));
        QVERIFY(showAndHide(s) >= 0);
        QVERIFY(s.waitLog("clipboard not read", 15000));
        QVERIFY2(s.historyTexts().isEmpty(), qPrintable(s.historyTexts().join('|')));
        QCOMPARE(itemDbRows(env), 0);
        QVERIFY(showAndHide(s) >= 0);
        QVERIFY(s.copyText("copied after the owner"));
        QCOMPARE(itemDbRows(env), 1);
        QVERIFY(s.quitBySignal());
    }

    void lateTargetGetsTheChosenItem_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("reads 400 ms after Ctrl+V") << 400;
        QTest::newRow("reads 1000 ms after Ctrl+V") << 1000;
    }

    void lateTargetGetsTheChosenItem()
    {
        QFETCH(int, delayMs);
        TestEnv env;
        MainWindowSession s(env);
        QVERIFY(s.start());
        for (const char* text : {"one", "two", "three"})
            QVERIFY(s.copyText(text));

        Peer target;
        QVERIFY(target.start("nestrel_x11latetarget", {QString::number(delayMs)}, "window:"));
        const QString window = QString::fromLatin1(target.lines("window:").value(0).mid(7));
        MainWindowSession::tool("xdotool", {"windowactivate", "--sync", window});
        QVERIFY(target.waitForLine("active"));

        // The second row, pasted with Enter; the window hides and the target reads late.
        QVERIFY(s.showByHotkey());
        s.key("Down");
        s.key("Return");
        QVERIFY2(target.waitForLine("text:", 8000), target.output().constData());
        QCOMPARE(target.lines("text:"), QList<QByteArray> {"text:two"});

        // Then the previous newest item is back on the clipboard, and the history is as it was.
        QVERIFY(s.waitLog("restore item done"));
        QCOMPARE(s.clipboardText(), QString("three"));
        QCOMPARE(s.historyTexts(), QStringList({"three", "two", "one"}));
        QVERIFY(s.quitBySignal());
    }
};

QTEST_MAIN(TestClipboardPeers)
#include "tst_clipboard_peers_e2e.moc"
