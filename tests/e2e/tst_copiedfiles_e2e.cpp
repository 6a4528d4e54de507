// Files that users copy and that cost a reader dearly, in the real Nestrel under Xvfb with
// openbox: a named pipe (a file manager copies one like any file; opening it waits for a
// writer), a 16000 x 16000 PNG file (a gigabyte once decoded), and the same image offered as
// image/png. The window shows and hides at once with such a row on top, also after a restart;
// the pipe is never opened and the image never decoded.

#include "fileshapes.h"
#include "hungmount.h"
#include "mainwindowsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <memory>
#include <sys/stat.h>

namespace {

// A frozen window takes many seconds (for the pipe: for ever); a loaded machine's noise stays
// well below this.
constexpr int kAnswerMs = 3000;
constexpr int kWaitMs = 20000;
// How long each open of the image file is held: far beyond the bound.
constexpr int kHoldMs = 8000;
// What the program may add to its peak memory for these rows: a decoded 16000 x 16000 image
// would add about 1 GB.
constexpr long kExtraPeakKb = 300 * 1024;

long statusKb(qint64 pid, const char* field)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QString("%1:\\s+(\\d+)").arg(field));
    const auto m = re.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

} // namespace

class TestCopiedFilesE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<MainWindowSession> m_s;
    std::unique_ptr<FifoOpenWatch> m_watch;

    QString fifo() const { return m_env->root() + "/files/pipe"; }
    QString hugePng() const { return m_env->root() + "/files/scan.png"; }
    long peakKb() { return statusKb(m_s->run().pid(), "VmHWM"); }

    // Shown by the hotkey and hidden by Esc, each within kAnswerMs of its key.
    bool showAndHideWithinBound()
    {
        QElapsedTimer timer;
        timer.start();
        const int built = m_s->logCount("[details] actions loaded");
        MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
        if (!reached(true, timer))
            return false;
        // The pane has built its action buttons (the look-up answered or not).
        if (!waitUntil([&] { return m_s->logCount("[details] actions loaded") > built; },
                       kWaitMs)) {
            qWarning() << "the pane did not build its actions";
            return false;
        }
        timer.start();
        MainWindowSession::tool("xdotool", {"key", "Escape"});
        return reached(false, timer);
    }
    bool reached(bool visible, const QElapsedTimer& since)
    {
        const bool ok = m_s->waitVisible(visible, kWaitMs);
        qInfo() << (visible ? "shown" : "hidden") << "after" << since.elapsed() << "ms";
        if (ok && since.elapsed() <= kAnswerMs)
            return true;
        qWarning() << "visible" << visible << "reached" << ok << "after" << since.elapsed() << "ms";
        return false;
    }
    bool start()
    {
        m_s = std::make_unique<MainWindowSession>(*m_env);
        m_s->setPaneWindow();
        return m_s->start();
    }
