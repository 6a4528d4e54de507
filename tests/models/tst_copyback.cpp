// Copy back of a stored photo: the image is decoded and encoded on a worker while the window goes
// on answering; the whole image reaches the clipboard, the list moves at once, and a later copy
// wins over one still being made.
#include "data/itemcodec.h"
#include "logcollector.h"
#include "modelfixture.h"
#include "os/clipboard.h"
#include "testenv.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QSize kPhoto(6000, 4000);

// The size of the image that the clipboard holds, from its PNG file's header; invalid when
// there is none.
QSize clipboardImageSize()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasImage())
        return {};
    QByteArray png = mime->data(QStringLiteral("image/png"));
    QBuffer buffer(&png);
    return QImageReader(&buffer, "png").size();
}

} // namespace

class TstCopyBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As at start-up: a photo's pixels take more than Qt allows by default.
        allowCaptureImageSizes();
        m_photo = storedPhoto(kPhoto);
        QVERIFY(!m_photo.isEmpty());
        m_settings = std::make_unique<ModelSettings>();
    }

    void init()
    {
        m_fx = std::make_unique<ModelFixture>();
        m_fx->load();
        m_photoId = m_fx->captureText(QStringLiteral("photo"));
        m_fx->db.setStoredImage(m_photoId, m_photo);
        m_textId = m_fx->captureText(QStringLiteral("newer text"));
        QCOMPARE(ModelFixture::ids(m_fx->main), QList<int>({m_textId, m_photoId}));
        Clipboard::Instance()->setText(QStringLiteral("before"));
    }

    void cleanup()
    {
        // The image work of a test ends before its database goes.
        QVERIFY(waitUntil([] { return !QGuiApplication::overrideCursor(); }, 60000));
        m_fx.reset();
    }

    // The call returns before the image is ready, the list has moved already, the event loop
    // turns while a worker makes the image, and then the clipboard holds all of it.
    void photoGoesOnTheClipboardWhenReady()
    {
        LogCollector log;
        m_fx->main.activateItem(m_fx->main.proxyIndexOfID(m_photoId));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(ModelFixture::ids(m_fx->main), QList<int>({m_photoId, m_textId}));
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);

        const TickCounter tick;
        QVERIFY(waitUntil([] { return !QGuiApplication::overrideCursor(); }, 60000));
        QVERIFY2(tick.ticks() > 0, "the event loop stood still while the image was made");
        QCOMPARE(clipboardImageSize(), kPhoto);
        QVERIFY(!QGuiApplication::overrideCursor());

        // Nestrel's own data, marked to be left out of the history, back at the list's top.
        QPointer<QMimeData> own = Clipboard::Instance()->ownData();
        QVERIFY(own);
        QCOMPARE(own->property(Clipboard::FilterMark).toString(), QStringLiteral("true"));
        QVERIFY(Clipboard::Instance()->takeRoll2Top());
        QVERIFY(log.text().contains(QStringLiteral("content ready in")));
    }

    // A later copy back, of a text or of the same photo, or another write to the clipboard, wins
    // over a photo still being made.
    void laterWriteWins_data()
    {
        QTest::addColumn<QString>("later");
        QTest::newRow("copy back of a text") << "text";
        QTest::newRow("copy of a value") << "value";
        QTest::newRow("copy back of the photo again") << "photo";
    }

    void laterWriteWins()
    {
        QFETCH(QString, later);
        LogCollector log;
        m_fx->main.activateItem(m_fx->main.proxyIndexOfID(m_photoId));
        if (later == "text")
            m_fx->main.activateItem(m_fx->main.proxyIndexOfID(m_textId));
        else if (later == "value")
            Clipboard::Instance()->setText(QStringLiteral("a value"));
        else
            m_fx->main.activateItem(m_fx->main.proxyIndexOfID(m_photoId));

        // Once the work is over, the later write holds the clipboard.
        QVERIFY(waitUntil([] { return !QGuiApplication::overrideCursor(); }, 60000));
        if (later == "photo") {
            QCOMPARE(clipboardImageSize(), kPhoto);
        } else {
            QCOMPARE(QGuiApplication::clipboard()->text(),
                     later == "text" ? QStringLiteral("newer text") : QStringLiteral("a value"));
            QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
        }
        QCOMPARE(
            log.text().count(QStringLiteral("not put on the clipboard: a later write came first")),
            1);
        // The list shows what the database has: the latest copy back on top.
        if (later == "text")
            QCOMPARE(ModelFixture::ids(m_fx->main), QList<int>({m_textId, m_photoId}));
    }

private:
    QByteArray m_photo;
    std::unique_ptr<ModelSettings> m_settings;
    std::unique_ptr<ModelFixture> m_fx;
    int m_photoId = -1;
    int m_textId = -1;
};

QTEST_MAIN(TstCopyBack)
#include "tst_copyback.moc"
