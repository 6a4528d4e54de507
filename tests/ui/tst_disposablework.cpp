// Work whose result goes away with the program, once the program quits: a drag writes no file
// into the temp folder being removed, an image's PNG encode stops, no file is created.
#include "data/blobcodec.h"
#include "data/imageencoding.h"
#include "disposablework.h"
#include "ui/draghelper.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class TestDisposableWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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

        DisposableWork::abandon();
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
