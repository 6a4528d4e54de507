// The real Nestrel stays responsive while it captures: a large image is encoded off the GUI
// thread (the hotkey still shows the window, a later copy is stored behind it), a photo from a
// program that encodes it only when asked is stored, a quit right after a copy still stores it,
// and a database another program holds locked keeps the copies made meanwhile until it is
// released.
#include "nestrelrun.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Monitoring starts half a second after the window is up.
const QRegularExpression kMonitoring(QStringLiteral("startMonitor"));
const QRegularExpression kChanged(QStringLiteral("clipboard data changed"));
const QRegularExpression kImageRead(QStringLiteral("image read, prepared in the background"));

// A picture whose decode, key and WEBP encode take seconds, saved as a PNG file.
QString largePng(const TestEnv& env)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 8) {
        for (int x = 0; x < image.width(); x += 8)
            painter.fillRect(x, y, 8, 8, QColor((x * 7 + y) % 255, (y * 3) % 255, (x ^ y) % 255));
    }
    painter.end();
    const QString path = env.root() + "/large.png";
    image.save(path, "PNG", 100);
    return path;
}

int countMatches(const QString& text, const QRegularExpression& re)
{
    int n = 0;
    for (auto it = re.globalMatch(text); it.hasNext(); it.next())
        ++n;
    return n;
}

} // namespace

class TestCaptureResponsive : public QObject
{
    Q_OBJECT

private:
    std::vector<std::unique_ptr<QProcess>> m_sources;

    // xclip owns the clipboard (with the given target, or as text) until the next copy.
    void copy(const QStringList& args, const QByteArray& input = {})
    {
        auto xclip = std::make_unique<QProcess>();
        xclip->start("xclip", QStringList {"-selection", "clipboard"} + args);
        QVERIFY(xclip->waitForStarted());
        xclip->write(input);
        xclip->closeWriteChannel();
        QVERIFY(xclip->waitForFinished(10000));
        m_sources.push_back(std::move(xclip));
    }
    // Copies and waits until Nestrel has read the copy (one more line logged that matches read).
    void copyAndWaitForRead(const NestrelRun& nestrel, const QStringList& args,
                            const QByteArray& input = {}, const QRegularExpression& read = kChanged)
    {
        const int before = countMatches(nestrel.log(), read);
        copy(args, input);
        QVERIFY(waitUntil([&] { return countMatches(nestrel.log(), read) > before; }, 10000));
    }

private Q_SLOTS:
    void imageThenTextWithWindowAnswering()
    {
        TestEnv env;
        const QString png = largePng(env);
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kMonitoring));

        copyAndWaitForRead(nestrel, {"-t", "image/png", "-i", png}, {}, kImageRead);
        QTest::qWait(100);
        copy({"-i"}, "text copied after the image");
        // The hotkey shows the window while the image is still being encoded.
        QVERIFY(!nestrelWindowVisible());
        QProcess::execute("xdotool", {"key", "ctrl+shift+c"});
        QVERIFY(waitUntil(nestrelWindowVisible, 5000));
        QCOMPARE(itemDbRows(env), 0);

        QVERIFY(waitUntil([&] { return itemDbRows(env) == 2; }, 60000));
        // The image first, the text newest.
        QCOMPARE(itemDbQuery(env, "select display_type from kx_table order by id"),
                 QStringList({"3", "5"}));
        QCOMPARE(itemDbQuery(env,
                             "select plain_text from kx_table order by cast(ctime as integer) "
                             "desc, id desc"),
                 QStringList({"text copied after the image", "Image"}));
        QVERIFY(itemDbQuery(env, "select length(dt_image) from kx_table where display_type = 3")
                    .value(0)
                    .toInt()
                > 0);
        QVERIFY(nestrel.terminate());
    }

    // A camera's photo offered by a Qt program, which encodes its PNG only when asked (longer than
    // a request's bound on a loaded machine): stored whole, the window answering meanwhile.
    void photoFromAQtProgramIsStored()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kMonitoring));
        auto source = std::make_unique<QProcess>();
        source->start(binPath("nestrel_clipsource"), {"photo", "8000x6000"});
        QVERIFY(source->waitForStarted());
        m_sources.push_back(std::move(source));
        QVERIFY(nestrel.waitForLog(kChanged));
        QProcess::execute("xdotool", {"key", "ctrl+shift+c"});
        QVERIFY(waitUntil(nestrelWindowVisible, 5000));

        QVERIFY2(waitUntil([&] { return itemDbRows(env) == 1; }, 150000),
                 qPrintable(nestrel.log().right(2000)));
        QCOMPARE(itemDbQuery(env, "select display_type from kx_table"), QStringList({"3"}));
        QVERIFY(!nestrel.log().contains("clipboard not read"));
        QVERIFY(nestrel.terminate(30000));
    }

    void quitRightAfterCopyingAnImage()
    {
        TestEnv env;
        const QString png = largePng(env);
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kMonitoring));
        copyAndWaitForRead(nestrel, {"-t", "image/png", "-i", png}, {}, kImageRead);
        QTest::qWait(100);
        QVERIFY(nestrel.terminate(30000));
        QCOMPARE(nestrel.exitCode(), 0);

        // The next start finds the image.
        QCOMPARE(itemDbQuery(env, "select display_type from kx_table"), QStringList({"3"}));
        NestrelRun again(env);
        QVERIFY(again.start());
        QVERIFY(again.waitForLog(kMonitoring));
        QCOMPARE(itemDbQuery(env, "select display_type from kx_table"), QStringList({"3"}));
        QVERIFY(again.terminate());
    }

    void copiesWhileAnotherProgramLocksTheDatabase()
    {
        TestEnv env;
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kMonitoring));

        // Another program holds the database for ten seconds.
        QProcess locker;
        locker.start("sqlite3", {env.dataDir() + "nestrel.db"});
        QVERIFY(locker.waitForStarted());
        locker.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        QVERIFY(waitUntil([&] { return locker.readAllStandardOutput().contains("locked"); }));
        QElapsedTimer lockTime;
        lockTime.start();

        // Each copy gets polls of its own (xclip takes the clipboard twice as it starts, and a read
        // that spans such a change is made again at the next poll).
        for (int i = 1; i <= 5; ++i) {
            copyAndWaitForRead(nestrel, {"-i"}, QString("copy %1").arg(i).toUtf8());
            QTest::qWait(3 * 250);
        }
        // The window answers the hotkey during the lock.
        QProcess::execute("xdotool", {"key", "ctrl+shift+c"});
        QVERIFY(waitUntil(nestrelWindowVisible, 5000));
        QVERIFY(nestrel.log().contains("db locked by another program"));
        QVERIFY(lockTime.elapsed() < 10000);
        QTest::qWait(int(10000 - lockTime.elapsed()));
        locker.write("ROLLBACK;\n.quit\n");
        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(5000));

        // All five stored after the release, newest last copied.
        QVERIFY(waitUntil([&] { return itemDbRows(env) == 5; }, 10000));
        QCOMPARE(itemDbQuery(env,
                             "select plain_text from kx_table order by cast(ctime as integer) "
                             "desc, id desc"),
                 QStringList({"copy 5", "copy 4", "copy 3", "copy 2", "copy 1"}));
        QVERIFY(nestrel.terminate());
    }

    void cleanup()
    {
        for (auto& source : m_sources) {
            source->kill();
            source->waitForFinished();
        }
        m_sources.clear();
    }
};

QTEST_MAIN(TestCaptureResponsive)
#include "tst_capture_responsive.moc"
