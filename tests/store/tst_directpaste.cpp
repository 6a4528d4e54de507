// Direct paste end to end on a real X server with a window manager: the chosen item is typed into
// another program's window, with Nestrel's window hidden or kept open, and the previous newest
// history item comes back on the clipboard; image items go into the Desktop folder when the
// desktop is in front. A photo is made ready on a worker first, the window answering meanwhile.
// "Copy image" of an image file is pasted whole by another program.
#include "appfolders.h"
#include "data/clipboardmanager.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "inihelper.h"
#include "itemdbfixture.h"
#include "model/proxymodel.h"
#include "model/proxymodelpin.h"
#include "model/sourcemodel.h"
#include "os/clipboard.h"
#include "pastetargetprocess.h"
#include "qmlhelper.h"
#include "testenv.h"

#include "common/platform/x11windows.h"
#include "desktopservices.h"
#include "fileshapes.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QRasterWindow>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A phone's photo, as stored.
const QSize kPhoto(6000, 4000);

bool runTool(const QString& program, const QStringList& args)
{
    QProcess tool;
    tool.start(program, args);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0;
}

} // namespace

class TstDirectPaste : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<IniHelper> m_ini;
    std::unique_ptr<ClipboardManager> m_mgr;
    std::unique_ptr<PasteTargetProcess> m_target;
    // What the hub and the clipboard reported, in order: "start", "end", "show", "clip:<text>".
    QStringList m_events;
    QList<QMetaObject::Connection> m_recorders;

    ProxyModel* history() const { return m_mgr->proxyMain(); }
    ProxyModel* pins() const { return m_mgr->proxyPin(); }

    int addItem(QMimeData& mime)
    {
        const QString key = mimeDataMd5(&mime);
        if (!m_mgr->sourceModel()->addRow(&mime, key))
            return -1;
        return m_mgr->repository()->findIdByMd5(key);
    }
    int addText(const QString& text)
    {
        QMimeData mime;
        mime.setText(text);
        return addItem(mime);
    }
    int addImage(const QColor& color)
    {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(color);
        QMimeData mime;
        mime.setImageData(image);
        return addItem(mime);
    }
    // Gives an item the stored image of a kPhoto photo (capturing one takes long).
    bool setPhoto(int id)
    {
        static const QByteArray photo = storedPhoto(kPhoto);
        QSqlQuery query(QSqlDatabase::database());
        query.prepare(QStringLiteral("UPDATE kx_table SET dt_image = :img WHERE id = :id"));
        query.bindValue(QStringLiteral(":img"), photo);
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec())
            return false;
        m_mgr->repository()->invalidateCache(id);
        return true;
    }

    static QList<int> ids(const ProxyModel* proxy)
    {
        QList<int> out;
        for (int row = 0; row < proxy->rowCount(); ++row)
            out << proxy->getID(row);
        return out;
    }

    static int rowCount()
    {
        QSqlQuery query(QSqlDatabase::database());
        return query.exec(QStringLiteral("SELECT COUNT(*) FROM kx_table")) && query.next()
            ? query.value(0).toInt()
            : -1;
    }

    bool waitForEnd(int timeoutMs = 10000)
    {
        return waitUntil([this] { return m_events.contains(QStringLiteral("end")); }, timeoutMs)
            && waitUntil([this] { return !m_mgr->isDirectPasteRunning(); }, timeoutMs);
    }

    // Holds the clipboard in this process with text that no item has; marked so that capture
    // does not make it the newest item.
    bool setForeignClipboard()
    {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("copied elsewhere"));
        data->setProperty(Clipboard::FilterMark, QStringLiteral("true"));
        Clipboard::Instance()->setMimeData(data);
        return waitUntil([] {
            return QGuiApplication::clipboard()->text() == QLatin1String("copied elsewhere");
        });
    }

    // Makes the target program's window the desktop and brings it to the front; the Desktop
    // folder, or "" on failure.
    QString desktopInFront()
    {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!desktop.startsWith(m_env->home()) || !QDir().mkpath(desktop))
            return {};
        const bool set = runTool(
            QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::fromLatin1(m_target->windowId()), QStringLiteral("-f"),
             QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("32a"), QStringLiteral("-set"),
             QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_WINDOW_TYPE_DESKTOP")});
        if (!set || !m_target->activate()
            || !waitUntil([] { return !foregroundExplorerFolder().isEmpty(); }))
            return {};
        return desktop;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(platform::hasWindowManager());
        QCoreApplication::setOrganizationName(QStringLiteral("Maelor"));
        QCoreApplication::setApplicationName(QStringLiteral("Nestrel"));
    }

    void init()
    {
        m_env = std::make_unique<TestEnv>();
        QVERIFY(m_env->isValid());
        QVERIFY(QDir().mkpath(dataDir()));
        m_ini = std::make_unique<IniHelper>(qApp);
        m_ini->loadDefaults();
        m_mgr = std::make_unique<ClipboardManager>(qApp);
        QVERIFY(m_mgr->proxyMain() && m_mgr->proxyPin());
        Clipboard::Instance()->startMonitor();

        m_events.clear();
        QmlHelper* hub = QmlHelper::Instance();
        m_recorders << connect(hub, &QmlHelper::sigDirectPasteStart, this,
                               [this] { m_events << QStringLiteral("start"); });
        m_recorders << connect(hub, &QmlHelper::sigDirectPasteEnd, this,
                               [this] { m_events << QStringLiteral("end"); });
        m_recorders << connect(hub, &QmlHelper::sigShowWnd, this, [this](bool hide) {
            m_events << (hide ? QStringLiteral("show:true") : QStringLiteral("show"));
        });
        m_recorders << connect(
            QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { m_events << QStringLiteral("clip:") + QGuiApplication::clipboard()->text(); });

        m_target = std::make_unique<PasteTargetProcess>();
        QVERIFY(m_target->start());
    }

    void cleanup()
    {
        QVERIFY(waitUntil([this] { return !m_mgr->isDirectPasteRunning(); }, 10000));
        for (const QMetaObject::Connection& c : std::as_const(m_recorders))
            disconnect(c);
        m_recorders.clear();
        Clipboard::Instance()->stopMonitor();
        m_target.reset();
        m_mgr.reset();
        m_ini.reset();
        m_env.reset();
    }

    void pastesOlderItemAndRestoresNewest_data()
    {
        QTest::addColumn<bool>("keptOpen");
        QTest::newRow("window hidden") << false;
        QTest::newRow("window kept open") << true;
    }

    void pastesOlderItemAndRestoresNewest()
    {
        QFETCH(bool, keptOpen);
        const int older = addText(QStringLiteral("P"));
        const int newest = addText(QStringLiteral("N"));
        QVERIFY(older > 0 && newest > 0);
        const QList<int> historyBefore = ids(history());
        QCOMPARE(historyBefore, (QList<int> {newest, older}));
        const int countBefore = rowCount();
        QVERIFY(setForeignClipboard());

        QVERIFY(m_target->activate());
        // Nestrel's window in front of the target, as the user left it open.
        std::unique_ptr<QRasterWindow> own;
        if (keptOpen) {
            own = std::make_unique<QRasterWindow>();
            own->setTitle(QStringLiteral("Nestrel"));
            own->setGeometry(100, 100, 300, 200);
            own->show();
            QVERIFY(QTest::qWaitForWindowExposed(own.get()));
            QVERIFY(forceForegroundWindow(own->winId()));
            QCOMPARE(platform::activeWindow(), own->winId());
        }
        m_events.clear();

        m_mgr->directPaste(history(), history()->proxyIndexOfID(older), keptOpen);
        QVERIFY(m_target->waitForLine("text:P"));
        QVERIFY(waitForEnd());
        if (keptOpen) {
            // The target window was found below Nestrel's own and brought to the front.
            QCOMPARE(platform::activeWindow(), WId(m_target->windowId().toULongLong()));
        }
        QVERIFY(waitUntil([] { return QGuiApplication::clipboard()->text() == "N"; }));

        QStringList expected {QStringLiteral("start"), QStringLiteral("clip:P")};
        if (keptOpen)
            expected << QStringLiteral("show"); // 250 ms after the keystroke
        expected << QStringLiteral("end"); // 150 ms after the end step
        expected << QStringLiteral("clip:N"); // 250 or 500 ms after the keystroke
        QCOMPARE(m_events, expected);
        QCOMPARE(m_target->lastText(), QByteArray("P"));

        // Neither the pasted nor the restored item was recorded or moved.
        QCOMPARE(ids(history()), historyBefore);
        QCOMPARE(rowCount(), countBefore);
    }

    void pastesWhileMonitoringPaused()
    {
        const int older = addText(QStringLiteral("P"));
        QVERIFY(addText(QStringLiteral("N")) > 0);
        QVERIFY(m_target->activate());
        m_mgr->setPaused(true);
        QVERIFY(m_mgr->isPaused());
        m_events.clear();

        // No change report comes: the keystroke waits for the fallback.
        m_mgr->directPaste(history(), history()->proxyIndexOfID(older), false);
        QVERIFY(m_target->waitForLine("text:P"));
        QVERIFY(waitForEnd());
        QVERIFY(m_mgr->isPaused());
        QVERIFY(waitUntil([] { return QGuiApplication::clipboard()->text() == "N"; }));
    }

    void pinPastesWithEmptyHistory()
    {
        const int pinned = addText(QStringLiteral("Q"));
        history()->pinItem(history()->proxyIndexOfID(pinned));
        QVERIFY(history()->rmItem(history()->proxyIndexOfID(pinned)));
        QCOMPARE(history()->rowCount(), 0);
        QCOMPARE(ids(pins()), QList<int> {pinned});
        QVERIFY(setForeignClipboard());
        QVERIFY(m_target->activate());
        m_events.clear();

        m_mgr->directPaste(pins(), pins()->proxyIndexOfID(pinned), false);
        // The pin itself is pasted, not what the clipboard held.
        QVERIFY(m_target->waitForLine("text:Q"));
        QVERIFY(waitForEnd());
        // No backup: the pasted item stays on the clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Q"));
        QCOMPARE(m_events,
                 (QStringList {QStringLiteral("start"), QStringLiteral("clip:Q"),
                               QStringLiteral("end")}));
        QCOMPARE(ids(pins()), QList<int> {pinned});
        QCOMPARE(history()->rowCount(), 0);
    }

    void missingItemPastesNothing_data()
    {
        QTest::addColumn<bool>("rowDeleted"); // else a row outside the list
        QTest::addColumn<bool>("keptOpen");
        QTest::newRow("deleted item") << true << false;
        QTest::newRow("deleted item, window kept open") << true << true;
        QTest::newRow("no such row") << false << false;
    }

    void missingItemPastesNothing()
    {
        QFETCH(bool, rowDeleted);
        QFETCH(bool, keptOpen);
        const int gone = addText(QStringLiteral("G"));
        const int newest = addText(QStringLiteral("N"));
        int row = history()->rowCount();
        if (rowDeleted) {
            // Deleted behind the list's back: the list still shows its row.
            row = history()->proxyIndexOfID(gone);
            QSqlQuery query(QSqlDatabase::database());
            QVERIFY(query.exec(QStringLiteral("DELETE FROM kx_table WHERE id = %1").arg(gone)));
            m_mgr->repository()->invalidateCache(gone);
            QCOMPARE(history()->getID(row), gone);
        }
        QVERIFY(setForeignClipboard());
        QVERIFY(m_target->activate());
        m_events.clear();

        m_mgr->directPaste(history(), row, keptOpen);
        QVERIFY(waitForEnd());
        QCOMPARE(m_events, (QStringList {QStringLiteral("start"), QStringLiteral("end")}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied elsewhere"));

        // Had a keystroke gone out, the target would hold "copied elsewhere" before this paste.
        m_mgr->directPaste(history(), history()->proxyIndexOfID(newest), false);
        QVERIFY(m_target->waitForLine("text:N"));
        QVERIFY(waitForEnd());
        QCOMPARE(m_target->lastText(), QByteArray("N"));
    }

    void secondPasteWhileRunningIsIgnored()
    {
        const int first = addText(QStringLiteral("A"));
        const int second = addText(QStringLiteral("B"));
        QVERIFY(m_target->activate());
        m_events.clear();

        m_mgr->directPaste(history(), history()->proxyIndexOfID(first), false);
        QVERIFY(m_mgr->isDirectPasteRunning());
        m_mgr->directPaste(history(), history()->proxyIndexOfID(second), false);
        QVERIFY(m_target->waitForLine("text:A"));
        QVERIFY(waitForEnd());
        QCOMPARE(m_events.count(QStringLiteral("start")), 1);
        QCOMPARE(m_events.count(QStringLiteral("end")), 1);
        QCOMPARE(m_target->lastText(), QByteArray("A"));

        // Once it is over, the next one runs.
        m_mgr->directPaste(history(), history()->proxyIndexOfID(second), false);
        QVERIFY(m_target->waitForLine("text:AB"));
        QVERIFY(waitForEnd());
    }

    // A photo goes on the clipboard once a worker has made it, the event loop turning meanwhile;
    // the keystroke follows, with the whole image on the clipboard.
    void photoPastedOnceOnTheClipboard()
    {
        const QSize photo = kPhoto;
        const int chosen = addText(QStringLiteral("IMG"));
        QVERIFY(setPhoto(chosen));
        QVERIFY(addText(QStringLiteral("N")) > 0);
        QVERIFY(setForeignClipboard());
        QVERIFY(m_target->activate());
        QList<QSize> offered;
        QObject recorder; // ends the recording with the test, whatever way it ends
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &recorder, [&offered] {
            const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
            QByteArray png = mime ? mime->data("image/png") : QByteArray();
            QBuffer buffer(&png);
            offered << QImageReader(&buffer, "png").size();
        });
        m_events.clear();

        m_mgr->directPaste(history(), history()->proxyIndexOfID(chosen), false);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied elsewhere"));
        const TickCounter tick;
        QVERIFY(m_target->waitForLine("text:IMG", 60000));
        QVERIFY2(tick.ticks() > 0, "the event loop stood still while the image was made");
        QVERIFY(waitForEnd());
        QCOMPARE(offered.value(0), photo);
        QCOMPARE(m_events.mid(0, 2),
                 (QStringList {QStringLiteral("start"), QStringLiteral("clip:IMG")}));
        QVERIFY(waitUntil([] { return QGuiApplication::clipboard()->text() == "N"; }));
    }

    void imageGoesIntoDesktopFolder_data()
    {
        QTest::addColumn<bool>("keptOpen");
        QTest::newRow("window hidden") << false;
        QTest::newRow("window kept open") << true;
    }

    void imageGoesIntoDesktopFolder()
    {
        QFETCH(bool, keptOpen);
        const QSize size(24, 16);
        const int id = addImage(Qt::darkGreen);
        QVERIFY(id > 0);
        const int row = history()->proxyIndexOfID(id);
        QCOMPARE(history()->getType(row), 3);

        const QString desktop = desktopInFront();
        QVERIFY(!desktop.isEmpty());
        QVERIFY(setForeignClipboard());
        m_events.clear();

        m_mgr->directPaste(history(), row, keptOpen);
        QVERIFY(waitForEnd());
        QStringList expected {QStringLiteral("start")};
        if (keptOpen)
            expected << QStringLiteral("show");
        expected << QStringLiteral("end");
        QCOMPARE(m_events, expected);

        const QStringList files = QDir(desktop).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.first().startsWith(QLatin1String("Nestrel "))
                     && files.first().endsWith(QLatin1String(".png")),
                 qPrintable(files.first()));
        const QImage saved(QDir(desktop).filePath(files.first()));
        QCOMPARE(saved.size(), size);
        // Stored as lossy WEBP: close to the colour, not equal.
        const QColor pixel = saved.pixelColor(5, 5);
        QVERIFY2(qAbs(pixel.red() - 0) < 12 && qAbs(pixel.green() - 128) < 12
                     && qAbs(pixel.blue() - 0) < 12,
                 qPrintable(pixel.name()));
        // Nothing was put on the clipboard or typed.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied elsewhere"));
        QCOMPARE(m_target->lastText(), QByteArray());

        // A second image paste keeps the first file.
        m_events.clear();
        m_mgr->directPaste(history(), row, false);
        QVERIFY(waitForEnd());
        QCOMPARE(QDir(desktop).entryList(QDir::Files).size(), 2);
    }

    // Another program's copy made while a photo copied back is being made wins: the photo does
    // not replace it when it is ready.
    void anotherProgramsCopyWinsOverPhotoCopyBack()
    {
        const int id = addText(QStringLiteral("IMG"));
        QVERIFY(setPhoto(id));
        QVERIFY(addText(QStringLiteral("N")) > 0);
        history()->activateItem(history()->proxyIndexOfID(id));
        QVERIFY(QGuiApplication::overrideCursor());
        QProcess xclip;
        xclip.start(
            QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        QVERIFY(xclip.waitForStarted());
        xclip.write("copied in another program");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForFinished(10000));
        QVERIFY(waitUntil([] { return !QGuiApplication::overrideCursor(); }, 60000));
        // Past a poll of the monitor, which would have seen the photo's write.
        QTest::qWait(2 * Clipboard::PollInterval);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied in another program"));
    }

    // "Copy image" of a copied image file, pasted by another program: the program gets the whole
    // PNG file made on a worker (a PNG file that fits the screen as it is, a photo fitted to the
    // screen), and capture records the copy like a user's.
    void copiedImageFilePastedElsewhere_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG file") << QByteArray("png");
        QTest::newRow("photo") << QByteArray("jpeg");
    }

    void copiedImageFilePastedElsewhere()
    {
        QFETCH(QByteArray, format);
        const bool photo = format == "jpeg";
        // Noise, so that the PNG file takes several requests of the X server to hand over.
        QImage image(photo ? kPhoto : QSize(1200, 900), QImage::Format_RGB32);
        quint32 seed = 7;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = photo ? qRgb(x * 255 / image.width(), 90, 160)
                                : (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
        }
        const QString path = m_env->root() + QStringLiteral("/picture.") + format;
        QVERIFY(image.save(path, format.constData()));
        QVERIFY(setForeignClipboard());
        const int rows = rowCount();

        m_mgr->copyImageContent(QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(path)}));
        QVERIFY(waitUntil(
            [] {
                const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
                return !QGuiApplication::overrideCursor() && mime
                    && mime->hasFormat(QStringLiteral("image/png"));
            },
            60000));
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"),
                     QStringLiteral("clipboard"), QStringLiteral("-t"),
                     QStringLiteral("image/png")});
        QVERIFY(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(xclip.exitCode(), 0);
        const QByteArray pasted = xclip.readAllStandardOutput();
        const QString pastedFile = m_env->root() + QStringLiteral("/pasted.png");
        QVERIFY(writeFile(pastedFile, pasted));
        QProcess identify;
        identify.start(QStringLiteral("identify"),
                       {QStringLiteral("-format"), QStringLiteral("%m %wx%h"), pastedFile});
        QVERIFY(identify.waitForFinished(30000));
        QCOMPARE(identify.exitCode(), 0);
        const QSize shown = photo
            ? kPhoto.scaled(QGuiApplication::primaryScreen()->availableSize(), Qt::KeepAspectRatio)
            : image.size();
        QCOMPARE(QString::fromLatin1(identify.readAllStandardOutput()),
                 QStringLiteral("PNG %1x%2").arg(shown.width()).arg(shown.height()));
        if (!photo)
            QCOMPARE(pasted, readAll(path));
        QVERIFY(waitUntil([&] { return rowCount() == rows + 1; }));
    }

    // Another program's copy made while "Copy image" still waits for its file (a mount slow to
    // answer) wins: the image does not replace it when it comes, also before the monitor has
    // polled, or while the history is paused and it does not poll.
    void anotherProgramsCopyWinsOverWaitingImage_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("monitoring") << false;
        QTest::newRow("paused") << true;
    }

    void anotherProgramsCopyWinsOverWaitingImage()
    {
        QFETCH(bool, paused);
        m_mgr->setPaused(paused);
        const QString path = m_env->root() + QStringLiteral("/held.png");
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(path));
        const FileOpenHold hold(path, 1500);
        if (!hold.isValid())
            QSKIP("fanotify permission events need root");
        m_mgr->copyImageContent(QVariant::fromValue(QList<QUrl> {QUrl::fromLocalFile(path)}));
        QVERIFY(waitUntil([&] { return hold.opens() == 1; }, 10000));
        QVERIFY(runTool(QStringLiteral("bash"),
                        {QStringLiteral("-c"),
                         QStringLiteral("printf 'copied in another program' | xclip -selection "
                                        "clipboard -i")}));
        // The image's write, or its drop, comes with the end of the busy cursor.
        QVERIFY(waitUntil([] { return !QGuiApplication::overrideCursor(); }, 20000));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied in another program"));
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasImage());
    }

    // A photo pasted into a folder: a worker writes its file, the event loop turning meanwhile;
    // the file holds the whole photo.
    void photoGoesIntoDesktopFolderWhenReady()
    {
        const QSize photo = kPhoto;
        const int id = addImage(Qt::darkBlue);
        QVERIFY(id > 0 && setPhoto(id));
        const QString desktop = desktopInFront();
        QVERIFY(!desktop.isEmpty());
        m_events.clear();

        m_mgr->directPaste(history(), history()->proxyIndexOfID(id), false);
        QVERIFY(QDir(desktop).entryList(QDir::Files).isEmpty());
        const TickCounter tick;
        QVERIFY(waitForEnd(60000));
        QVERIFY2(tick.ticks() > 0, "the event loop stood still while the file was written");
        const QStringList files = QDir(desktop).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QImageReader::setAllocationLimit(256);
        QCOMPARE(QImage(QDir(desktop).filePath(files.first())).size(), photo);
        QCOMPARE(m_target->lastText(), QByteArray());
    }
};

QTEST_MAIN(TstDirectPaste)
#include "tst_directpaste.moc"
