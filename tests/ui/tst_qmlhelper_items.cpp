/*
 * Drives QmlHelper against real history rows held in a ModelFixture. It covers saving an image
 * item to a folder in the background, and handing text, rich text, images, colours and file lists
 * to a fake preview peer. initTestCase captures one item of each kind once and keeps their ids;
 * rows are looked up by id through the proxy on each use. Every sigSaveImage2FolderDone path is
 * collected into m_done. cleanup waits for running saves, empties Downloads, clears the folder
 * setting and the preview folder, and resets the hand-off gate, so tests are independent. The last
 * test abandons pending work and must stay last.
 */
#include "qmlhelper.h"

#include "appfolders.h"
#include "data/itemcodec.h"
#include "disposablework.h"
#include "hubtestsupport.h"
#include "hungmount.h"
#include "inihelper.h"
#include "modelfixture.h"
#include "nestrelapp.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QtTest>

#include <memory>

// Saving an item's image to a folder and handing items to the preview program, over real
// history rows.
class TstQmlHelperItems : public QObject
{
    Q_OBJECT

public:
    explicit TstQmlHelperItems(const TestEnv& env)
        : m_env(env)
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void saveRefused_data();
    void saveRefused();
    void saveImage();
    void saveOneAtATime();
    void saveKeepsExistingFile();
    void saveToAFolderOnAHungMount();
    void saveFolderFromSettings_data();
    void saveFolderFromSettings();
    void saveNonImageFails();

    void handOffText_data();
    void handOffText();
    void handOffImage();
    void colourSwatch_data();
    void colourSwatch();
    void handOffFileList();
    void handOffWebLinkFirst();
    void handOffRefused_data();
    void handOffRefused();
    void gateRefusesQuickRepeat();
    void gateStartsWithoutPeer();

    void fromQml();
    // Last: the program quits here.
    void saveStartsNoWriteAfterQuit();

private:
    int capture(const std::function<void(QMimeData&)>& fill);
    // Maps a captured id to its current row in the main proxy; initTestCase requires a
    // non-negative result for each item.
    int rowOf(int id) const { return m_fx->main.proxyIndexOfID(id); }
    QString downloads() const { return m_env.home() + "/Downloads/"; }
    // The folder must already end in a slash, as downloads() does. Id 12, for example, gives the
    // folder, the fixed prefix, 12 and .png.
    QString savedPath(const QString& folder, int id) const
    {
        return folder + "Nestrel - " + QString::number(id) + ".png";
    }
    QString previewFolder() const { return tempDir() + "ocellus/"; }
    void setImageFolder(const QString& folder);
    // Waits for the image saves under way and returns the done signals seen so far.
    QStringList waitForSaves();

    const TestEnv& m_env;
    QmlHelper* m_hub = nullptr;
    std::unique_ptr<ModelFixture> m_fx;
    // Every path reported by the done signal, in order; an empty string marks a refused or failed
    // save.
    QStringList m_done;

    // Ids of the items captured in initTestCase; -1 until then.
    int m_text = -1;
    int m_html = -1;
    int m_image = -1;
    int m_localFiles = -1;
    int m_webFirst = -1;
    // The 40-character local path stored in the file-list item, used to check the hand-off
    // payload.
    QString m_localPath;
};

int TstQmlHelperItems::capture(const std::function<void(QMimeData&)>& fill)
{
    // The mime object is local, so it lives only for this one capture call.
    QMimeData mime;
    fill(mime);
    return m_fx->capture(mime);
}

