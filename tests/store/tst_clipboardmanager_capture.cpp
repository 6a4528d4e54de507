// Capture of clipboard changes into the item database, with the in-process clipboard of the
// offscreen platform: each change is reported by the monitor's poll, which the tests call.
#include "appfolders.h"
#include "data/blobcodec.h"
#include "data/clipboardmanager.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "inihelper.h"
#include "logcollector.h"
#include "mainitemdb.h"
#include "model/pagedclipboardmodel.h"
#include "model/pagedpinmodel.h"
#include "model/proxymodel.h"
#include "model/sourcemodel.h"
#include "os/clipboard.h"
#include "qmlhelper.h"
#include "testenv.h"

#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// Builds an ARGB32 image that is white, with a red top-left quarter and a blue bottom-right
// quarter, so it is never a single flat colour. At 4 bytes per pixel, 3700 by 3500 gives 3700 ×
// 3500 × 4 = 51,800,000 bytes.
QImage testImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Integer halves: for 32 by 24 this fills the rectangle (0, 0, 16, 12), and the next line
    // fills (16, 12, 16, 12).
    painter.fillRect(0, 0, width / 2, height / 2, QColor(200, 30, 30));
    painter.fillRect(width / 2, height / 2, width / 2, height / 2, QColor(30, 30, 200));
    return image;
}

} // namespace

// Each test gets a fresh environment from init(), calls start() to build the settings and the
// manager, feeds copies through copy(), and then checks the database rows, the manager's current
// key and the paged models.
class TstCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new TestEnv is made for every test function and every data row. The data folder is created
    // before start() builds a manager, and QVERIFY stops the test if the folder cannot be made.
    void init();
    // Tears down in the reverse order of creation: the manager goes first, while the settings and
    // the environment it was built with still exist.
    void cleanup();

    void storesEachKind_data();
    void storesEachKind();
    void sameContentMovesToTopKeepingPin();
    void unsupportedDataShowsPlaceholder();
    void passwordManagerSecretIsNotStored();
    void ownWritesAreFiltered();
    void historyIsTrimmedToItsLimit_data();
    void historyIsTrimmedToItsLimit();
    void largeAndOddContent_data();
    void largeAndOddContent();
    void logNeverCarriesTheKey();
    void pagedRequestsActOnTheLists();
    void rowMovedUpComesFirstRightAfterABurst();

private:
    // Settings are created and filled with defaults before the manager is constructed. settle()
    // then runs any events that construction posted, before the first copy.
    void start();
    // Puts data on the clipboard as another program would and lets the monitor report it.
    void copy(QMimeData* data);
    // A zero wait plus processEvents delivers posted and queued events, such as deferred reloads
    // and cross-thread signals.
    void settle()
    {
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

    // Owned here and released explicitly in cleanup(), so the order of destruction is fixed.
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<IniHelper> m_ini;
    std::unique_ptr<ClipboardManager> m_mgr;
};

void TstCapture::init()
{
    m_env = std::make_unique<TestEnv>();
    QVERIFY(QDir().mkpath(dataDir()));
}

void TstCapture::cleanup()
{
    m_mgr.reset();
    m_ini.reset();
    m_env.reset();
}

void TstCapture::start()
{
    m_ini = std::make_unique<IniHelper>(qApp);
    m_ini->loadDefaults();
    m_mgr = std::make_unique<ClipboardManager>(qApp);
    settle();
}

// QClipboard takes ownership of data, so callers pass a freshly allocated QMimeData and never
// delete it.
void TstCapture::copy(QMimeData* data)
{
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    // Runs the monitor's poll at once instead of waiting for its timer, so the change is reported
    // synchronously.
    Clipboard::Instance()->checkClipboard();
    // An image is prepared on a worker thread; its row follows (a 50 MB one takes many seconds
    // on a loaded machine).
    QVERIFY(waitUntil([&] { return m_mgr->pendingCaptureCount() == 0; }, 120000));
    // After the capture finishes, this lets its signals reach the models before the caller
    // asserts.
    settle();
}

// kind chooses how the mime data is built, type is the expected display_type, summary is a
// substring plain_text must contain (empty skips that check), and filled names the column that
// must be non-null.
void TstCapture::storesEachKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("filled");
    QTest::newRow("text") << "text" << int(dt_txt) << "plain words"
                          << "dt_text";
    QTest::newRow("html") << "html" << int(dt_html) << "rich words"
                          << "dt_html";
    QTest::newRow("image") << "image" << int(dt_img) << ""
                           << "dt_image";
    QTest::newRow("file list") << "urls" << int(dt_urls) << "/tmp/a.txt"
                               << "dt_url";
    QTest::newRow("colour") << "color" << int(dt_clr) << ""
                            << "dt_color";
}

