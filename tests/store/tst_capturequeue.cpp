// The capture queue, with the in-process clipboard of the offscreen platform: captures wait in
// the order of the copies while their rows are prepared on a worker thread or while the database
// cannot take them (locked by another program, read-only), and are written once it can; images
// that do not decode are unsupported data; the keys are those of the plain capture.
#include "appfolders.h"
#include "data/blobcodec.h"
#include "data/clipboardmanager.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "inihelper.h"
#include "logcollector.h"
#include "mainitemdb.h"
#include "model/pagedclipboardmodel.h"
#include "os/clipboard.h"
#include "qmlhelper.h"
#include "testenv.h"

#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// A picture with enough detail that encoding it takes a while.
QImage busyImage(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0x00ffffffu);
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Clipboard data as another program sends it: the image as file bytes, not decoded.
QMimeData* foreignImage(const QByteArray& bytes)
{
    auto* data = new QMimeData;
    data->setData("application/x-qt-image", bytes);
    return data;
}

QMimeData* textData(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

// Rows of the history, newest first.
QStringList historyTexts()
{
    QStringList texts;
    for (const QVariant& text : itemColumn("SELECT plain_text FROM kx_table WHERE "
                                           "CAST(ctime AS INTEGER) > 0 ORDER BY "
                                           "CAST(ctime AS INTEGER) DESC, id DESC"))
        texts << text.toString();
    return texts;
}

} // namespace

class TstCaptureQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lockedDatabaseKeepsCapturesInOrder();
    void readOnlyDatabaseKeepsCapturesUntilWritable();
    void copyDuringLockedStartIsStoredOnceFree();
    void copyDuringReadOnlyFolderIsStoredOnceWritable();
    void imageIsQueuedAheadOfLaterText();
    void quitWritesQueuedCaptures();
    void keysAreThoseOfThePlainCapture_data();
    void keysAreThoseOfThePlainCapture();
    void undecodableDataIsUnsupported_data();
    void undecodableDataIsUnsupported();

private:
    void start();
    // Puts data on the clipboard as another program would and lets the monitor report it.
    void copy(QMimeData* data)
    {
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        Clipboard::Instance()->checkClipboard();
    }
    bool settled()
    {
        return waitUntil([&] { return m_mgr->pendingCaptureCount() == 0; }, 60000);
    }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<IniHelper> m_ini;
    std::unique_ptr<ClipboardManager> m_mgr;
};

void TstCaptureQueue::init()
{
    m_env = std::make_unique<TestEnv>();
    QVERIFY(QDir().mkpath(dataDir()));
}

void TstCaptureQueue::cleanup()
{
    m_mgr.reset();
    m_ini.reset();
    m_env.reset();
}

void TstCaptureQueue::start()
{
    m_ini = std::make_unique<IniHelper>(qApp);
    m_ini->loadDefaults();
    m_mgr = std::make_unique<ClipboardManager>(qApp);
    QTest::qWait(0);
}

void TstCaptureQueue::lockedDatabaseKeepsCapturesInOrder()
{
    start();
    copy(textData("before the lock"));
    QCOMPARE(countItems(), 1);
    QVERIFY(waitUntil([&] { return m_mgr->pagedMain()->rowCount() == 1; }));

    // Another program holds the database: copies made meanwhile wait in memory.
    QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
    locker.setDatabaseName(dataDir() + "nestrel.db");
    QVERIFY(locker.open());
    {
        QSqlQuery lock(locker);
        QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
        for (const char* text : {"one", "two", "three", "two", "four", "five"})
            copy(textData(text));
        QCOMPARE(m_mgr->pendingCaptureCount(), 6);
        // The copies do not stall on the lock one after another: the window goes on answering.
        QTest::qWait(300);
        QCOMPARE(countItems("1", locker), 1);
        QVERIFY(lock.exec("ROLLBACK"));
    }
    locker.close();
    locker = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");

    // Once released, every copy is stored in the order it was made; the second "two" moved the
    // first one up, as a copy does.
    QVERIFY(settled());
    QCOMPARE(historyTexts(),
             QStringList({"five", "four", "two", "three", "one", "before the lock"}));
    QVERIFY(waitUntil([&] { return m_mgr->pagedMain()->rowCount() == 6; }));
    QCOMPARE(m_mgr->pagedMain()->getPlain(0), QString("five"));
    QCOMPARE(m_mgr->getCurItemMd5(), mimeDataMd5(QGuiApplication::clipboard()->mimeData()));
}