void TstQmlHelperItems::initTestCase()
{
    m_hub = QmlHelper::Instance();
    // Connected once for the whole run; cleanup clears m_done between tests.
    connect(m_hub, &QmlHelper::sigSaveImage2FolderDone, this,
            [this](const QString& path) { m_done << path; });

    m_fx = std::make_unique<ModelFixture>();
    m_fx->load();
    // The text includes a non-ASCII letter, so the written .txt file is checked against UTF-8
    // bytes.
    m_text = m_fx->captureText("hello preview\nsecond line é");
    m_html = capture([](QMimeData& m) {
        m.setHtml("<p><b>bold</b> text</p>");
        m.setText("bold text");
    });
    // A single colour fills the image, so both its size and a sampled pixel can be checked after
    // saving.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    m_image = capture([&](QMimeData& m) { m.setImageData(image); });
    // Exactly 40 characters: the open command then carries 82 bytes.
    m_localPath = "/tmp/" + QString("preview-of-a-file.txt").rightJustified(35, 'x');
    // "/tmp/" has 5 characters and the 21-character name is padded on the left with x to 35,
    // giving 40. At two bytes each plus a two-byte zero, that makes 82.
    m_localFiles = capture([this](QMimeData& m) {
        m.setUrls({QUrl::fromLocalFile(m_localPath), QUrl("https://example.com/b")});
    });
    // Web link first and local file second, which the hand-off is expected to refuse.
    m_webFirst = capture([](QMimeData& m) {
        m.setUrls({QUrl("https://example.com/a"), QUrl::fromLocalFile("/tmp/b.txt")});
    });
    // The rows are looked up only after settle, and every id must then be present in the proxy.
    settle();
    for (int id : {m_text, m_html, m_image, m_localFiles, m_webFirst})
        QVERIFY2(rowOf(id) >= 0, qPrintable(QString::number(id)));
    // The type checks let later tests rely on these rows being an image, rich text and a URL list.
    QCOMPARE(m_fx->main.getType(rowOf(m_image)), int(dt_img));
    QCOMPARE(m_fx->main.getType(rowOf(m_html)), int(dt_html));
    QCOMPARE(m_fx->main.getType(rowOf(m_localFiles)), int(dt_urls));
}

void TstQmlHelperItems::cleanup()
{
    // Waits first, so a save still running cannot write into the recreated Downloads or add to the
    // next test's m_done.
    waitForSaves();
    m_done.clear();
    QDir(downloads()).removeRecursively();
    QDir().mkpath(downloads());
    // An empty folder setting sends saves to Downloads.
    setImageFolder(QString());
    QDir(previewFolder()).removeRecursively();
    // Without this reset, a test following a successful hand-off would be refused by the gate.
    qmlhelper_testing::resetOcellusGate();
}

void TstQmlHelperItems::setImageFolder(const QString& folder)
{
    // A user.ini key: changed by editing the file, as the user does.
    IniHelper* ini = nestrelApp()->ini();
    // Opens user.ini directly and syncs, so the new value is on disk before the next save reads
    // the key.
    QSettings user(ini->userPath(), QSettings::IniFormat);
    user.setValue(ini->img_saving_path(), folder);
    user.sync();
}

QStringList TstQmlHelperItems::waitForSaves()
{
    // Polls the testing hook until no save is running. The wait's result is ignored, so on timeout
    // it still returns what was collected.
    waitUntil([] { return !qmlhelper_testing::isSavingImage(); });
    return m_done;
}

void TstQmlHelperItems::saveRefused_data()
{
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("warning");
    // A missing model or a negative row is refused with one warning; a row beyond the items gets
    // another.
    QTest::newRow("no model") << false << 0 << "Invalid proxy_model or proxy_row";
    QTest::newRow("negative row") << true << -1 << "Invalid proxy_model or proxy_row";
    QTest::newRow("row past the end") << true << 1000 << "no item at";
}

void TstQmlHelperItems::saveRefused()
{
    QFETCH(bool, withModel);
    QFETCH(int, row);
    QFETCH(QString, warning);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    // The empty done is expected before the call returns, with no background save started.
    m_hub->saveImage2Folder(withModel ? &m_fx->main : nullptr, row);
    // Reported at once, and nothing is left running.
    QCOMPARE(m_done, QStringList {QString()});
    QVERIFY(!qmlhelper_testing::isSavingImage());
}

void TstQmlHelperItems::saveImage()
{
    // The save runs in the background, so the test waits for the done signal before reading the
    // file.
    m_hub->saveImage2Folder(&m_fx->main, rowOf(m_image));
    QVERIFY(waitUntil([this] { return !m_done.isEmpty(); }));
    const QString path = savedPath(downloads(), m_image);
    QCOMPARE(m_done, QStringList {path});
    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(64, 48));
    // Stored as lossy WEBP: close to the copied colour.
    const QColor pixel = saved.pixelColor(10, 10);
    QVERIFY(qAbs(pixel.red() - 200) <= 4 && qAbs(pixel.green() - 30) <= 4
            && qAbs(pixel.blue() - 40) <= 4);
    // The running flag is checked separately from the signal, so no save is left active for the
    // next test.
    QVERIFY(waitUntil([] { return !qmlhelper_testing::isSavingImage(); }));
}