void TstCapture::storesEachKind()
{
    QFETCH(QString, kind);
    QFETCH(int, type);
    QFETCH(QString, summary);
    QFETCH(QString, filled);
    start();
    QSignalSpy first(QmlHelper::Instance(), &QmlHelper::sigGotoFirstIndex);
    QSignalSpy current(QmlHelper::Instance(), &QmlHelper::sigCurItemMd5Changed);

    // No delete is needed: ownership passes to the clipboard inside copy().
    auto* data = new QMimeData;
    if (kind == "text") {
        data->setText("plain words");
    } else if (kind == "html") {
        data->setHtml("<p><b>rich</b> words</p>");
        // Plain text rides along with the HTML, and the stored summary "rich words" is checked
        // against it.
        data->setText("rich words");
    } else if (kind == "image") {
        data->setImageData(testImage(32, 24));
    } else if (kind == "urls") {
        data->setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")});
    } else {
        data->setColorData(QColor("#336699"));
    }
    // The row's md5 and the manager's current key must both equal this digest of the same mime
    // data.
    const QString key = mimeDataMd5(data);
    copy(data);

    QCOMPARE(countItems(), 1);
    QCOMPARE(itemCell("SELECT display_type FROM kx_table").toInt(), type);
    QCOMPARE(itemCell("SELECT md5 FROM kx_table").toString(), key);
    // A positive ctime marks a row as a history entry. The other tests filter history rows with
    // the same cast.
    QVERIFY(itemCell("SELECT CAST(ctime AS INTEGER) FROM kx_table").toLongLong() > 0);
    // -1 means not pinned; the next test pins a row by setting it to 0.
    QCOMPARE(itemCell("SELECT pin_num FROM kx_table").toInt(), -1);
    if (!summary.isEmpty())
        QVERIFY2(itemCell("SELECT plain_text FROM kx_table").toString().contains(summary),
                 qPrintable(itemCell("SELECT plain_text FROM kx_table").toString()));
    QVERIFY(!itemCell("SELECT " + filled + " FROM kx_table").isNull());
    // dt_text is stored compressed, and decompressing must give back the exact bytes.
    if (kind == "text")
        QCOMPARE(decompressBlob(itemCell("SELECT dt_text FROM kx_table").toByteArray()),
                 QByteArray("plain words"));
    if (kind == "color")
        QCOMPARE(itemCell("SELECT dt_color FROM kx_table").toString(), QString("#336699"));

    // One stored copy emits exactly one jump to the first row and one current-key change.
    QCOMPARE(first.count(), 1);
    QCOMPARE(m_mgr->getCurItemMd5(), key);
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.first().first().toString(), key);
    // The history's paged model shows the item after its deferred reload.
    QVERIFY(waitUntil([&] { return m_mgr->pagedMain()->rowCount() == 1; }));
}

// Duplicate content must reuse the existing row, give it a newer ctime, and leave both pin fields
// as they were.
void TstCapture::sameContentMovesToTopKeepingPin()
{
    start();
    auto* pinned = new QMimeData;
    pinned->setText("keep me pinned");
    copy(pinned);
    const int id = itemCell("SELECT id FROM kx_table").toInt();
    // Makes the row pinned and gives it the old history time 1000, so the later move to the top
    // can be seen.
    QSqlQuery(mainDb()).exec(QString("UPDATE kx_table SET pin_num = 0, pin_num_ctime = '5', "
                                     "ctime = '1000' WHERE id = %1")
                                 .arg(id));
    // The UPDATE bypassed the model, so the model is reloaded to pick up the pinned state.
    m_mgr->sourceModel()->reload();

    auto* other = new QMimeData;
    other->setText("something else");
    copy(other);
    auto* again = new QMimeData;
    again->setText("keep me pinned");
    copy(again);

    // Three copies but only two rows: the repeated text updated its old row instead of adding one.
    QCOMPARE(countItems(), 2);
    QCOMPARE(countItems("plain_text = 'keep me pinned'"), 1);
    // Newest first, with id as the tiebreak, matching the order the other tests use.
    QCOMPARE(
        itemCell("SELECT id FROM kx_table ORDER BY CAST(ctime AS INTEGER) DESC, id DESC").toInt(),
        id);
    QVERIFY(itemCell(QString("SELECT CAST(ctime AS INTEGER) FROM kx_table WHERE id = %1").arg(id))
                .toLongLong()
            > 1000);
    QCOMPARE(itemCell(QString("SELECT pin_num FROM kx_table WHERE id = %1").arg(id)).toInt(), 0);
    QCOMPARE(
        itemCell(QString("SELECT pin_num_ctime FROM kx_table WHERE id = %1").arg(id)).toString(),
        QString("5"));
}

