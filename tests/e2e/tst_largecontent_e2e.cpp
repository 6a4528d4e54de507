// Ordinary content that is large, in the real Nestrel under Xvfb with openbox: every file of a
// big folder, text of many colour emoji, CJK characters or alternating scripts. Each is copied
// while the window exists; the window then shows and hides at once, and what its rows and the
// details pane build stays bounded (memory too).

#include "mainwindowsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <memory>

namespace {

// Where screenshots go (looked at by the developer; not compared).
const QString kShotDir = QStringLiteral(NESTREL_SHOT_DIR);

// What a fault looks like: a window frozen by its content for seconds. The bound leaves a loaded
// machine room; how fast the window shows and hides is measured by the benchmarks.
constexpr int kPromptMs = 2500;
constexpr int kWaitMs = 20000;
// What the window may hold for 5,000 files more than for 100.
constexpr long kManyFilesExtraKb = 50 * 1024;

long rssKb(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression re("VmRSS:\\s+(\\d+)");
    const auto m = re.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

QString repeated(char32_t c, int n)
{
    return QString::fromUcs4(&c, 1).repeated(n);
}

QString run(char32_t first, int n)
{
    QString s;
    for (int i = 0; i < n; ++i) {
        const char32_t c = first + char32_t(i);
        s += QString::fromUcs4(&c, 1);
    }
    return s;
}

} // namespace

class TestLargeContentE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<MainWindowSession> m_s;
    std::vector<std::unique_ptr<QProcess>> m_owners;

    // The key alone, without the session's pauses after it; the timer starts with it.
    static void pressAt(const QString& key, QElapsedTimer& timer)
    {
        timer.start();
        MainWindowSession::tool("xdotool", {"key", key});
    }
    bool reachedPromptly(bool visible, const QElapsedTimer& since)
    {
        const bool reached = m_s->waitVisible(visible, kWaitMs);
        const qint64 took = since.elapsed();
        qInfo() << (visible ? "shown" : "hidden") << "after" << took << "ms";
        if (reached && took <= kPromptMs)
            return true;
        qWarning() << "visible" << visible << "reached" << reached << "after" << took << "ms";
        return false;
    }
    // Shown by the hotkey and hidden by Esc, each within kPromptMs of its key.
    bool showAndHidePromptly()
    {
        QElapsedTimer timer;
        pressAt("ctrl+shift+c", timer);
        if (!reachedPromptly(true, timer))
            return false;
        // Esc before then would find the window idle.
        if (!windowSettled()) {
            qWarning() << "the window never settled";
            return false;
        }
        pressAt("Escape", timer);
        return reachedPromptly(false, timer);
    }

    // The shown window has loaded and painted what it shows: two pictures of it in a row agree.
    bool windowSettled()
    {
        const QString file = m_env->root() + "/window.png";
        QImage last;
        return waitUntil(
            [&] {
                const QString id = m_s->windowId();
                if (id.isEmpty() || QProcess::execute("import", {"-window", id, file}) != 0)
                    return false;
                const QImage shot(file);
                const bool same = !shot.isNull() && shot == last;
                last = shot;
                return same;
            },
            kWaitMs);
    }

    // The window shown as it is, for the developer to look at.
    void screenshot(const QString& name)
    {
        QVERIFY(m_s->showByHotkey());
        QTest::qWait(500);
        QDir().mkpath(kShotDir);
        QProcess::execute("import",
                          {"-window", "root", kShotDir + "/largecontent_" + name + ".png"});
        m_s->hideIfShown(kWaitMs);
    }