void TstQmlHelperItems::saveOneAtATime()
{
    const QString path = savedPath(downloads(), m_image);
    m_hub->saveImage2Folder(&m_fx->main, rowOf(m_image));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("saveImage2Folder is_running"));
    // Comes while the first save is still running, so it is refused at once with an empty done;
    // the first save reports its path afterwards, making two entries.
    m_hub->saveImage2Folder(&m_fx->main, rowOf(m_image));
    // The refusal comes first, and leaves the running save alone.
    QCOMPARE(m_done, QStringList {QString()});
    QVERIFY(waitUntil([this] { return m_done.size() == 2; }));
    QCOMPARE(m_done.last(), path);
    QVERIFY(QImage(path).size() == QSize(64, 48));

    // Once it has finished, the next save runs again (here: finds the file saved).
    QCOMPARE(waitForSaves().size(), 2);
    m_hub->saveImage2Folder(&m_fx->main, rowOf(m_image));
    // The third save finds the file already there and still reports the same path.
    QCOMPARE(waitForSaves().size(), 3);
    QCOMPARE(m_done.last(), path);
}

void TstQmlHelperItems::saveKeepsExistingFile()
{
    const QString path = savedPath(downloads(), m_image);
    // A placeholder already at the target name is kept as it is; the save reports the path without
    // overwriting it.
    QVERIFY(writeFile(path, "saved before"));
    m_hub->saveImage2Folder(&m_fx->main, rowOf(m_image));
    QCOMPARE(waitForSaves(), QStringList {path});
    QCOMPARE(readAll(path), QByteArray("saved before"));
}

// The image folder on a mount that does not answer: the call returns at once, and the save,
// once the mount answers (here: no such folder), goes to Downloads.
void TstQmlHelperItems::saveToAFolderOnAHungMount()
{
    // The bound within which the call must return while the mount is hung.
    constexpr int kAnswerMs = 5000;
    HungMount share;
    if (!share.failure().isEmpty())
        QSKIP(qPrintable(share.failure()));
    setImageFolder(share.path("shots"));

    QVERIFY2(share.returnsWhileHung(
                 [&] { m_hub->saveImage2Folder(&m_fx->main, rowOf(m_image)); }, kAnswerMs),
             "the save waited for the mount on the calling thread");

    // The save is seen reaching the mount with a lookup, but it must not report until the mount
    // answers.
    QVERIFY(waitUntil([&] { return share.lookUps() > 0; }));
    QVERIFY(m_done.isEmpty());
    share.release();
    // After release the folder lookup finds no shots folder, so the image lands in Downloads.
    QCOMPARE(waitForSaves(), QStringList {savedPath(downloads(), m_image)});
    QCOMPARE(QImage(m_done.constFirst()).size(), QSize(64, 48));
}

void TstQmlHelperItems::saveFolderFromSettings_data()
{
    const QString shots = m_env.root() + "/shots";
    QDir().mkpath(shots);
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("folder");
    // Blanks around the setting and a trailing slash come out as a single slash. A missing folder,
    // or a plain file, falls back to Downloads.
    QTest::newRow("empty") << QString() << downloads();
    QTest::newRow("folder") << shots << shots + "/";
    QTest::newRow("folder with slash and blanks") << "  " + shots + "/ " << shots + "/";
    QTest::newRow("missing folder") << m_env.root() + "/gone" << downloads();
    writeFile(m_env.root() + "/x.txt", "x");
    QTest::newRow("a file, not a folder") << m_env.root() + "/x.txt" << downloads();
}