// A copy with no storable format adds no row. The paged model shows a header row whose text
// explains the copy, so rowCount is 1 with no items.
void TstCapture::unsupportedDataShowsPlaceholder()
{
    start();
    PagedClipboardModel* paged = m_mgr->pagedMain();
    QSignalSpy first(QmlHelper::Instance(), &QmlHelper::sigGotoFirstIndex);
    auto* data = new QMimeData;
    data->setData("application/x-some-private-format", "opaque");
    copy(data);

    QCOMPARE(countItems(), 0);
    QCOMPARE(paged->headerRowCount(), 1);
    QCOMPARE(paged->rowCount(), 1);
    QVERIFY(paged->placeholderText().contains("Unsupported clipboard data"));
    // The view is still sent to the first row, so the placeholder is what it shows.
    QCOMPARE(first.count(), 1);

    // The next storable copy removes the placeholder.
    auto* text = new QMimeData;
    text->setText("storable");
    copy(text);
    QCOMPARE(paged->headerRowCount(), 0);
    QCOMPARE(countItems(), 1);
}

void TstCapture::passwordManagerSecretIsNotStored()
{
    // A passwordManagerHint of "secret" keeps the text out, shows no placeholder and leaves the
    // current key empty.
    start();
    auto* secret = new QMimeData;
    secret->setText("correct horse battery staple");
    secret->setData("x-kde-passwordManagerHint", "secret");
    copy(secret);
    QCOMPARE(countItems(), 0);
    QCOMPARE(m_mgr->pagedMain()->headerRowCount(), 0);
    QVERIFY(m_mgr->getCurItemMd5().isEmpty());

    // Only the value "secret" keeps data out.
    auto* marked = new QMimeData;
    marked->setText("an ordinary text");
    marked->setData("x-kde-passwordManagerHint", "none");
    copy(marked);
    QCOMPARE(countItems(), 1);
}

// Writes made through Clipboard itself are never stored as new rows. Only a write that rolls to
// the top still sends the view to the first row.
void TstCapture::ownWritesAreFiltered()
{
    start();
    QSignalSpy first(QmlHelper::Instance(), &QmlHelper::sigGotoFirstIndex);
    // A remembered write that rolls to the top.
    Clipboard::Instance()->setText("own and remembered", true, true);
    Clipboard::Instance()->checkClipboard();
    settle();
    QCOMPARE(countItems(), 0);
    QCOMPARE(first.count(), 1);
    // A second report of the same write changes nothing.
    {
        // Scoped, so only the log lines of this one sync are collected.
        LogCollector log;
        m_mgr->syncClipboard2Model();
        QVERIFY(log.text().contains("syncClipboard2Model data filtered (cached)"));
    }
    QCOMPARE(first.count(), 1);

    // A marked write without roll (a direct paste).
    auto* marked = new QMimeData;
    marked->setText("pasted item");
    // The FilterMark property marks this data as the program's own. With both flags false there is
    // no roll, so the jump count stays at 1.
    marked->setProperty(Clipboard::FilterMark, "true");
    Clipboard::Instance()->setMimeData(marked, false, false);
    Clipboard::Instance()->checkClipboard();
    settle();
    QCOMPARE(countItems(), 0);
    QCOMPARE(first.count(), 1);
    // The current key follows own writes too.
    QCOMPARE(m_mgr->getCurItemMd5(), mimeDataMd5(QGuiApplication::clipboard()->mimeData()));
}

// Trimming is run with the oldest item both unpinned and pinned.
void TstCapture::historyIsTrimmedToItsLimit_data()
{
    QTest::addColumn<bool>("pinOldest");
    QTest::newRow("oldest unpinned") << false;
    QTest::newRow("oldest pinned") << true;
}

