// Capture against a real X server: contents that other programs own (xclip and a small owner
// program) reach the history through the monitor's polling.
#include "appfolders.h"
#include "data/blobcodec.h"
#include "data/clipboardmanager.h"
#include "data/itemcodec.h"
#include "mainitemdb.h"
#include "model/pagedclipboardmodel.h"
#include "os/clipboard.h"
#include "testenv.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

bool runToEnd(QProcess& proc, const QString& program, const QStringList& args,
              const QByteArray& input)
{
    proc.start(program, args);
    if (!proc.waitForStarted(5000))
        return false;
    proc.write(input);
    proc.closeWriteChannel();
    return waitUntil([&] { return proc.state() == QProcess::NotRunning; }, 10000)
        && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

// xclip stays in the background as the owner until someone else takes the clipboard.
bool xclipSet(const QByteArray& data, const QString& target = QString())
{
    QStringList args {"-selection", "clipboard", "-i"};
    if (!target.isEmpty())
        args << "-t" << target;
    QProcess proc;
    return runToEnd(proc, "xclip", args, data);
}

QByteArray pngBytes()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TstCaptureX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void capturesOtherPrograms_data();
    void capturesOtherPrograms();
    void sameTextAgainMovesToTop();
    void privateFormatAddsNothing();
    void passwordManagerSecretIsNotStored();
    void quickCopiesNeverMix();
    void emptiedClipboardShowsNoPlaceholder();

private:
    // Waits until the monitor has reported count changes in all, and their reads are done.
    bool waitForChanges(int count)
    {
        return waitUntil(
            [&] { return m_changes->count() >= count && m_mgr->pendingCaptureCount() == 0; });
    }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<ClipboardManager> m_mgr;
    std::unique_ptr<QSignalSpy> m_changes;
};

void TstCaptureX11::init()
{
    m_env = std::make_unique<TestEnv>();
    QVERIFY(QDir().mkpath(dataDir()));
    m_mgr = std::make_unique<ClipboardManager>();
    // Connected after the manager: when the spy sees a change, capture has handled it.
    m_changes = std::make_unique<QSignalSpy>(Clipboard::Instance(), &Clipboard::changed);
    m_mgr->setPaused(false);
}

void TstCaptureX11::cleanup()
{
    m_mgr->setPaused(true);
    m_changes.reset();
    m_mgr.reset();
    m_env.reset();
}

void TstCaptureX11::capturesOtherPrograms_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("plain");
    QTest::newRow("text") << QByteArray("hello from xclip") << QString() << int(dt_txt)
                          << "hello from xclip";
    QTest::newRow("html") << QByteArray("<p>some <b>bold</b> words</p>") << "text/html"
                          << int(dt_html) << "some bold words";
    QTest::newRow("image") << pngBytes() << "image/png" << int(dt_img) << QString();
    QTest::newRow("file list") << QByteArray("file:///tmp/report.txt\r\n") << "text/uri-list"
                               << int(dt_urls) << "/tmp/report.txt";
}

void TstCaptureX11::capturesOtherPrograms()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, target);
    QFETCH(int, type);
    QFETCH(QString, plain);
    QVERIFY(xclipSet(data, target));
    QVERIFY(waitUntil([] { return countItems() == 1; }));
    QCOMPARE(itemColumn("SELECT display_type FROM kx_table").value(0).toInt(), type);
    if (!plain.isEmpty())
        QVERIFY2(itemColumn("SELECT plain_text FROM kx_table").value(0).toString().contains(plain),
                 qPrintable(itemColumn("SELECT plain_text FROM kx_table").value(0).toString()));
    if (type == dt_img)
        QVERIFY(!itemColumn("SELECT dt_image FROM kx_table").value(0).toByteArray().isEmpty());
    QVERIFY(!m_mgr->getCurItemMd5().isEmpty());
}

void TstCaptureX11::sameTextAgainMovesToTop()
{
    QVERIFY(xclipSet("first"));
    QVERIFY(waitUntil([] { return countItems() == 1; }));
    QVERIFY(xclipSet("second"));
    QVERIFY(waitUntil([] { return countItems() == 2; }));
    const qint64 before
        = itemColumn("SELECT ctime FROM kx_table WHERE plain_text = 'first'").value(0).toLongLong();
    const int changes = m_changes->count();
    QVERIFY(xclipSet("first"));
    QVERIFY(waitForChanges(changes + 1));
    QCOMPARE(countItems(), 2);
    QCOMPARE(itemColumn("SELECT plain_text FROM kx_table ORDER BY CAST(ctime AS INTEGER) DESC, id "
                        "DESC")
                 .value(0)
                 .toString(),
             QString("first"));
    QVERIFY(
        itemColumn("SELECT ctime FROM kx_table WHERE plain_text = 'first'").value(0).toLongLong()
        > before);
}