void TstQmlHelperItems::saveFolderFromSettings()
{
    QFETCH(QString, setting);
    QFETCH(QString, folder);
    setImageFolder(setting);
    m_hub->saveImage2Folder(&m_fx->main, rowOf(m_image));
    QVERIFY(waitUntil([this] { return !m_done.isEmpty(); }));
    QCOMPARE(m_done, QStringList {savedPath(folder, m_image)});
    QVERIFY(QFileInfo::exists(savedPath(folder, m_image)));
    // Removed so the shots folder holds no file into the next row.
    QFile::remove(savedPath(folder, m_image));
}

void TstQmlHelperItems::saveNonImageFails()
{
    // A text item logs a warning containing false, reports an empty done and writes no file.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("false"));
    m_hub->saveImage2Folder(&m_fx->main, rowOf(m_text));
    QVERIFY(waitUntil([this] { return !m_done.isEmpty(); }));
    QCOMPARE(m_done, QStringList {QString()});
    QVERIFY(!QFileInfo::exists(savedPath(downloads(), m_text)));
}

void TstQmlHelperItems::handOffText_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("content");
    // Plain text is checked byte for byte as UTF-8; rich text is only checked to contain the
    // markup.
    QTest::newRow("text") << m_text << ".txt" << QString("hello preview\nsecond line é").toUtf8();
    QTest::newRow("rich text") << m_html << ".html" << QByteArray();
}

void TstQmlHelperItems::handOffText()
{
    QFETCH(int, id);
    QFETCH(QString, suffix);
    QFETCH(QByteArray, content);
    FakeOcellus peer;
    QVERIFY(peer.listen());

    QVERIFY(m_hub->callOcellus(&m_fx->main, rowOf(id)));
    // Each hand-off is written into the preview folder as the id followed by the suffix.
    const QString path = previewFolder() + QString::number(id) + suffix;
    const QByteArray written = readAll(path);
    if (content.isEmpty())
        QVERIFY(written.contains("<b>bold</b>"));
    else
        QCOMPARE(written, content);

    // Clipboard content is for this user only.
    QCOMPARE(fileMode(path), 0600);
    QCOMPARE(fileMode(previewFolder()), 0700);

    // One command per hand-off, carrying the path at two bytes per character plus a two-byte zero.
    // A 30-character path, for example, gives 62 bytes.
    QCOMPARE(peer.commands(), QList<quint64> {5000});
    const QByteArray payload = peer.calls().first().payload;
    QCOMPARE(FakeOcellus::pathOf(payload), path);
    QCOMPARE(payload.size(), (path.size() + 1) * 2);
    QVERIFY(payload.endsWith(QByteArray(2, '\0')));

    // A new hand-off of the same item writes it again.
    QVERIFY(writeFile(path, "stale"));
    qmlhelper_testing::resetOcellusGate();
    QVERIFY(m_hub->callOcellus(&m_fx->main, rowOf(id)));
    QCOMPARE(readAll(path), written);
}

void TstQmlHelperItems::handOffImage()
{
    FakeOcellus peer;
    QVERIFY(peer.listen());
    QVERIFY(m_hub->callOcellus(&m_fx->main, rowOf(m_image)));
    // Images are handed off as a .webp file of the same size, readable with restricted
    // permissions.
    const QString path = previewFolder() + QString::number(m_image) + ".webp";
    const QImage sent(path);
    QCOMPARE(sent.size(), QSize(64, 48));
    QCOMPARE(fileMode(path), 0600);
    QCOMPARE(FakeOcellus::pathOf(peer.calls().value(0).payload), path);
}

void TstQmlHelperItems::colourSwatch_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("darkText");
    QTest::newRow("white") << QColor(Qt::white) << true;
    QTest::newRow("black") << QColor(Qt::black) << false;
    // Luminance 160 is still white text; 161 is black.
    QTest::newRow("grey 160") << QColor(160, 160, 160) << false;
    QTest::newRow("grey 161") << QColor(161, 161, 161) << true;
}