void TstCapture::historyIsTrimmedToItsLimit()
{
    QFETCH(bool, pinOldest);
    start();
    // With the defaults from start(), 250 copies bring the history to its limit; copy 251 must
    // push out the oldest.
    for (int i = 1; i <= 250; ++i) {
        auto* data = new QMimeData;
        data->setText(QString("item %1").arg(i));
        copy(data);
    }
    QCOMPARE(countItems("CAST(ctime AS INTEGER) > 0"), 250);
    const int oldest = itemCell("SELECT id FROM kx_table WHERE plain_text = 'item 1'").toInt();
    // The pin call takes the proxy row of the id, not the id itself.
    if (pinOldest)
        m_mgr->proxyMain()->pinItem(m_mgr->proxyMain()->proxyIndexOfID(oldest));

    auto* data = new QMimeData;
    data->setText("item 251");
    copy(data);
    // Waits because trimming may land after copy() has already returned.
    QVERIFY(waitUntil([] { return countItems("CAST(ctime AS INTEGER) > 0") == 250; }));
    QCOMPARE(countItems("plain_text = 'item 251' AND CAST(ctime AS INTEGER) > 0"), 1);
    QCOMPARE(countItems("plain_text = 'item 2' AND CAST(ctime AS INTEGER) > 0"), 1);
    // The oldest item leaves the history; a pinned one stays on the pin list.
    QCOMPARE(countItems(QString("id = %1 AND CAST(ctime AS INTEGER) > 0").arg(oldest)), 0);
    // A pinned oldest row keeps its table row but loses its positive ctime, so it is on the pin
    // list only.
    QCOMPARE(countItems(QString("id = %1").arg(oldest)), pinOldest ? 1 : 0);
    QVERIFY(waitUntil([&] { return m_mgr->pagedMain()->rowCount() == 250; }));
}

void TstCapture::largeAndOddContent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rows");
    // rows is the number of table rows expected after the copy, and it must not change after the
    // identical second copy.
    QTest::newRow("20 MB text") << "bigtext" << 1;
    QTest::newRow("50 MB image") << "bigimage" << 1;
    // Empty data is no copy.
    QTest::newRow("empty text") << "empty" << 0;
    QTest::newRow("empty text and html") << "emptyhtml" << 0;
}

void TstCapture::largeAndOddContent()
{
    QFETCH(QString, kind);
    QFETCH(int, rows);
    start();
    auto* data = new QMimeData;
    // 20 × 1024 × 1024 = 20,971,520 characters, far above the stored limit.
    if (kind == "bigtext")
        data->setText(QString(20 * 1024 * 1024, QChar('x')));
    else if (kind == "bigimage")
        data->setImageData(testImage(3700, 3500)); // about 50 MB of pixels
    else
        data->setText(QString(""));
    if (kind == "emptyhtml")
        data->setHtml(QString(""));
    copy(data);
    QCOMPARE(countItems(), rows);
    if (kind == "bigtext") {
        // Text is stored cut to its limit.
        QCOMPARE(decompressBlob(itemCell("SELECT dt_text FROM kx_table").toByteArray()).size(),
                 kMaxStoredChars);
    }
    if (kind == "bigimage")
        QVERIFY(!imageFromBlob(itemCell("SELECT dt_image FROM kx_table").toByteArray()).isNull());
    // The same content again stays one row.
    auto* again = new QMimeData;
    // Copies every listed format into new data, because the clipboard owns its current data and
    // replaces it on the next setMimeData.
    for (const QString& format : QGuiApplication::clipboard()->mimeData()->formats())
        again->setData(format, QGuiApplication::clipboard()->mimeData()->data(format));
    // The image is set again as an image, so the new data carries it alongside the bytes of each
    // listed format.
    if (kind == "bigimage")
        again->setImageData(QGuiApplication::clipboard()->mimeData()->imageData());
    copy(again);
    QCOMPARE(countItems(), rows);
}

// Two identical copies hit the duplicate path. The collected log must name that path but must
// never contain the item's md5.
void TstCapture::logNeverCarriesTheKey()
{
    start();
    auto collector = std::make_unique<LogCollector>();
    for (int round = 0; round < 2; ++round) {
        auto* data = new QMimeData;
        data->setText("watch the log");
        copy(data);
    }
    const QString log = collector->text();
    // Collection stops before the key is read, so later lines do not enter the checked text.
    collector.reset();
    const QString key = m_mgr->getCurItemMd5();
    QVERIFY(!key.isEmpty());
    QVERIFY(log.contains("syncClipboard2Model: duplicated data"));
    QVERIFY2(!log.contains(key), qPrintable(log));
}