    // A list of files on the clipboard, as a file manager puts it there (text/uri-list), until
    // it is stored as the newest item.
    bool copyUris(const QStringList& uris)
    {
        const int before = itemDbRows(*m_env);
        auto xclip = std::make_unique<QProcess>();
        xclip->start("xclip", {"-selection", "clipboard", "-t", "text/uri-list"});
        if (!xclip->waitForStarted(3000))
            return false;
        xclip->write(uris.join("\r\n").toUtf8() + "\r\n");
        xclip->closeWriteChannel();
        xclip->waitForFinished(5000);
        m_owners.push_back(std::move(xclip));
        return waitUntil([&] { return itemDbRows(*m_env) > before; }, kWaitMs);
    }
    QStringList files(int count) const
    {
        QStringList uris;
        const QString dir = m_env->root() + "/folder/";
        for (int i = 0; i < count; ++i)
            uris << QUrl::fromLocalFile(dir + QString("photo-%1.jpg").arg(i, 5, 10, QChar('0')))
                        .toString();
        return uris;
    }
    // The memory of the program once its window has shown the newest item and is hidden again:
    // once it holds still for a second.
    long settledRssKb()
    {
        const qint64 pid = m_s->run().pid();
        long last = rssKb(pid);
        int still = 0;
        waitUntil(
            [&] {
                QTest::qWait(250);
                const long now = rssKb(pid);
                still = std::abs(now - last) < 512 ? still + 1 : 0;
                last = now;
                return still >= 4;
            },
            kWaitMs);
        return last;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        const QString dir = m_env->root() + "/folder/";
        QVERIFY(QDir().mkpath(dir));
        for (const QString& uri : files(5000))
            QVERIFY(writeFile(QUrl(uri).toLocalFile(), "x"));
        m_s = std::make_unique<MainWindowSession>(*m_env);
        m_s->setPaneWindow();
        QVERIFY(m_s->start());
        // The window exists (it has been shown) before anything is copied.
        QVERIFY(m_s->copyText("first"));
        QVERIFY(m_s->showByHotkey());
        m_s->hideIfShown(kWaitMs);
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << m_s->run().log().right(3000);
        m_s->hideIfShown(kWaitMs);
        m_s->endSources();
        for (auto& owner : m_owners) {
            owner->kill();
            owner->waitForFinished();
        }
        m_owners.clear();
    }
    void cleanupTestCase()
    {
        if (m_s)
            QVERIFY(m_s->quitBySignal());
        m_s.reset();
    }

    // Every file of a folder of 5,000: the window shows and hides at once right after the copy,
    // and holds about what it holds for 100 files.
    void manyFilesShowPromptly()
    {
        const QStringList all = files(5000);
        QVERIFY(copyUris(all.mid(0, 100)));
        QVERIFY(showAndHidePromptly());
        const long few = settledRssKb();

        QVERIFY(copyUris(all));
        QVERIFY(showAndHidePromptly());
        QVERIFY(showAndHidePromptly());
        const long many = settledRssKb();
        qInfo() << "RSS with 100 files" << few << "KB, with 5000 files" << many << "KB";
        QVERIFY(few > 0 && many > 0);
        QVERIFY2(many - few < kManyFilesExtraKb, qPrintable(QString::number(many - few)));
        screenshot("files");
    }

    // Text whose glyphs are costly to lay out (colour emoji drawn from bitmaps, thousands of
    // distinct CJK characters, a change of direction at every character), copied while the
    // window exists: shown and hidden at once, at the first show and the next.
    void glyphHeavyTextShowsPromptly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("cyclone x4000") << repeated(U'\U0001F300', 4000);
        QTest::newRow("family x1000") << QString::fromUtf8("👨‍👩‍👧").repeated(1000);
        QTest::newRow("614 distinct emoji") << run(U'\U0001F300', 614);
        QTest::newRow("9990 distinct CJK") << run(U'\u4E00', 9990);
        QString mixed;
        for (int i = 0; i < 5000; ++i)
            mixed += QChar(0x05D0 + i % 27) + QString(QChar('a' + i % 26));
        QTest::newRow("Hebrew and Latin alternating") << mixed;
    }
    void glyphHeavyTextShowsPromptly()
    {
        QFETCH(QString, text);
        QVERIFY(m_s->copyFromSource({"text", text}));
        QVERIFY(showAndHidePromptly());
        QVERIFY(showAndHidePromptly());
        screenshot(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    }
};

QTEST_MAIN(TestLargeContentE2e)
#include "tst_largecontent_e2e.moc"