void TstQmlHelperItems::colourSwatch()
{
    QFETCH(QColor, colour);
    QFETCH(bool, darkText);
    // Each row captures a fresh colour item, so the ids differ per row.
    const int id = capture([&](QMimeData& m) { m.setColorData(colour); });
    settle();
    QVERIFY(rowOf(id) >= 0);
    QCOMPARE(m_fx->main.getType(rowOf(id)), int(dt_clr));

    FakeOcellus peer;
    QVERIFY(peer.listen());
    QVERIFY(m_hub->callOcellus(&m_fx->main, rowOf(id)));
    const QString path = previewFolder() + QString::number(id) + ".webp";
    QCOMPARE(FakeOcellus::pathOf(peer.calls().value(0).payload), path);
    const QImage swatch(path);
    // Swatches are 512x512; the point (256, 40) lies above the label, so it samples the fill.
    QCOMPARE(swatch.size(), QSize(512, 512));

    // Filled with the colour; the text in the middle stands out dark or light.
    const QColor fill = swatch.pixelColor(256, 40);
    QVERIFY(qAbs(fill.red() - colour.red()) <= 8);
    int darkest = 255;
    int lightest = 0;
    // Scans a 200x40 box around the centre, x 156 to 355 and y 236 to 275, where the label is
    // drawn.
    for (int y = 236; y < 276; ++y) {
        for (int x = 156; x < 356; ++x) {
            const int l = swatch.pixelColor(x, y).lightness();
            darkest = qMin(darkest, l);
            lightest = qMax(lightest, l);
        }
    }
    // Dark text must fall below lightness 60. Light text must rise above 230, which only means
    // something while the fill itself is below 200.
    if (darkText)
        QVERIFY2(darkest < 60, qPrintable(QString::number(darkest)));
    else
        QVERIFY2(lightest > 230 && colour.lightness() < 200, qPrintable(QString::number(lightest)));
    // The box also holds fill pixels, so its opposite extreme must stay within 8 of the fill's
    // lightness.
    if (darkText)
        QVERIFY(lightest >= colour.lightness() - 8);
    else
        QVERIFY(darkest <= colour.lightness() + 8);
}

void TstQmlHelperItems::handOffFileList()
{
    FakeOcellus peer;
    QVERIFY(peer.listen());
    QVERIFY(m_hub->callOcellus(&m_fx->main, rowOf(m_localFiles)));
    QCOMPARE(peer.commands(), QList<quint64> {5000});
    const QByteArray payload = peer.calls().first().payload;
    QCOMPARE(m_localPath.size(), 40);
    QCOMPARE(payload.size(), 82);
    QCOMPARE(FakeOcellus::pathOf(payload), m_localPath);
    // File lists go by their path, not by a copy.
    QVERIFY(QDir(previewFolder()).isEmpty());
}

void TstQmlHelperItems::handOffWebLinkFirst()
{
    FakeOcellus peer;
    QVERIFY(peer.listen());
    // A URL list whose first entry is a web link is refused, and nothing is sent.
    QVERIFY(!m_hub->callOcellus(&m_fx->main, rowOf(m_webFirst)));
    QVERIFY(peer.commands().isEmpty());
}

void TstQmlHelperItems::handOffRefused_data()
{
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<int>("row");
    QTest::newRow("no model") << false << 0;
    QTest::newRow("negative row") << true << -1;
    QTest::newRow("row past the end") << true << 1000;
}

void TstQmlHelperItems::handOffRefused()
{
    QFETCH(bool, withModel);
    QFETCH(int, row);
    FakeOcellus peer;
    QVERIFY(peer.listen());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid model or index"));
    // A null model, a negative row and a row past the end all log the same warning and return
    // false.
    QVERIFY(!m_hub->callOcellus(withModel ? &m_fx->main : nullptr, row));
    // A refused argument does not start the gate: a good call right after goes through.
    QVERIFY(m_hub->callOcellus(&m_fx->main, rowOf(m_text)));
    QCOMPARE(peer.commands(), QList<quint64> {5000});
}

void TstQmlHelperItems::gateRefusesQuickRepeat()
{
    FakeOcellus peer;
    QVERIFY(peer.listen());
    QVERIFY(m_hub->callOcellus(&m_fx->main, rowOf(m_text)));
    // A second hand-off right after the first is refused by the gate and writes no file.
    QVERIFY(!m_hub->callOcellus(&m_fx->main, rowOf(m_image)));
    QCOMPARE(peer.commands(), QList<quint64> {5000});
    QVERIFY(!QFileInfo::exists(previewFolder() + QString::number(m_image) + ".webp"));
}

