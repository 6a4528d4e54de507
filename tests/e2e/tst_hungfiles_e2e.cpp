// A list of copied files of which most sit on a mount that does not answer, in the real Nestrel
// under Xvfb with openbox: shown in the pane, the local files' icons and the next row's picture
// load; dragged twice, the window answers; told to quit, it finishes its quit while the mount
// still hangs.

#include "hungmount.h"
#include "mainwindowsession.h"
#include "xdnd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>

#include <memory>

#include <csignal>

namespace {

const QString kShotDir = QStringLiteral(NESTREL_SHOT_DIR);
// A window that waits on the mount does not answer for as long as it hangs; a loaded machine's
// noise stays well below this.
constexpr int kAnswerMs = 3000;
constexpr int kWaitMs = 20000;

} // namespace

class TestHungFilesE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<MainWindowSession> m_s;
    std::unique_ptr<QProcess> m_owner;

    // A list of files on the clipboard as a file manager puts it there, until it is stored.
    bool copyUris(const QStringList& uris)
    {
        const int before = itemDbRows(*m_env);
        m_owner = std::make_unique<QProcess>();
        m_owner->start("xclip", {"-selection", "clipboard", "-t", "text/uri-list"});
        if (!m_owner->waitForStarted(3000))
            return false;
        m_owner->write(uris.join("\r\n").toUtf8() + "\r\n");
        m_owner->closeWriteChannel();
        m_owner->waitForFinished(5000);
        return waitUntil([&] { return itemDbRows(*m_env) > before; }, kWaitMs);
    }
    QPoint firstRow() const { return m_s->geometry().topLeft() + QPoint(200, 65 + 16); }
    // Presses on the first row and moves past the start distance, until the list asked for the
    // drag; the button stays down.
    bool beginDrag()
    {
        const int asked = m_s->logCount("startDrag Proxy");
        const QPoint p = firstRow();
        MainWindowSession::tool(
            "xdotool",
            {"mousemove", QString::number(p.x()), QString::number(p.y()), "mousedown", "1"});
        for (int step = 1; step <= 6; ++step)
            MainWindowSession::tool("xdotool",
                                    {"mousemove", QString::number(p.x() + 12 * step),
                                     QString::number(p.y() + 4 * step)});
        return waitUntil([&] { return m_s->logCount("startDrag Proxy") > asked; }, kWaitMs);
    }
    static void endDrag() { MainWindowSession::tool("xdotool", {"mouseup", "1"}); }
    // Drags that ended, by a drop or by no start.
    int dragsOver() const { return m_s->logCount("startDrag exec") + m_s->logCount("no drag"); }

private Q_SLOTS:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY(QDir().mkpath(m_env->root() + "/files/a folder"));
        m_s = std::make_unique<MainWindowSession>(*m_env);
        m_s->setPaneWindow();
        QVERIFY(m_s->start());
    }
    void cleanupTestCase()
    {
        if (m_s && m_s->run().isRunning())
            m_s->quitBySignal();
        m_s.reset();
    }

    void hungListShownDraggedAndQuit()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        const QString files = m_env->root() + "/files/";
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        QVERIFY(picture.save(files + "picture.png"));
        QVERIFY(QFile(files + "notes.pdf").open(QIODevice::WriteOnly));
        QVERIFY(m_s->copyFromSource({"imagefile", files + "picture.png"}));
        m_s->endSources();
        // One file on the mount first, then local ones, then many more on the mount: a stored
        // list too large to drag without a worker (names that do not compress).
        QStringList uris {QUrl::fromLocalFile(share.path("file-report.pdf")).toString(),
                          QUrl::fromLocalFile(files + "a folder").toString(),
                          QUrl::fromLocalFile(files + "notes.pdf").toString()};
        for (int i = 0; i < 60000; ++i)
            uris << QUrl::fromLocalFile(
                        share.path("gone-"
                                   + QString::number(QRandomGenerator::global()->generate64(), 36)))
                        .toString();
        QVERIFY(copyUris(uris));

        QVERIFY(m_s->showByHotkey());
        QVERIFY(waitUntil([&] { return m_s->logCount("[details] actions loaded") > 0; }, kWaitMs));
        QVERIFY(m_s->waitIdle());
        screenshot(kShotDir + "/hungfiles-pane.png");

        // Let go at once (mostly before its data is ready: the next drag takes what was made),
        // then dragged again: each drag is over as soon as the button is up.
        for (int drag = 1; drag <= 2; ++drag) {
            const int over = dragsOver();
            QVERIFY(beginDrag());
            QElapsedTimer answer;
            answer.start();
            endDrag();
            QVERIFY(waitUntil([&] { return dragsOver() > over; }, kWaitMs));
            qInfo() << "drag" << drag << "over after" << answer.elapsed() << "ms; started"
                    << m_s->logCount("startDrag exec") << "let go early"
                    << m_s->logCount("button released before the data was ready");
            QVERIFY2(answer.elapsed() < kAnswerMs, qPrintable(QString::number(answer.elapsed())));
        }
        QElapsedTimer answer;
        answer.start();
        m_s->key("Escape");
        QVERIFY(m_s->waitVisible(false, kWaitMs));
        qInfo() << "hidden after" << answer.elapsed() << "ms";
        QVERIFY2(answer.elapsed() < kAnswerMs, qPrintable(QString::number(answer.elapsed())));
        QVERIFY(share.lookUps() > 0);

        // The quit finishes while the mount hangs (the process itself may stay until it
        // answers: a thread inside a sent file system request cannot be ended).
        QElapsedTimer quit;
        quit.start();
        QCOMPARE(::kill(pid_t(m_s->run().pid()), SIGTERM), 0);
        const bool finished
            = waitUntil([&] { return m_s->run().output().contains("return 0"); }, kWaitMs);
        qInfo() << "quit finished" << finished << "after" << quit.elapsed() << "ms";
        QVERIFY2(finished, m_s->run().output().right(2000).constData());
        share.release();
        QVERIFY(m_s->run().terminate(kWaitMs));
    }
};

QTEST_MAIN(TestHungFilesE2e)
#include "tst_hungfiles_e2e.moc"