private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY(QDir().mkpath(m_env->root() + "/files"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo()).constData(), 0666), 0);
        QVERIFY(writeOneColourPng(hugePng(), 16000, 16000));
        QVERIFY(start());
        // The window exists (it has been shown) before anything is copied.
        QVERIFY(m_s->copyText("first"));
        MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
        QVERIFY(m_s->waitVisible(true, kWaitMs));
        m_s->hideIfShown(kWaitMs);
    }
    void init() { m_watch = std::make_unique<FifoOpenWatch>(fifo()); }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << m_s->run().log().right(3000);
        m_s->hideIfShown(kWaitMs);
        m_s->endSources();
    }
    void cleanupTestCase()
    {
        // The watch lets go a program that opened the pipe; it goes before the program.
        m_watch.reset();
        if (m_s)
            QVERIFY(m_s->quitBySignal());
        m_s.reset();
    }

    // A copied named pipe, then a copied huge image file, each on top of the history: the window
    // shows and hides at once, twice and after a restart; nothing opens the pipe and the image
    // is not decoded (the program's peak memory stays where it was).
    void copiedFileShowsPromptly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("named pipe") << "pipe";
        QTest::newRow("16000x16000 PNG") << "scan.png";
    }
    void copiedFileShowsPromptly()
    {
        QFETCH(QString, name);
        const QString url = QUrl::fromLocalFile(m_env->root() + "/files/" + name).toString();
        QVERIFY(m_s->copyFromSource({"urls", url}));
        // The image file answers as a mount that stopped answering would: every open of it waits
        // far longer than the bound. Whoever opens it must not be the window.
        const bool image = name.endsWith(".png");
        auto hold = image ? std::make_unique<FileOpenHold>(hugePng(), kHoldMs) : nullptr;
        QVERIFY(!hold || hold->isValid());
        const long peakBefore = peakKb();
        QVERIFY(showAndHideWithinBound());
        QVERIFY(showAndHideWithinBound());
        const long peakAfter = peakKb();
        qInfo() << "peak memory" << peakBefore << "->" << peakAfter << "KB";
        QVERIFY(peakBefore > 0);
        QVERIFY2(peakAfter - peakBefore < kExtraPeakKb, qPrintable(QString::number(peakAfter)));
        // The file was looked at (off the window's thread), and is let go before the quit.
        if (hold)
            QVERIFY(waitUntil([&] { return hold->opens() > 0; }, kWaitMs));
        hold.reset();
        QVERIFY(m_s->restart());
        if (image)
            hold = std::make_unique<FileOpenHold>(hugePng(), kHoldMs);
        QVERIFY(showAndHideWithinBound());
        QVERIFY(showAndHideWithinBound());
        hold.reset();
        QCOMPARE(m_watch->opens(), 0);
    }

    // A text naming a path on a mount that does not answer, and a file list of such paths
    // beside local ones: show, selection and hide stay prompt while every look-up there waits.
    void pathOnHungMountShowsPromptly()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        QVERIFY(m_s->copyText(share.path("file-notes.txt")));
        QVERIFY(showAndHideWithinBound());
        QVERIFY(showAndHideWithinBound());
        QString urls;
        for (int i = 0; i < 12; ++i)
            urls += QUrl::fromLocalFile(share.path(QString("file-%1.jpg").arg(i))).toString() + " ";
        urls += QUrl::fromLocalFile(m_env->root() + "/files/gone.txt").toString() + " "
            + QUrl::fromLocalFile(fifo()).toString();
        QVERIFY(m_s->copyFromSource({"urls", urls}));
        QVERIFY(showAndHideWithinBound());
        // Moving between the two rows builds the pane again each time.
        QElapsedTimer timer;
        timer.start();
        MainWindowSession::tool("xdotool", {"key", "ctrl+shift+c"});
        QVERIFY(reached(true, timer));
        for (const char* key : {"Down", "Up", "Down", "Up"}) {
            const int built = m_s->logCount("[details] actions loaded");
            timer.start();
            MainWindowSession::tool("xdotool", {"key", key});
            QVERIFY(waitUntil([&] { return m_s->logCount("[details] actions loaded") > built; },
                              kWaitMs));
            qInfo() << key << "answered after" << timer.elapsed() << "ms";
            QVERIFY2(timer.elapsed() <= kAnswerMs, qPrintable(QString::number(timer.elapsed())));
        }
        timer.start();
        MainWindowSession::tool("xdotool", {"key", "Escape"});
        QVERIFY(reached(false, timer));
        QVERIFY(share.lookUps("file-notes.txt") > 0);
        share.release();
    }

    // The same image offered as image/png: refused from its header at once, with a log line;
    // nothing near its decoded size is ever held, and the window answers.
    void hugeImageOnTheClipboardRefused()
    {
        const long peakBefore = peakKb();
        // xclip owns the clipboard until the test ends.
        QProcess xclip;
        xclip.start("xclip",
                    {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", hugePng()});
        QVERIFY(xclip.waitForStarted(5000));
        QVERIFY(m_s->waitLog("image too large to store left out: QSize(16000, 16000)", kWaitMs));
        QVERIFY(showAndHideWithinBound());
        const long peakAfter = peakKb();
        qInfo() << "peak memory" << peakBefore << "->" << peakAfter << "KB";
        QVERIFY2(peakAfter - peakBefore < kExtraPeakKb, qPrintable(QString::number(peakAfter)));
        QCOMPARE(m_watch->opens(), 0);
        xclip.kill();
        xclip.waitForFinished();
    }
};

QTEST_MAIN(TestCopiedFilesE2e)
#include "tst_copiedfiles_e2e.moc"