void TstQmlHelperItems::gateStartsWithoutPeer()
{
    // With no peer listening the call fails but still starts the gate, so a peer that appears
    // right after is not reached and no file is written.
    QVERIFY(!m_hub->callOcellus(&m_fx->main, rowOf(m_text)));
    QVERIFY(!QFileInfo::exists(previewFolder() + QString::number(m_text) + ".txt"));

    FakeOcellus peer;
    QVERIFY(peer.listen());
    QVERIFY(!m_hub->callOcellus(&m_fx->main, rowOf(m_text)));
    QVERIFY(peer.commands().isEmpty());
}

// The views call the hub as the singleton Utils with the proxies as ModelMain.
void TstQmlHelperItems::fromQml()
{
    QQmlEngine engine;
    // Registered under the names the views use, so QML reaches the same hub and proxy objects as
    // the test.
    qmlRegisterSingletonInstance("KX.API", 1, 0, "Utils", m_hub);
    qmlRegisterSingletonInstance<ProxyModel>("KX.API", 1, 0, "ModelMain", &m_fx->main);
    QQmlComponent component(&engine);
    // Each property and function goes through one hub entry point the way QML sees it, and a
    // Connections handler records the done signal.
    component.setData(R"(
        import QtQuick
        import KX.API 1.0
        Item {
            id: root
            property string saved: "none"
            property string hex: Utils.getHex("red")
            property rect pos: Utils.getAvailableWndPos(Qt.point(40, 30), Qt.size(300, 200))
            function save(row) { Utils.saveImage2Folder(ModelMain, row) }
            function preview(row) { return Utils.callOcellus(ModelMain, row) }
            function outer() { return Utils.getParentItem([pane, inner], leaf) === pane }
            Item { id: pane; Item { id: inner; Item { id: leaf } } }
            Connections {
                target: Utils
                function onSigSaveImage2FolderDone(path) { root.saved = path }
            }
        }
    )",
                      QUrl("qrc:/tst/Hub.qml"));
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    QCOMPARE(root->property("hex").toString(), QStringLiteral("#ff0000"));
    // (40, 30) with 300x200 lies inside the screen, so it comes back unchanged.
    QCOMPARE(root->property("pos").toRectF(), QRectF(40, 30, 300, 200));

    QVariant outer;
    QVERIFY(QMetaObject::invokeMethod(root.get(), "outer", Q_RETURN_ARG(QVariant, outer)));
    // With [pane, inner] and leaf, the outer item pane must be chosen.
    QVERIFY(outer.toBool());

    // The row goes in as a QVariant because QML functions take untyped arguments.
    QVERIFY(QMetaObject::invokeMethod(root.get(), "save", Q_ARG(QVariant, rowOf(m_image))));
    QVERIFY(waitUntil([&] { return root->property("saved").toString() != "none"; }));
    QCOMPARE(root->property("saved").toString(), savedPath(downloads(), m_image));

    FakeOcellus peer;
    QVERIFY(peer.listen());
    QVariant sent;
    QVERIFY(QMetaObject::invokeMethod(root.get(), "preview", Q_RETURN_ARG(QVariant, sent),
                                      Q_ARG(QVariant, rowOf(m_text))));
    QVERIFY(sent.toBool());
    QCOMPARE(peer.commands(), QList<quint64> {5000});
}

// A save whose image is still being made when the program quits writes no file: the quit does
// not wait for it, and the process ends without it.
void TstQmlHelperItems::saveStartsNoWriteAfterQuit()
{
    // After abandon the save must end without writing a file or emitting done, leaving Downloads
    // empty, hidden files included.
    DisposableWork::abandon();
    m_hub->saveImage2Folder(&m_fx->main, rowOf(m_image));
    QVERIFY(waitUntil([] { return !qmlhelper_testing::isSavingImage(); }));
    QVERIFY(!QFileInfo::exists(savedPath(downloads(), m_image)));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(m_done.isEmpty());
}

int main(int argc, char** argv)
{
    return execHubTest(argc, argv,
                       [](const TestEnv& env) { return std::make_unique<TstQmlHelperItems>(env); });
}

#include "tst_qmlhelper_items.moc"