void TstCapture::pagedRequestsActOnTheLists()
{
    start();
    // Newest comes first, so "one" ends up at history row 2.
    for (const char* text : {"one", "two", "three"}) {
        auto* data = new QMimeData;
        data->setText(text);
        copy(data);
    }
    PagedClipboardModel* history = m_mgr->pagedMain();
    PagedPinModel* pins = m_mgr->pagedPin();
    QVERIFY(waitUntil([&] { return history->rowCount() == 3; }));
    const auto idOf = [](const char* text) {
        return itemCell(QString("SELECT id FROM kx_table WHERE plain_text = '%1'").arg(text))
            .toInt();
    };

    // Pin from the history: both lists show it at once.
    history->pinItem(2); // "one", the oldest
    QCOMPARE(countItems("plain_text = 'one' AND CAST(pin_num_ctime AS INTEGER) > 0"), 1);
    QCOMPARE(pins->rowCount(), 1);
    QCOMPARE(pins->getID(0), idOf("one"));

    // Activate from the history: the placeholder goes, the item comes first and is on the
    // clipboard as Nestrel's own data (no new row).
    auto* odd = new QMimeData;
    odd->setData("application/x-odd", "x");
    copy(odd);
    QCOMPARE(history->headerRowCount(), 1);
    history->activateItem(3); // "one" below the placeholder
    QCOMPARE(history->headerRowCount(), 0);
    QCOMPARE(history->getID(0), idOf("one"));
    // Polls the write that activateItem made. The count staying at 3 shows it was filtered as the
    // program's own data.
    Clipboard::Instance()->checkClipboard();
    settle();
    QCOMPARE(countItems(), 3);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("one"));

    // Unpin from the pin list: it stays in the history.
    pins->pinItem(0);
    QCOMPARE(pins->rowCount(), 0);
    QCOMPARE(countItems("plain_text = 'one' AND CAST(ctime AS INTEGER) > 0"), 1);

    // Remove one, then all, from the history.
    history->rmItem(history->proxyIndexOfID(idOf("two")));
    QCOMPARE(countItems("plain_text = 'two'"), 0);
    QCOMPARE(history->rowCount(), 2);
    // No row is pinned at this point, so clearing the history leaves the table empty.
    history->rmAllItems();
    QCOMPARE(countItems(), 0);
    QCOMPARE(history->rowCount(), 0);

    // Text dropped on the pin list is on both lists.
    QVERIFY(pins->acceptExternalDrop("dropped words"));
    QCOMPARE(pins->rowCount(), 1);
    QCOMPARE(history->rowCount(), 1);
    QVERIFY(m_mgr->proxyMain()->proxyIndexOfID(idOf("dropped words")) >= 0);
}

// A row the user moves to the top right after a burst of copies comes first: copies made within
// one millisecond take history times ahead of the clock, and a move must take a later one.
void TstCapture::rowMovedUpComesFirstRightAfterABurst()
{
    // Two copies first, so "one" is the oldest of the three rows.
    start();
    for (const char* text : {"one", "two"}) {
        auto* data = new QMimeData;
        data->setText(text);
        copy(data);
    }
    // A burst of a thousand copies within a millisecond or so: its times run a second ahead.
    for (int i = 0; i < 1000; ++i)
        nextHistoryTime();
    auto* data = new QMimeData;
    data->setText("end of the burst");
    copy(data);
    PagedClipboardModel* history = m_mgr->pagedMain();
    QVERIFY(waitUntil([&] { return history->rowCount() == 3; }));
    // Oldest of three, at the bottom of the history.
    QCOMPARE(history->getPlain(2), QString("one"));

    // Activating moves "one" to the top, so its new time must exceed the burst's ahead-of-clock
    // time. Otherwise "end of the burst" would stay first.
    history->activateItem(2);
    settle();
    QCOMPARE(itemColumn("SELECT plain_text FROM kx_table ORDER BY CAST(ctime AS INTEGER) DESC, "
                        "id DESC"),
             QVariantList({"one", "end of the burst", "two"}));
    QCOMPARE(history->getPlain(0), QString("one"));
}

// Creates the application object that qApp and QGuiApplication::clipboard() rely on, then runs
// each private slot, with the data-driven ones run once per row.
QTEST_MAIN(TstCapture)
#include "tst_clipboardmanager_capture.moc"