void TstCaptureX11::privateFormatAddsNothing()
{
    QVERIFY(xclipSet("private bytes", "application/x-nestrel-test-private"));
    QVERIFY(waitForChanges(1));
    QCOMPARE(countItems(), 0);
    // The next supported copy is stored as usual.
    QVERIFY(xclipSet("public text"));
    QVERIFY(waitUntil([] { return countItems() == 1; }));
}

void TstCaptureX11::passwordManagerSecretIsNotStored()
{
    QProcess owner;
    owner.start(binPath("nestrel_clip_owner"),
                {"text/plain", "hunter2-secret", "x-kde-passwordManagerHint", "secret"});
    QVERIFY(owner.waitForStarted(5000));
    QVERIFY(waitUntil([&] { return owner.readAllStandardOutput().contains("owned"); }));
    QVERIFY(waitForChanges(1));
    QCOMPARE(countItems(), 0);
    QVERIFY(m_mgr->getCurItemMd5().isEmpty());

    // Another program's copy right after the secret is still captured.
    QVERIFY(xclipSet("not a secret"));
    QVERIFY(waitUntil([] { return countItems() == 1; }));
    QCOMPARE(countItems("plain_text LIKE '%hunter2%'"), 0);
    QVERIFY(waitUntil([&] { return owner.state() == QProcess::NotRunning; }));
}

void TstCaptureX11::quickCopiesNeverMix()
{
    // An HTML copy by one program, then a plain copy by another while Nestrel's GUI thread is
    // busy: the next read must not fill the first copy's formats (which Qt still lists) with the
    // second copy's data. Each row holds one program's copy.
    QProcess owner;
    owner.start(binPath("nestrel_clip_owner"),
                {"text/html", "<p>rich <b>words</b></p>", "text/plain", "rich words"});
    QVERIFY(owner.waitForStarted(5000));
    QVERIFY(waitUntil([&] { return owner.readAllStandardOutput().contains("owned"); }));
    QVERIFY(waitUntil([] { return countItems() == 1; }));
    QCOMPARE(itemCell("SELECT display_type FROM kx_table").toInt(), int(dt_html));

    // The second copy lands while no event is processed, and a read follows at once.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-i"});
    QVERIFY(xclip.waitForStarted(5000));
    xclip.write("plain words");
    xclip.closeWriteChannel();
    QVERIFY(xclip.waitForFinished(5000));
    QThread::msleep(300);
    m_mgr->syncClipboard2Model();

    // Once the change is processed, the plain copy is captured as itself.
    QVERIFY(waitUntil([] { return countItems("plain_text = 'plain words'") == 1; }));
    QVERIFY(waitUntil([&] { return owner.state() == QProcess::NotRunning; }));
    QTest::qWait(2 * Clipboard::PollInterval);
    QSqlQuery rows(mainDb());
    QVERIFY(rows.exec("SELECT display_type, plain_text, dt_html FROM kx_table"));
    int count = 0;
    while (rows.next()) {
        ++count;
        const int type = rows.value(0).toInt();
        const QString summary = rows.value(1).toString();
        const QString html = QString::fromUtf8(decompressBlob(rows.value(2).toByteArray()));
        if (type == dt_html)
            QVERIFY2(summary == "rich words" && html.contains("<b>"),
                     qPrintable(summary + " | " + html));
        else
            QVERIFY2(type == dt_txt && summary == "plain words" && html.isEmpty(),
                     qPrintable(QString::number(type) + " " + summary + " | " + html));
    }
    QCOMPARE(count, 2);
}

void TstCaptureX11::emptiedClipboardShowsNoPlaceholder()
{
    // A real unsupported format shows the placeholder.
    QProcess privateOwner;
    privateOwner.start(binPath("nestrel_x11clipowner"), {"application/x-nestrel-private", "x"});
    QVERIFY(waitUntil([&] { return privateOwner.readAllStandardOutput().contains("owned"); }));
    QVERIFY(waitForChanges(1));
    QVERIFY(m_mgr->pagedMain()->hasPlaceholder());

    // A copy, then its program exits and leaves the clipboard empty: no content, no placeholder.
    QProcess owner;
    owner.start(binPath("nestrel_x11clipowner"), {"UTF8_STRING", "copied, then gone"});
    QVERIFY(waitUntil([] { return countItems() == 1; }));
    QVERIFY(!m_mgr->pagedMain()->hasPlaceholder());
    QVERIFY(!m_mgr->getCurItemMd5().isEmpty());
    const int changes = m_changes->count();
    owner.kill();
    QVERIFY(owner.waitForFinished(5000));
    QVERIFY(waitForChanges(changes + 1));
    QVERIFY(!m_mgr->pagedMain()->hasPlaceholder());
    QCOMPARE(countItems(), 1);
    QVERIFY(m_mgr->getCurItemMd5().isEmpty());
    privateOwner.kill();
    privateOwner.waitForFinished(5000);
}

QTEST_MAIN(TstCaptureX11)
#include "tst_clipboardmanager_capture_x11.moc"
