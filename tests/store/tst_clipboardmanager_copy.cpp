// The manager's copy functions on the in-process clipboard of the offscreen platform: single
// values go on the clipboard unmarked (capture records them like a user's copy), and image files
// go on it as PNG files that fit the screen, made on a worker; a later copy wins.
#include "appfolders.h"
#include "data/clipboardmanager.h"
#include "data/itemcodec.h"
#include "fileshapes.h"
#include "inihelper.h"
#include "model/sourcemodel.h"
#include "os/clipboard.h"
#include "testenv.h"
#include "ui/fileprobe.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <sys/stat.h>

class TstClipboardManagerCopy : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<IniHelper> m_ini;
    std::unique_ptr<ClipboardManager> m_mgr;
    QString m_dir;

    static const QMimeData* current() { return QGuiApplication::clipboard()->mimeData(); }

    // The PNG file that the clipboard offers: bytes held ready, not an image that Qt would
    // encode on the GUI thread at each paste (that one offers no such bytes).
    static QByteArray copiedPng()
    {
        const QMimeData* mime = current();
        return mime && mime->hasImage() ? mime->data(QStringLiteral("image/png")) : QByteArray();
    }
    static QImage copiedImage() { return QImage::fromData(copiedPng(), "png"); }
    static bool imageCopied() { return !copiedPng().isEmpty(); }

    // An image whose left half is red and right half blue, so that a turn shows.
    static QImage halves(const QSize& size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
        return image;
    }

    // A PNG file of noise, so that its pixel data is most of it.
    static QByteArray noisePng(const QSize& size)
    {
        QImage image(size, QImage::Format_RGB32);
        quint32 seed = 1;
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        return png;
    }

    QString writeImage(const QString& name, const QImage& image, const char* format)
    {
        const QString path = m_dir + name;
        return QImageWriter(path, format).write(image) ? path : QString();
    }

    // A JPEG file whose EXIF orientation tag says "turn a quarter clockwise" (Qt writes none).
    QString writeTurnedJpeg(const QString& name, const QImage& stored)
    {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "jpeg").write(stored))
            return {};
        const QByteArray exif = QByteArray("Exif\0\0MM\0\x2a\0\0\0\x08", 14)
            + QByteArray("\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 18);
        QByteArray segment("\xff\xe1");
        segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff));
        jpeg.insert(2, segment + exif); // after the start-of-image marker
        const QString path = m_dir + name;
        return writeFile(path, jpeg) ? path : QString();
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY(m_env->isValid());
        QVERIFY(QDir().mkpath(dataDir()));
        m_dir = m_env->root() + QStringLiteral("/files/");
        QVERIFY(QDir().mkpath(m_dir));
        m_ini = std::make_unique<IniHelper>(qApp);
        m_ini->loadDefaults();
        m_mgr = std::make_unique<ClipboardManager>(qApp);
        Clipboard::Instance()->setText(QStringLiteral("before"), true, true);
    }

    void cleanup()
    {
        m_mgr.reset();
        m_ini.reset();
        m_env.reset();
    }

    void copiesOneValueUnmarked_data()
    {
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QVariant>("color");

        const QColor blue(QStringLiteral("#1e90ff"));
        QTest::newRow("colour") << QByteArray("copyColor") << QVariant(blue)
                                << QStringLiteral("#1e90ff") << QString() << QList<QUrl>()
                                << QVariant(blue);
        QTest::newRow("text") << QByteArray("copyPlainText")
                              << QVariant(QStringLiteral("plain ✓ text\nline two"))
                              << QStringLiteral("plain ✓ text\nline two") << QString()
                              << QList<QUrl>() << QVariant();
        QTest::newRow("html") << QByteArray("copyHtml")
                              << QVariant(QStringLiteral("<p><b>bold</b> words</p>"))
                              << QStringLiteral("bold words")
                              << QStringLiteral("<p><b>bold</b> words</p>") << QList<QUrl>()
                              << QVariant();
        const QString path = QStringLiteral("/home/user/some dir/file #1.txt");
        QTest::newRow("file path")
            << QByteArray("copyUrl") << QVariant(path) << QString() << QString()
            << QList<QUrl> {QUrl::fromLocalFile(path)} << QVariant();
    }

    void copiesOneValueUnmarked()
    {
        QFETCH(QByteArray, function);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QList<QUrl>, urls);
        QFETCH(QVariant, color);

        // Called by name, as QML calls it.
        const QMetaObject* meta = m_mgr->metaObject();
        QMetaMethod method;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).name() == function)
                method = meta->method(i);
        }
        QVERIFY(method.isValid());
        QCOMPARE(method.parameterCount(), 1);
        QVariant arg = value;
        QVERIFY(arg.convert(method.parameterMetaType(0)));
        QVERIFY(method.invoke(m_mgr.get(), QGenericArgument(arg.typeName(), arg.constData())));

        const QMimeData* mime = current();
        QVERIFY(mime);
        if (!text.isEmpty())
            QCOMPARE(mime->text(), text);
        if (!html.isEmpty())
            QCOMPARE(mime->html(), html);
        QCOMPARE(mime->hasHtml(), !html.isEmpty());
        QCOMPARE(mime->urls(), urls);
        if (!urls.isEmpty())
            QCOMPARE(mime->urls().first().toLocalFile(), value.toString());
        QCOMPARE(mime->colorData(), color);
        // Not Nestrel's own data: capture stores it like any copy.
        QVERIFY(!Clipboard::Instance()->ownData());
        QVERIFY(mime->property(Clipboard::FilterMark).isNull());
        QVERIFY(mime->property(Clipboard::Roll2TopMark).isNull());
    }

    void syncModel2ClipboardPutsNewestBack()
    {
        SourceModel* source = m_mgr->sourceModel();
        QVERIFY(source && m_mgr->proxyMain());
        // An empty history leaves the clipboard alone.
        m_mgr->syncModel2Clipboard();
        QCOMPARE(current()->text(), QStringLiteral("before"));

        for (const QString& text : {QStringLiteral("older"), QStringLiteral("newest")}) {
            QMimeData mime;
            mime.setText(text);
            QVERIFY(source->addRow(&mime, mimeDataMd5(&mime)));
        }
        m_mgr->syncModel2Clipboard();
        QCOMPARE(current()->text(), QStringLiteral("newest"));
        // Nestrel's own write: not captured again, and the list goes back to its first row.
        QCOMPARE(current()->property(Clipboard::FilterMark).toString(), QStringLiteral("true"));
        QCOMPARE(current()->property(Clipboard::Roll2TopMark).toString(), QStringLiteral("true"));
    }

    void copiesImageOfFile_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("url list") << QStringLiteral("urls");
        QTest::newRow("js array of urls") << QStringLiteral("variants");
        QTest::newRow("js array of texts") << QStringLiteral("texts");
    }

    void copiesImageOfFile()
    {
        QFETCH(QString, form);
        const QImage image = halves(QSize(40, 20));
        const QString png = writeImage(QStringLiteral("picture.png"), image, "png");
        const QString other = writeImage(QStringLiteral("second.png"), halves({8, 8}), "png");
        QVERIFY(!png.isEmpty() && !other.isEmpty());
        const QList<QUrl> urls {QUrl::fromLocalFile(png), QUrl::fromLocalFile(other)};
        QVariant v;
        if (form == QLatin1String("urls"))
            v = QVariant::fromValue(urls);
        else if (form == QLatin1String("variants"))
            v = QVariantList {urls.at(0), urls.at(1)};
        else
            v = QVariantList {urls.at(0).toString(), urls.at(1).toString()};

        m_mgr->copyImageContent(v);
        QVERIFY(waitUntil(imageCopied, 10000));
        const QMimeData* mime = current();
        const QImage copied = copiedImage();
        QCOMPARE(copied.size(), image.size()); // the first file
        QCOMPARE(copied.pixelColor(2, 10), QColor(Qt::red));
        QVERIFY(!Clipboard::Instance()->ownData());
        QVERIFY(mime->property(Clipboard::FilterMark).isNull());
    }

    // What a paste of another program gets is a PNG file made on a worker: a PNG file that fits
    // the screen as it is, any other image encoded anew. Nothing is left for Qt to encode on the
    // GUI thread when the image is asked for.
    void offersPngBytes_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("asStored");
        QTest::newRow("PNG file") << QByteArray("png") << true;
        QTest::newRow("BMP file") << QByteArray("bmp") << false;
    }

    void offersPngBytes()
    {
        QFETCH(QByteArray, format);
        QFETCH(bool, asStored);
        const QImage image = halves(QSize(64, 32));
        const QString path = writeImage(QStringLiteral("picture.") + format, image, format);
        QVERIFY(!path.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        m_mgr->copyImageContent(QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(path)}));
        QVERIFY(waitUntil(imageCopied, 10000));
        const QMimeData* mime = current();
        // PNG bytes, not an image held as pixels ("application/x-qt-image" of QMimeData).
        QCOMPARE(mime->formats(), QStringList {QStringLiteral("image/png")});
        const QByteArray png = copiedPng();
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QCOMPARE(png == bytes, asStored);
        const QImage copied = copiedImage();
        QCOMPARE(copied.size(), image.size());
        QCOMPARE(copied.pixelColor(2, 10), QColor(Qt::red));
        QCOMPARE(copied.pixelColor(60, 10), QColor(Qt::blue));
    }

    void scalesImageToTheScreen_data()
    {
        QTest::addColumn<bool>("quarterTurn");
        QTest::newRow("as stored") << false;
        QTest::newRow("turned by its orientation tag") << true;
    }

    void scalesImageToTheScreen()
    {
        QFETCH(bool, quarterTurn);
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QSize available = screen->availableSize();
        QVERIFY(available.isValid());
        // Three times the screen's width, as shown.
        QSize shown(available.width() * 3, available.height());
        const QSize stored = quarterTurn ? shown.transposed() : shown;
        const QString path = quarterTurn
            ? writeTurnedJpeg(QStringLiteral("big.jpg"), halves(stored))
            : writeImage(QStringLiteral("big.jpg"), halves(stored), "jpeg");
        QVERIFY(!path.isEmpty());
        QCOMPARE(
            bool(QImageReader(path).transformation() & QImageIOHandler::TransformationRotate90),
            quarterTurn);

        m_mgr->copyImageContent(QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(path)}));
        QVERIFY(waitUntil(imageCopied, 10000));
        const QImage copied = copiedImage();
        const QSize expected = shown.scaled(available, Qt::KeepAspectRatio);
        QVERIFY2(qAbs(copied.width() - expected.width()) <= 1
                     && qAbs(copied.height() - expected.height()) <= 1,
                 qPrintable(QStringLiteral("%1x%2").arg(copied.width()).arg(copied.height())));
    }

    // An image file whose open waits (a mount that is slow to answer): the call returns at once
    // and the image comes once the file could be read.
    void copyReturnsWhileTheFileWaits()
    {
        const QString png = writeImage(QStringLiteral("held.png"), halves(QSize(40, 20)), "png");
        QVERIFY(!png.isEmpty());
        const FileOpenHold hold(png, 6000);
        if (!hold.isValid())
            QSKIP("fanotify permission events need root");
        QElapsedTimer took;
        took.start();
        m_mgr->copyImageContent(QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(png)}));
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(waitUntil(imageCopied, 20000));
        QCOMPARE(hold.opens(), 1);
        QCOMPARE(copiedImage().size(), QSize(40, 20));
    }

    // A copy made while "Copy image" still waits for its file wins: the image that comes later
    // is dropped.
    void laterCopyWinsOverWaitingImage_data()
    {
        QTest::addColumn<QString>("later");
        QTest::newRow("copied text") << QStringLiteral("text");
        QTest::newRow("stored item copied back") << QStringLiteral("item");
        QTest::newRow("another image file") << QStringLiteral("image");
    }

    void laterCopyWinsOverWaitingImage()
    {
        QFETCH(QString, later);
        const QString held = writeImage(QStringLiteral("held.png"), halves(QSize(40, 20)), "png");
        const QString other = writeImage(QStringLiteral("other.bmp"), halves(QSize(8, 6)), "bmp");
        QVERIFY(!held.isEmpty() && !other.isEmpty());
        QMimeData stored;
        stored.setText(QStringLiteral("stored text"));
        QVERIFY(m_mgr->sourceModel()->addRow(&stored, mimeDataMd5(&stored)));
        const FileOpenHold hold(held, 1500);
        if (!hold.isValid())
            QSKIP("fanotify permission events need root");

        m_mgr->copyImageContent(QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(held)}));
        QVERIFY(waitUntil([&] { return hold.opens() == 1; }, 10000));
        if (later == QLatin1String("text"))
            m_mgr->copyPlainText(QStringLiteral("later text"));
        else if (later == QLatin1String("item"))
            m_mgr->syncModel2Clipboard();
        else
            m_mgr->copyImageContent(QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(other)}));

        // The held file has been read and its image made (or dropped) once the cursor is back.
        QVERIFY(waitUntil([] { return !QGuiApplication::overrideCursor(); }, 20000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (later == QLatin1String("image")) {
            QCOMPARE(copiedImage().size(), QSize(8, 6));
        } else {
            QVERIFY(!current()->hasImage());
            QCOMPARE(current()->text(),
                     later == QLatin1String("text") ? QStringLiteral("later text")
                                                    : QStringLiteral("stored text"));
        }
    }

    void leavesClipboardAloneWithoutImage_data()
    {
        QTest::addColumn<QString>("file"); // "" for no URL at all
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");
        const QString any = QStringLiteral("not an image:");
        QTest::newRow("no url") << QString() << QByteArray() << QString();
        QTest::newRow("not an image")
            << QStringLiteral("notes.png") << QByteArray("plain notes") << any;
        QTest::newRow("empty file") << QStringLiteral("empty.png") << QByteArray("") << any;
        // A PNG whose header reads well but whose pixels stop short.
        QTest::newRow("cut-off PNG") << QStringLiteral("cut.png") << QByteArray("<cut png>") << any;
        // More pixels than the store keeps: refused from its header.
        QTest::newRow("too large") << QStringLiteral("huge.png") << QByteArray("<huge png>")
                                   << QStringLiteral("not an image:.* too large: 9000x8000");
        QTest::newRow("missing file") << QStringLiteral("gone.png") << QByteArray() << any;
        // A pipe without a writer: opening it would wait for ever.
        QTest::newRow("named pipe") << QStringLiteral("pipe.png") << QByteArray("<pipe>") << any;
    }

    void leavesClipboardAloneWithoutImage()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        QVariant v = QVariantList();
        if (!file.isEmpty()) {
            const QString path = m_dir + file;
            if (content == "<pipe>")
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else if (content == "<huge png>")
                QVERIFY(writeOneColourPng(path, 9000, 8000));
            else if (content == "<cut png>")
                QVERIFY(writeFile(path, noisePng(QSize(300, 200)).chopped(3000)));
            else if (!content.isNull())
                QVERIFY(writeFile(path, content));
            v = QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(path)});
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        }
        std::unique_ptr<FifoOpenWatch> watch;
        if (content == "<pipe>")
            watch = std::make_unique<FifoOpenWatch>(m_dir + file);
        const QMimeData* before = current();
        QElapsedTimer took;
        took.start();
        m_mgr->copyImageContent(v);
        // The file is read off the GUI thread: the call returns at once, the answer comes later.
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(waitUntil([] { return !QGuiApplication::overrideCursor(); }, 10000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(current() == before); // not even replaced by equal data
        if (watch)
            QCOMPARE(watch->opens(), 0);
        QCOMPARE(current()->text(), QStringLiteral("before"));
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TstClipboardManagerCopy)
#include "tst_clipboardmanager_copy.moc"