void TstCaptureQueue::readOnlyDatabaseKeepsCapturesUntilWritable()
{
    // A database file the user cannot write: copies are kept, the user is told once, and they
    // are written once the file can be written again, without a restart.
    start();
    copy(textData("seed"));
    m_mgr.reset();
    const QString path = dataDir() + "nestrel.db";
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    const int code = m_env->runUnprivileged([&] {
        int code = 0;
        {
            ClipboardManager mgr;
            QSignalSpy tray(QmlHelper::Instance(), &QmlHelper::sigShowTrayText);
            // The tray comes up with monitoring; the notice waits for it.
            mgr.setPaused(false);
            mgr.setPaused(true);
            for (const char* text : {"kept one", "kept two"}) {
                QGuiApplication::clipboard()->setMimeData(textData(text), QClipboard::Clipboard);
                Clipboard::Instance()->checkClipboard();
            }
            if (tray.count() != 1 || !tray.first().first().toString().contains("read-only"))
                code = 3;
            else if (mgr.pendingCaptureCount() != 2 || countItems() != 1)
                code = 4;
            else if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
                code = 5;
            else if (!waitUntil([&] { return mgr.pendingCaptureCount() == 0; }, 15000))
                code = 6;
            else if (countItems("plain_text LIKE 'kept%'") != 2 || tray.count() != 1)
                code = 7;
        }
        return code;
    });
    QCOMPARE(code, 0);
}

void TstCaptureQueue::copyDuringLockedStartIsStoredOnceFree()
{
    // Another program holds the database, readers shut out too, while Nestrel starts: the item
    // table cannot even be read. A copy made then is kept and stored once the lock ends.
    start();
    copy(textData("before"));
    m_mgr.reset();
    QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
    locker.setDatabaseName(dataDir() + "nestrel.db");
    QVERIFY(locker.open());
    {
        QSqlQuery lock(locker);
        QVERIFY(lock.exec("PRAGMA locking_mode=EXCLUSIVE"));
        QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
        QVERIFY(lock.exec("UPDATE kx_table SET selection = 'locked'"));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read db schema"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("db is in use, not migrated"));
    start();
    QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
    copy(textData("while locked"));
    QCOMPARE(m_mgr->pendingCaptureCount(), 1);

    // Exclusive locking mode holds the file until the connection closes.
    locker.close();
    locker = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");
    QVERIFY(waitUntil([&] { return m_mgr->pendingCaptureCount() == 0; }, 15000));
    QCOMPARE(historyTexts(), QStringList({"while locked", "before"}));
    QCOMPARE(
        itemCell("SELECT display_type FROM kx_table WHERE plain_text = 'while locked'").toInt(),
        int(dt_txt));
    QCOMPARE(toasts.count(), 0);
    QVERIFY(waitUntil([&] { return m_mgr->pagedMain()->getPlain(0) == "while locked"; }));
}

void TstCaptureQueue::copyDuringReadOnlyFolderIsStoredOnceWritable()
{
    // The data folder cannot be written while Nestrel starts (the database's log and index cannot
    // be made): a copy made then is stored once the folder can be written again.
    start();
    copy(textData("before"));
    m_mgr.reset();
    QVERIFY(QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::ExeOwner));
    const int code = m_env->runUnprivileged([&] {
        ClipboardManager mgr;
        QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
        QGuiApplication::clipboard()->setMimeData(textData("while read-only"),
                                                  QClipboard::Clipboard);
        Clipboard::Instance()->checkClipboard();
        if (mgr.pendingCaptureCount() != 1)
            return 3;
        if (!QFile::setPermissions(dataDir(),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return 4;
        if (!waitUntil([&] { return mgr.pendingCaptureCount() == 0; }, 15000))
            return 5;
        if (historyTexts() != QStringList({"while read-only", "before"}))
            return 6;
        return toasts.isEmpty() ? 0 : 7;
    });
    QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(code, 0);
}

void TstCaptureQueue::imageIsQueuedAheadOfLaterText()
{
    start();
    LogCollector log;
    copy(foreignImage(encoded(busyImage(2000, 1500, 1))));
    QTest::qWait(100);
    copy(textData("copied after the image"));
    QVERIFY(settled());

    // Both stored, the image first and the text newest, whatever finished first.
    QCOMPARE(itemColumn("SELECT display_type FROM kx_table ORDER BY id"),
             QVariantList({int(dt_img), int(dt_txt)}));
    QCOMPARE(historyTexts(), QStringList({"copied after the image", "Image"}));
    QVERIFY(!imageFromBlob(
                 itemCell("SELECT dt_image FROM kx_table WHERE display_type = 3").toByteArray())
                 .isNull());
    // The log tells the captures in the order of the copies.
    const QStringList stored = log.lines().filter("syncClipboard2Model: new data");
    QCOMPARE(stored.size(), 2);
    QCOMPARE(m_mgr->getCurItemMd5(), mimeDataMd5(QGuiApplication::clipboard()->mimeData()));
}

void TstCaptureQueue::quitWritesQueuedCaptures()
{
    start();
    copy(foreignImage(encoded(busyImage(2000, 1500, 2))));
    copy(textData("right before quit"));
    QVERIFY(m_mgr->pendingCaptureCount() > 0);
    m_mgr.reset();
    // The next start finds both.
    start();
    QCOMPARE(historyTexts(), QStringList({"right before quit", "Image"}));
}

void TstCaptureQueue::keysAreThoseOfThePlainCapture_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"text", "long text", "html", "urls", "color", "image",
                             "translucent image", "png bytes", "jpeg bytes", "image and text"})
        QTest::newRow(kind) << QString(kind);
}

