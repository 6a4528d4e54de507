// Work whose result goes away with the program, once the program quits: a drag writes no file
// into the temp folder being removed, an image's PNG encode stops, no file is created. Files the
// user keeps are whole or absent: one cut short leaves nothing under its name, and the quit lets
// one being written end.
#include "data/blobcodec.h"
#include "data/imageencoding.h"
#include "disposablework.h"
#include "ui/draghelper.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestDisposableWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileCutShortLeavesNoPart_data()
    {
        QTest::addColumn<bool>("exportName");
        QTest::newRow("export file") << true;
        QTest::newRow("named file") << false;
    }

    // The process ends in the middle of the write (here: past its file size limit).
    void fileCutShortLeavesNoPart()
    {
        QFETCH(bool, exportName);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray bytes(1 << 20, 'x');
        const auto write = [&] {
            if (exportName)
                return DragHelper::writePngFile(bytes, folder.path());
            return writeWholeFile(
                folder.path(),
                [name = QStringLiteral("kept.png")]() mutable { return std::exchange(name, {}); },
                DragHelper::OwnerOnly,
                [&bytes](QFile& file) { return file.write(bytes) == bytes.size(); });
        };
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const rlimit limit {64 << 10, 64 << 10};
            setrlimit(RLIMIT_FSIZE, &limit);
            write();
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());

        // Whole, with nothing beside it.
        const QString path = write();
        QVERIFY(!path.isEmpty());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QFileInfo(path).fileName()});
    }

    // As a file created with the permissions: less the file mode mask.
    void wholeFileTakesTheModeMask()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const mode_t before = umask(027);
        const QString path = writeWholeFile(
            folder.path(), [] { return QStringLiteral("shared.png"); },
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther,
            [](QFile& file) { return file.write("x") == 1; });
        umask(before);
        QVERIFY(!path.isEmpty());
        struct stat st
        {
        };
        QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0640));
    }

    void nothingIsMadeOnceTheProgramQuits()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        CachedRow row;
        row.id = 7;
        row.dt_text = compressBlob("dragged text");
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        const auto files
            = [&folder] { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); };

        // Before the quit: the drag's file and the image's PNG are made.
        QCOMPARE(DragHelper::contentOf(row, folder.path()).files.size(), 1);
        QCOMPARE(files().size(), 1);
        QVERIFY(!pngFileOf(image).isEmpty());

        // A file the user keeps, being written when the quit comes.
        QSemaphore writing;
        QSemaphore wrote;
        QThread* keeper = QThread::create([&] {
            DisposableWork::keepFile([&] {
                writing.release();
                wrote.acquire();
                return QStringLiteral("kept");
            });
        });
        keeper->start();
        writing.acquire();

        DisposableWork::abandon();
        // The quit's end waits for it.
        QThread* end = QThread::create([] { DisposableWork::finishKeptFiles(); });
        end->start();
        QVERIFY(!end->wait(QDeadlineTimer(200)));
        wrote.release();
        QVERIFY(end->wait());
        QVERIFY(keeper->wait());
        delete end;
        delete keeper;
        bool kept = false;
        QCOMPARE(DisposableWork::keepFile([&kept] {
                     kept = true;
                     return QStringLiteral("kept");
                 }),
                 QString());
        QVERIFY(!kept);

        QVERIFY(DragHelper::contentOf(row, folder.path()).files.isEmpty());
        QCOMPARE(files().size(), 1);
        QVERIFY(pngFileOf(image).isEmpty());
        bool created = false;
        QCOMPARE(DisposableWork::createFiles([&created] {
                     created = true;
                     return QStringLiteral("made");
                 }),
                 QString());
        QVERIFY(!created);
    }
};

QTEST_MAIN(TestDisposableWork)
#include "tst_disposablework.moc"
