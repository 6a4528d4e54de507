#include "ui/quickimageprovider.h"

#include "modelfixture.h"
#include "testenv.h"

#include <QBuffer>
#include <QDir>
#include <QIcon>
#include <QImageWriter>
#include <QMimeData>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

namespace {
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(1);
    return writer.write(image) ? bytes : QByteArray();
}

QImage themeIcon(const QString& name)
{
    return QIcon::fromTheme(name).pixmap(32, 32).toImage();
}
} // namespace

// The "img" provider reads stored images by item id on its own connections; the "ico" provider
// gives theme icons of URL-list entries.
class TstImageProviders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void imageById();
    void imageNull_data();
    void imageNull();
    void imageHugeFitted();
    void imageParallel();

    void iconOfFolder();
    void iconOfFiles_data();
    void iconOfFiles();
    void iconOfWebLink();

private:
    int insertImageBytes(const QByteArray& bytes);

    std::unique_ptr<ModelSettings> m_settings;
    std::unique_ptr<ModelFixture> m_fx;
    std::unique_ptr<QuickImageProvider> m_img;
    QuickIconProvider m_ico;
    QTemporaryDir m_files;
    int m_image = -1;
    int m_text = -1;
};

int TstImageProviders::insertImageBytes(const QByteArray& bytes)
{
    QSqlQuery query(m_fx->db.db);
    query.prepare("INSERT INTO kx_table (ctime, pin_num, display_type, dt_image) "
                  "VALUES ('1', -1, 3, :img)");
    query.bindValue(":img", bytes);
    if (!query.exec())
        return -1;
    return query.lastInsertId().toInt();
}

void TstImageProviders::initTestCase()
{
    m_settings = std::make_unique<ModelSettings>();
    m_fx = std::make_unique<ModelFixture>();
    m_fx->load();
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QMimeData mime;
    mime.setImageData(image);
    m_image = m_fx->capture(mime);
    m_text = m_fx->captureText("not an image");
    QVERIFY(m_image > 0 && m_text > 0);
    m_img = std::make_unique<QuickImageProvider>(m_fx->db.path());
}

void TstImageProviders::imageById()
{
    QSize size;
    const QImage full = m_img->requestImage(QString::number(m_image), &size, QSize());
    QCOMPARE(full.size(), QSize(120, 60));
    QCOMPARE(size, QSize(120, 60));
    const QColor centre = full.pixelColor(60, 30);
    QVERIFY2(qAbs(centre.green() - 200) < 12, qPrintable(centre.name()));

    // Fitted into the requested size, keeping the aspect ratio; the decoded size is reported.
    const QImage fitted = m_img->requestImage(QString::number(m_image), &size, QSize(60, 60));
    QCOMPARE(fitted.size(), QSize(60, 30));
    QCOMPARE(size, QSize(120, 60));
}

void TstImageProviders::imageNull_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("not a number") << "abc";
    QTest::newRow("hex") << "0x10";
    QTest::newRow("empty") << "";
    QTest::newRow("no such id") << "999999";
    QTest::newRow("text item") << "text";
    QTest::newRow("bytes that are no image") << "garbage";
}

void TstImageProviders::imageNull()
{
    QFETCH(QString, id);
    if (id == "text")
        id = QString::number(m_text);
    else if (id == "garbage")
        id = QString::number(insertImageBytes(QByteArray("RIFF\0\0\0\0WEBPnot really", 24)));
    QSize size(-7, -7);
    QVERIFY(m_img->requestImage(id, &size, QSize(50, 50)).isNull());
    QVERIFY(
        QuickImageProvider(QString()).requestImage(QString::number(m_image), &size, {}).isNull());
}

// A huge image reaches the pane at the size asked for, not at full size.
void TstImageProviders::imageHugeFitted()
{
    QImage huge(8000, 8000, QImage::Format_RGB32);
    huge.fill(Qt::blue);
    const QByteArray webp = encoded(huge, "webp");
    QVERIFY(!webp.isEmpty());
    const int id = insertImageBytes(webp);
    QSize size;
    const QImage shown = m_img->requestImage(QString::number(id), &size, QSize(400, 300));
    QCOMPARE(size, QSize(8000, 8000));
    QCOMPARE(shown.size(), QSize(300, 300));
}

// Parallel requests on image threads each use a connection of their own, all removed after.
void TstImageProviders::imageParallel()
{
    const QStringList before = QSqlDatabase::connectionNames();
    QList<int> ids(16, m_image);
    const QList<QSize> sizes = QtConcurrent::blockingMapped(ids, [this](int id) {
        return m_img->requestImage(QString::number(id), nullptr, QSize(30, 30)).size();
    });
    for (const QSize& s : sizes)
        QCOMPARE(s, QSize(30, 15));
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

void TstImageProviders::iconOfFolder()
{
    QSize size;
    const QImage icon = m_ico.requestImage(
        "folder/" + QUrl::fromLocalFile(m_files.path()).toString(), &size, QSize());
    QVERIFY(!icon.isNull());
    QCOMPARE(icon, themeIcon("folder"));
    QCOMPARE(size, icon.size());
}

// By the type of the name, whether the file exists or not; nothing is created for missing ones.
void TstImageProviders::iconOfFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("expectedIcon");
    QTest::newRow("pdf") << "a.pdf" << true << "x-office-document";
    QTest::newRow("deleted pdf") << "gone.pdf" << false << "x-office-document";
    QTest::newRow("png, spaces and non-ASCII") << "Bild 1 ü.png" << true << "image-x-generic";
    QTest::newRow("no suffix") << "README-none" << false << "text-x-generic";
    QTest::newRow("unknown suffix") << "x.zzqq" << false << "application-x-generic";
}

void TstImageProviders::iconOfFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QString, expectedIcon);
    const QString path = m_files.filePath(name);
    if (exists)
        QVERIFY(writeFile(path, "%PDF-1.4"));
    const QStringList tmpBefore = QDir::temp().entryList(QDir::Files);
    const QString kind = exists ? "file/" : "missing/";
    const QImage icon = m_ico.requestImage(
        kind + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded), nullptr, QSize(16, 16));
    QCOMPARE(icon.size(), QSize(16, 16));
    QCOMPARE(QuickIconProvider::fileIcon(path,
                                         exists ? FileProbe::Kind::File : FileProbe::Kind::Missing),
             themeIcon(expectedIcon));
    QCOMPARE(QDir::temp().entryList(QDir::Files), tmpBefore);
    QCOMPARE(QFileInfo::exists(path), exists);
}

void TstImageProviders::iconOfWebLink()
{
    // The warning tells the kind and length of the address, never the address itself (it
    // may carry a password).
    const QString url = "ftp://someone:pa55@example.com/page";
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no file icon for <ftp URL, 35 chars>$"));
    QSize size;
    const QImage icon = m_ico.requestImage(url, &size, QSize());
    QCOMPARE(icon, themeIcon("text-x-generic"));
    QVERIFY(!icon.isNull());
}

QTEST_MAIN(TstImageProviders)
#include "tst_imageproviders.moc"
