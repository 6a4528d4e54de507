// What the views learn of the file a copied URL names: read on the probe's own threads, from
// regular files only (a named pipe is never opened), the dimensions of an image from its header
// however large it is, and a neutral state until the answer, which is dropped when the URL
// changed in between.
#include "fileshapes.h"
#include "hungmount.h"
#include "testenv.h"
#include "ui/fileprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// Far above what reading a header costs on a loaded machine, far below a decode of 1 GB.
constexpr int kAnswerMs = 5000;

} // namespace

class TestFileProbe : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_small;
    QString m_huge;
    QString m_text;
    QString m_broken;
    QString m_fifo;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_small = m_dir.filePath("pixels.png");
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(m_small));
        m_huge = m_dir.filePath("scan.png");
        QVERIFY(writeOneColourPng(m_huge, 16000, 16000));
        m_text = m_dir.filePath("notes.txt");
        QVERIFY(writeFile(m_text, "not an image\n"));
        m_broken = m_dir.filePath("broken.png");
        QVERIFY(writeFile(m_broken, "not an image\n"));
        m_fifo = m_dir.filePath("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
        QVERIFY(QDir().mkpath(m_dir.filePath("folder")));
    }

    // Kind, size and image dimensions by what the path names.
    void probeByKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("imageSize");
        QTest::newRow("small image") << "pixels.png" << int(FileProbe::Kind::File) << QSize(3, 2);
        QTest::newRow("16000x16000 image")
            << "scan.png" << int(FileProbe::Kind::File) << QSize(16000, 16000);
        QTest::newRow("text") << "notes.txt" << int(FileProbe::Kind::File) << QSize();
        QTest::newRow("text named .png") << "broken.png" << int(FileProbe::Kind::File) << QSize();
        QTest::newRow("folder") << "folder" << int(FileProbe::Kind::Folder) << QSize();
        QTest::newRow("named pipe") << "pipe" << int(FileProbe::Kind::Other) << QSize();
        QTest::newRow("missing") << "gone.png" << int(FileProbe::Kind::Missing) << QSize();
    }
    void probeByKind()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QSize, imageSize);
        const QString path = m_dir.filePath(name);
        const FifoOpenWatch watch(m_fifo);
        QElapsedTimer timer;
        timer.start();
        const FileProbe::Info info = FileProbe::probe(path);
        QVERIFY2(timer.elapsed() < kAnswerMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(int(info.kind), kind);
        QCOMPARE(info.imageSize, imageSize);
        QCOMPARE(info.size, kind == int(FileProbe::Kind::File) ? QFileInfo(path).size() : -1);
        QCOMPARE(watch.opens(), 0);
    }

    // The view's object: neutral at once, the answer from another thread, for a named pipe too,
    // which nobody opens.
    void answersOffTheGuiThread_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("isImage");
        QTest::newRow("16000x16000 image") << "scan.png" << true << true;
        QTest::newRow("named pipe") << "pipe" << true << false;
        QTest::newRow("text") << "notes.txt" << true << false;
        QTest::newRow("missing") << "gone.png" << false << false;
    }
    void answersOffTheGuiThread()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(bool, isImage);
        const FifoOpenWatch watch(m_fifo);
        UrlFileInfo info;
        QSignalSpy answered(&info, &UrlFileInfo::infoChanged);
        QElapsedTimer timer;
        timer.start();
        info.setUrl(QUrl::fromLocalFile(m_dir.filePath(name)));
        // The setter returned at once (a pipe opened here would have held it until the watch
        // let it go), with nothing known yet.
        QVERIFY2(timer.elapsed() < kAnswerMs, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!info.ready());
        QVERIFY(!info.isImage());
        QVERIFY(answered.wait(kAnswerMs));
        QVERIFY(info.ready());
        QCOMPARE(info.exists(), exists);
        QCOMPARE(info.isImage(), isImage);
        QCOMPARE(watch.opens(), 0);
    }

    // Only a regular file is opened: a pipe (whose open would wait for a writer), a device or a
    // folder is refused before any open, and the pipe's open would be seen however short.
    void opensRegularFilesOnly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opens");
        QTest::newRow("regular file") << "pixels.png" << true;
        QTest::newRow("named pipe") << "pipe" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("device") << "/dev/null" << false;
    }
    void opensRegularFilesOnly()
    {
        QFETCH(QString, path);
        QFETCH(bool, opens);
        const FifoOpenWatch watch(m_fifo);
        QFile file;
        QCOMPARE(FileProbe::openRegularFile(
                     QDir::isAbsolutePath(path) ? path : m_dir.filePath(path), file),
                 opens);
        file.close();
        QCOMPARE(watch.opens(), 0);
    }

    // The URL changes while the look-up of the earlier one waits on a mount that does not
    // answer: the later one answers, and the earlier answer is dropped whenever it comes.
    void answerForAnEarlierUrlDropped()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        UrlFileInfo info;
        UrlFileInfo witness;
        info.setUrl(QUrl::fromLocalFile(share.path("file-early")));
        info.setUrl(QUrl::fromLocalFile(m_text));
        QVERIFY(waitUntil([&] { return info.ready(); }, kAnswerMs));
        QVERIFY(info.isFile());
        witness.setUrl(QUrl::fromLocalFile(share.path("file-witness")));
        share.release();
        QVERIFY(waitUntil([&] { return witness.ready(); }, kAnswerMs));
        QTest::qWait(200);
        QCOMPARE(info.url(), QUrl::fromLocalFile(m_text));
        QCOMPARE(info.size(), QFileInfo(m_text).size());
    }

    // Look-ups wait on a mount that does not answer, more of them than any pool has threads:
    // the calls return at once, and files elsewhere (a missing one, a pipe, an image) get their
    // answers meanwhile; the hung ones answer once the mount does.
    void hungMountHoldsOnlyItsOwn()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        QElapsedTimer took;
        took.start();
        std::vector<std::unique_ptr<UrlFileInfo>> hung;
        for (int i = 0; i < 12; ++i) {
            hung.push_back(std::make_unique<UrlFileInfo>());
            hung.back()->setUrl(QUrl::fromLocalFile(share.path(QString("file-%1").arg(i))));
        }
        QVERIFY(waitUntil([&] { return share.lookUps() > 0; }, kAnswerMs));
        QTest::qWait(1500); // long enough for look-ups to be taken as stuck
        UrlFileInfo missing, pipe, image;
        missing.setUrl(QUrl::fromLocalFile(m_dir.filePath("gone.png")));
        pipe.setUrl(QUrl::fromLocalFile(m_fifo));
        image.setUrl(QUrl::fromLocalFile(m_small));
        QVERIFY2(took.elapsed() < 1500 + kAnswerMs, qPrintable(QString::number(took.elapsed())));
        QVERIFY(
            waitUntil([&] { return missing.ready() && pipe.ready() && image.ready(); }, kAnswerMs));
        QVERIFY(!missing.exists());
        QVERIFY(pipe.exists() && !pipe.isFile());
        QCOMPARE(image.imageSize(), QSize(3, 2));
        for (const auto& info : hung)
            QVERIFY(!info->ready());
        share.release();
        for (const auto& info : hung)
            QVERIFY(waitUntil([&] { return info->ready(); }, kAnswerMs * 2));
        for (const auto& info : hung)
            QVERIFY(info->isFile());
    }

    // Two look-ups of a mount wait on it (all its lane runs at once); the mount's root itself
    // still answers, and its look-up is not held behind the two for as long as they wait.
    void stuckLookUpsFreeTheirLane()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        const auto kindOf = [](const QString& path) {
            return FileProbe::lookUp(path, [path] { return FileProbe::kindOf(path); });
        };
        QList<QFuture<FileProbe::Kind>> hung;
        for (const char* name : {"file-a", "file-b"})
            hung.append(kindOf(share.path(name)));
        QVERIFY(waitUntil([&] { return share.lookUps() > 0; }, kAnswerMs));
        QCOMPARE(FileProbe::mountOf(share.path("file-a")), share.mountPoint());
        const QFuture<FileProbe::Kind> root = kindOf(share.mountPoint());
        QVERIFY(waitUntil([&] { return root.isFinished(); }, kAnswerMs));
        QCOMPARE(root.result(), FileProbe::Kind::Folder);
        for (const auto& future : hung)
            QVERIFY(!future.isFinished());
        share.release();
        for (const auto& future : hung) {
            QVERIFY(waitUntil([&] { return future.isFinished(); }, kAnswerMs));
            QCOMPARE(future.result(), FileProbe::Kind::File);
        }
    }

    // A view that moved on drops the look-ups it queued: those that had not started never
    // reach the file system.
    void lookUpsNobodyWaitsForAreDropped()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        UrlFileInfo info;
        for (int i = 0; i < 20; ++i)
            info.setUrl(QUrl::fromLocalFile(share.path(QString("file-%1").arg(i))));
        info.setUrl(QUrl::fromLocalFile(m_small));
        QVERIFY(waitUntil([&] { return info.ready(); }, kAnswerMs));
        // Time for look-ups that wait to be taken as stuck, and later ones to start.
        QTest::qWait(2500);
        share.release();
        UrlFileInfo witness;
        witness.setUrl(QUrl::fromLocalFile(share.path("file-witness")));
        QVERIFY(waitUntil([&] { return witness.ready(); }, kAnswerMs));
        QTest::qWait(300);
        int ran = 0;
        for (int i = 0; i < 20; ++i)
            ran += share.lookUps(QString("file-%1").arg(i)) > 0 ? 1 : 0;
        // Those already running when the view moved on; none of those queued.
        QVERIFY2(ran <= 2, qPrintable(QString::number(ran)));
        QCOMPARE(info.imageSize(), QSize(3, 2));
    }
};

QTEST_MAIN(TestFileProbe)
#include "tst_fileprobe.moc"