void TstCaptureQueue::keysAreThoseOfThePlainCapture()
{
    // The key of a row the queue wrote is the one the capture on the GUI thread computed from the
    // image Qt decoded, with Qt's own PNG writer: old rows still deduplicate against new copies.
    QFETCH(QString, kind);
    start();
    const QImage picture = kind == "translucent image"
        ? busyImage(400, 300, 3).convertToFormat(QImage::Format_ARGB32)
        : busyImage(400, 300, 3);
    auto* data = new QMimeData;
    auto* plain = new QMimeData; // what Qt's own decoding gives the plain capture
    if (kind == "text" || kind == "long text") {
        const QString text = kind == "text" ? "some words" : QString(25000, QChar('w'));
        data->setText(text);
        plain->setText(text);
    } else if (kind == "html") {
        data->setHtml("<p>rich <b>words</b></p>");
        data->setText("rich words");
        plain->setHtml("<p>rich <b>words</b></p>");
        plain->setText("rich words");
    } else if (kind == "urls") {
        data->setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.org/x")});
        plain->setUrls(data->urls());
    } else if (kind == "color") {
        data->setColorData(QColor("#336699"));
        plain->setColorData(QColor("#336699"));
    } else if (kind == "image" || kind == "translucent image") {
        data->setImageData(picture);
        plain->setImageData(picture);
    } else {
        const QByteArray bytes = encoded(picture, kind == "jpeg bytes" ? "JPEG" : "PNG");
        data->setData("application/x-qt-image", bytes);
        plain->setImageData(QImage::fromData(bytes));
        if (kind == "image and text") {
            data->setText("caption");
            plain->setText("caption");
        }
    }
    setPlainImageEncoding(true);
    const QString expected = mimeDataMd5(plain);
    setPlainImageEncoding(false);
    delete plain;
    copy(data);
    QVERIFY(settled());
    QCOMPARE(countItems(), 1);
    QCOMPARE(itemCell("SELECT md5 FROM kx_table").toString(), expected);
    // The same content again is a duplicate.
    auto* again = new QMimeData;
    for (const QString& format : data->formats())
        again->setData(format, data->data(format));
    if (kind.endsWith("image"))
        again->setImageData(picture);
    if (kind == "color")
        again->setColorData(QColor("#336699"));
    copy(again);
    QVERIFY(settled());
    QCOMPARE(countItems(), 1);
}

void TstCaptureQueue::undecodableDataIsUnsupported_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("colour");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type"); // of the row; -1 for none
    const QByteArray png = encoded(busyImage(64, 48, 4));
    QTest::newRow("truncated PNG") << png.left(png.size() / 2) << QByteArray() << QString() << -1;
    QTest::newRow("fake PNG") << QByteArray("\x89PNG\r\n\x1a\nnot an image at all") << QByteArray()
                              << QString() << -1;
    QTest::newRow("colour that is no colour")
        << QByteArray() << QByteArray("\x01\x02 nothing") << QString() << -1;
    QTest::newRow("broken image beside text")
        << png.left(40) << QByteArray() << QString("the caption") << int(dt_txt);
    // Larger than Qt's default decoding limit (128 MiB), well within what WEBP stores.
    QImage large(6000, 6000, QImage::Format_RGB32);
    large.fill(QColor(40, 90, 160));
    QPainter(&large).fillRect(1000, 1000, 3000, 2000, QColor(200, 40, 40));
    QTest::newRow("6000x6000 PNG") << encoded(large) << QByteArray() << QString() << int(dt_img);
}

void TstCaptureQueue::undecodableDataIsUnsupported()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, colour);
    QFETCH(QString, text);
    QFETCH(int, type);
    start();
    LogCollector log;
    auto* data = new QMimeData;
    if (!image.isEmpty())
        data->setData("application/x-qt-image", image);
    if (!colour.isEmpty())
        data->setData("application/x-color", colour);
    if (!text.isEmpty())
        data->setText(text);
    copy(data);
    QVERIFY(settled());

    PagedClipboardModel* paged = m_mgr->pagedMain();
    if (type < 0) {
        QCOMPARE(countItems(), 0);
        QCOMPARE(paged->headerRowCount(), 1);
        QVERIFY(log.text().contains("left out"));
        return;
    }
    QCOMPARE(countItems(), 1);
    QCOMPARE(paged->headerRowCount(), 0);
    QCOMPARE(itemCell("SELECT display_type FROM kx_table").toInt(), type);
    if (type == dt_img)
        QCOMPARE(imageFromBlob(itemCell("SELECT dt_image FROM kx_table").toByteArray()).size(),
                 QSize(6000, 6000));
}

QTEST_MAIN(TstCaptureQueue)
#include "tst_capturequeue.moc"
