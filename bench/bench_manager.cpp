// Cost of the clipboard manager's start and of one capture: opening the item database with its
// models and first page at several history sizes, and the work from a reported clipboard change
// to the row in the database and the history's paged model reloaded. Runs in a sandbox home
// with the offscreen platform. Prints median and worst times. With "import": the import of a
// large data file into a small history limit (time and peak memory).

#include "appfolders.h"
#include "data/blobcodec.h"
#include "data/clipboardmanager.h"
#include "data/imageencoding.h"
#include "inihelper.h"
#include "model/compat4db.h"
#include "model/pagedclipboardmodel.h"
#include "os/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <time.h>

namespace {

// CPU time of this process: the work, without the waits for the disk.
double cpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Stats
{
    double median = 0;
    double worst = 0;
};

Stats stats(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.last()};
}

void print(const char* what, const Stats& s, int rounds)
{
    std::printf("%-58s median %9.2f ms   worst %9.2f ms   (%d rounds)\n", what, s.median, s.worst,
                rounds);
    std::fflush(stdout);
}

// A fresh home for one measurement: data, settings and runtime folders of their own.
class Sandbox
{
public:
    Sandbox()
    {
        const QString root = m_dir.path();
        for (const char* sub : {"/home", "/data", "/config", "/cache", "/runtime"})
            QDir().mkpath(root + sub);
        QFile::setPermissions(root + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", QFile::encodeName(root + "/home"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
        QDir().mkpath(dataDir());
    }

private:
    QTemporaryDir m_dir;
};

// Writes count items of typical sizes into a new database file at path; every 25th is an image
// and every 10th is pinned.
void seedDatabase(const QString& path, int count)
{
    QFile::copy(":/db/nestrel.db", path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        query.exec("PRAGMA synchronous = OFF");
        db.transaction();
        query.prepare("INSERT INTO kx_table(ctime, md5, pin_num, display_type, plain_text, "
                      "dt_text, dt_image, selection, pin_num_ctime, tags) "
                      "VALUES(?, ?, ?, ?, ?, ?, ?, '', ?, NULL)");
        const QByteArray image(20 * 1024, 'i');
        for (int i = 1; i <= count; ++i) {
            const bool isImage = i % 25 == 0;
            const bool pinned = i % 10 == 0;
            const QString text = QStringLiteral("Item %1: some copied words, a path /home/user/"
                                                "documents/file-%1.txt and a little more text.")
                                     .arg(i);
            query.addBindValue(QString::number(1700000000000LL + i));
            query.addBindValue(QString::number(i, 16).rightJustified(32, '0'));
            query.addBindValue(pinned ? 0 : -1);
            query.addBindValue(isImage ? 3 : 5);
            query.addBindValue(isImage ? QString() : text);
            query.addBindValue(isImage ? QVariant() : QVariant(compressBlob(text.toUtf8())));
            query.addBindValue(isImage ? QVariant(image) : QVariant());
            query.addBindValue(pinned ? QVariant(1700000000000LL + i) : QVariant());
            if (!query.exec())
                qFatal("seed: %s", qPrintable(query.lastError().text()));
        }
        db.commit();
        // As after an earlier start: the indexes exist.
        compat::bootstrapIndexes(db);
        db.close();
    }
    QSqlDatabase::removeDatabase("seed");
}

std::unique_ptr<IniHelper> settingsWithLimit(int limit)
{
    auto ini = std::make_unique<IniHelper>(qApp);
    ini->loadDefaults();
    {
        QSettings user(ini->userPath(), QSettings::IniFormat);
        user.setValue("list_item_max_count", limit);
        user.setValue("list_item_max_count_pin", limit);
    }
    ini = std::make_unique<IniHelper>(qApp);
    ini->loadDefaults();
    return ini;
}

void benchStart(int items)
{
    QList<double> times;
    const int rounds = items >= 100000 ? 3 : 5;
    for (int round = 0; round < rounds; ++round) {
        Sandbox sandbox;
        seedDatabase(dataDir() + "nestrel.db", items);
        auto ini = settingsWithLimit(items);
        QElapsedTimer timer;
        timer.start();
        auto mgr = std::make_unique<ClipboardManager>(qApp);
        // The constructor has loaded the first page; the model must hold rows now.
        if (mgr->pagedMain()->rowCount() == 0)
            qFatal("no first page");
        times << timer.nsecsElapsed() / 1e6;
        mgr.reset();
    }
    const QByteArray label = QStringLiteral("initDB + first page, %1 items").arg(items).toUtf8();
    print(label.constData(), stats(times), rounds);
}

// From the monitor's report of a change to the paged model reloaded with the item first: the
// elapsed time and, in cpu, the CPU time of it.
double timedCapture(ClipboardManager* mgr, QMimeData* data, double* cpu)
{
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    bool reloaded = false;
    const QMetaObject::Connection connection = QObject::connect(
        mgr->pagedMain(), &QAbstractItemModel::modelReset, [&reloaded] { reloaded = true; });
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuMs();
    Clipboard::Instance()->checkClipboard();
    while (!reloaded)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const double ms = timer.nsecsElapsed() / 1e6;
    *cpu = cpuMs() - cpuStart;
    QObject::disconnect(connection);
    QCoreApplication::processEvents();
    return ms;
}

void printCapture(const char* what, const QList<double>& wall, const QList<double>& cpu)
{
    print(what, stats(wall), wall.size());
    const QByteArray label = QByteArray("  of it CPU work");
    print(label.constData(), stats(cpu), cpu.size());
}

void benchCapture()
{
    Sandbox sandbox;
    seedDatabase(dataDir() + "nestrel.db", 250);
    auto ini = settingsWithLimit(250);
    auto mgr = std::make_unique<ClipboardManager>(qApp);
    QCoreApplication::processEvents();

    QList<double> fresh;
    QList<double> freshCpu;
    for (int i = 0; i < 60; ++i) {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("A new text item number %1, copied from an editor.").arg(i));
        double cpu = 0;
        fresh << timedCapture(mgr.get(), data, &cpu);
        freshCpu << cpu;
    }
    printCapture("capture of a new text item (250 stored)", fresh, freshCpu);

    QList<double> duplicate;
    QList<double> duplicateCpu;
    for (int i = 0; i < 60; ++i) {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("A new text item number %1, copied from an editor.")
                          .arg(i % 2 ? 10 : 20));
        double cpu = 0;
        duplicate << timedCapture(mgr.get(), data, &cpu);
        duplicateCpu << cpu;
    }
    printCapture("capture of a duplicate text item (moved to the top)", duplicate, duplicateCpu);

    QList<double> image;
    QList<double> imageCpu;
    for (int i = 0; i < 5; ++i) {
        QImage picture(3840, 2160, QImage::Format_RGB32);
        picture.fill(QColor(20 * i, 90, 160));
        QPainter painter(&picture);
        for (int y = 0; y < 2160; y += 60)
            painter.fillRect(0, y, 3840, 20, QColor((y * 7 + i) % 255, y % 255, 80));
        painter.end();
        auto* data = new QMimeData;
        data->setImageData(picture);
        double cpu = 0;
        image << timedCapture(mgr.get(), data, &cpu);
        imageCpu << cpu;
    }
    printCapture("capture of a 3840x2160 image", image, imageCpu);
}

// A picture of the kind: "screen" (flat areas, lines of text-like marks), "photo" (smooth
// gradients with grain), as the PNG bytes another program puts on the clipboard.
QByteArray picturePng(int width, int height, const char* kind, int seed)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QRandomGenerator random {quint32(seed)};
    if (qstrcmp(kind, "screen") == 0) {
        picture.fill(QColor(245, 245, 245));
        QPainter painter(&picture);
        for (int y = 40; y < height; y += 24) {
            for (int x = 20; x < width - 60; x += 7 + int(random.bounded(30)))
                painter.fillRect(x, y, 3 + int(random.bounded(40)), 12,
                                 QColor(30 + seed, 30, 40 + int(random.bounded(60))));
        }
        painter.fillRect(0, 0, width, 32, QColor(40, 60, 120));
    } else {
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int grain = int(random.bounded(24));
                line[x] = qRgb((x * 255 / width + grain) % 256, (y * 255 / height + grain) % 256,
                               (128 + seed * 9 + grain) % 256);
            }
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// A memory figure of this process from /proc/self/status ("VmRSS:", "VmHWM:"), in MiB.
double statusMiB(const QByteArray& field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Lets the next peak (VmHWM) be measured on its own.
void resetPeakRss()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Responsiveness
{
    double toRow = 0; // from the change to the committed row
    double longestBlock = 0; // largest gap of a 1 ms heartbeat on the GUI thread
    double peakMiB = 0; // peak memory above the start
};

// One capture as the monitor reports it from the event loop, with a heartbeat timer on the GUI
// thread; ends when the row is committed.
Responsiveness timedResponsiveCapture(ClipboardManager* mgr, QMimeData* data)
{
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    QCoreApplication::processEvents();
    Responsiveness result;
    resetPeakRss();
    const double memoryBefore = statusMiB("VmRSS:");
    QElapsedTimer clock;
    qint64 lastBeat = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        result.longestBlock = std::max(result.longestBlock, (now - lastBeat) / 1e6);
        lastBeat = now;
    });
    bool reported = false;
    clock.start();
    heartbeat.start();
    QTimer::singleShot(0, [&] {
        Clipboard::Instance()->checkClipboard();
        reported = true;
    });
    while (!reported || mgr->pendingCaptureCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.toRow = clock.nsecsElapsed() / 1e6;
    // The last stretch up to the commit counts as a block too.
    result.longestBlock = std::max(result.longestBlock, (clock.nsecsElapsed() - lastBeat) / 1e6);
    result.peakMiB = statusMiB("VmHWM:") - memoryBefore;
    heartbeat.stop();
    QCoreApplication::processEvents();
    return result;
}

// The machine's load average (1, 5 and 15 minutes), printed with the figures.
QByteArray loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

// Before (every step on the GUI thread with Qt's image writers, as the capture used to run) and
// after (prepared on worker threads), in one run on the same data, one round of each in turn so
// that a change of the machine's load hits both.
void benchResponsiveCapture()
{
    Sandbox sandbox;
    seedDatabase(dataDir() + "nestrel.db", 250);
    auto ini = settingsWithLimit(250);
    auto mgr = std::make_unique<ClipboardManager>(qApp);
    QCoreApplication::processEvents();

    struct Case
    {
        const char* label;
        std::function<QByteArray(int)> payload;
        std::function<QMimeData*(const QByteArray&)> make;
        int rounds;
    };
    const auto imageData = [](const QByteArray& png) {
        auto* data = new QMimeData;
        data->setData("application/x-qt-image", png);
        return data;
    };
    const QString longText = QString(10000, QChar('t'));
    const QList<Case> cases = {
        {"3840x2160 PNG (screen)", [](int i) { return picturePng(3840, 2160, "screen", i); },
         imageData, 5},
        {"4000x3000 PNG (photo)", [](int i) { return picturePng(4000, 3000, "photo", i); },
         imageData, 5},
        {"6000x4000 PNG (photo)", [](int i) { return picturePng(6000, 4000, "photo", i); },
         imageData, 2},
        {"10,000-character text",
         [&longText](int i) { return (QString::number(i) + longText).toUtf8(); },
         [](const QByteArray& text) {
             auto* data = new QMimeData;
             data->setText(QString::fromUtf8(text));
             return data;
         },
         20},
    };
    std::printf("\ncapture: from the change to the committed row, and the longest GUI block;\n"
                "before: every step on the GUI thread with Qt's writers; after: the worker\n");
    int serial = 0;
    for (const Case& c : cases) {
        QList<double> before, after, ratio, blockBefore, blockAfter, memoryBefore, memoryAfter;
        for (int round = 0; round < c.rounds; ++round) {
            // The same content twice would be a duplicate: each path gets its own.
            const QByteArray first = c.payload(++serial);
            const QByteArray second = c.payload(++serial);
            const QByteArray load = loadAverage();
            mgr->setBackgroundCapture(false);
            setPlainImageEncoding(true);
            const Responsiveness old = timedResponsiveCapture(mgr.get(), c.make(first));
            mgr->setBackgroundCapture(true);
            setPlainImageEncoding(false);
            const Responsiveness now = timedResponsiveCapture(mgr.get(), c.make(second));
            before << old.toRow;
            after << now.toRow;
            ratio << now.toRow / old.toRow;
            blockBefore << old.longestBlock;
            blockAfter << now.longestBlock;
            memoryBefore << old.peakMiB;
            memoryAfter << now.peakMiB;
            if (c.rounds <= 5) {
                std::printf("  %s round %d (load %s): before %.0f ms, after %.0f ms, ratio %.2f, "
                            "longest GUI block after %.1f ms, peak memory before %.0f MiB, after "
                            "%.0f MiB\n",
                            c.label, round + 1, load.constData(), old.toRow, now.toRow,
                            now.toRow / old.toRow, now.longestBlock, old.peakMiB, now.peakMiB);
                std::fflush(stdout);
            }
        }
        const auto line = [&](const char* what, const QList<double>& values) {
            const QByteArray label = QStringLiteral("%1, %2").arg(c.label, what).toUtf8();
            print(label.constData(), stats(values), c.rounds);
        };
        line("before: time to row", before);
        line("before: longest GUI block", blockBefore);
        line("after: time to row", after);
        line("after: longest GUI block", blockAfter);
        const Stats r = stats(ratio);
        std::printf("%-58s median %9.2f      worst %9.2f\n",
                    QStringLiteral("%1, ratio after/before").arg(c.label).toUtf8().constData(),
                    r.median, r.worst);
    }
    mgr->setBackgroundCapture(true);

    // Another program holds the database: the capture is kept, the GUI thread waits a moment.
    QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
    locker.setDatabaseName(dataDir() + "nestrel.db");
    locker.open();
    QList<double> lockedBlock;
    {
        QSqlQuery lock(locker);
        lock.exec("BEGIN EXCLUSIVE");
        for (int i = 0; i < 5; ++i) {
            auto* data = new QMimeData;
            data->setText(QStringLiteral("copied while locked %1").arg(i));
            QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
            QElapsedTimer timer;
            timer.start();
            Clipboard::Instance()->checkClipboard();
            lockedBlock << timer.nsecsElapsed() / 1e6;
            QCoreApplication::processEvents();
        }
        lock.exec("ROLLBACK");
    }
    locker.close();
    locker = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");
    print("capture while another program locks the database: GUI block", stats(lockedBlock),
          lockedBlock.size());
    while (mgr->pendingCaptureCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// Import of a data file of 20,000 items into a history limited to 250: from the call until the
// history holds 250 items and nothing is left to trim.
void benchImport()
{
    constexpr int kItems = 20000;
    constexpr int kLimit = 250;
    QList<double> times;
    QList<double> peaks;
    QList<double> blocks;
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        Sandbox sandbox;
        const QString file = QDir::homePath() + "/import.dat";
        seedDatabase(file, kItems);
        auto ini = settingsWithLimit(kLimit);
        auto mgr = std::make_unique<ClipboardManager>(qApp);
        QCoreApplication::processEvents();
        resetPeakRss();
        const double before = statusMiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        QString error;
        bool done = false;
        QObject::connect(mgr.get(), &ClipboardManager::sigTransferDone,
                         [&](bool, const QString&, const QString& why) {
                             error = why;
                             done = true;
                         });
        if (!mgr->importDB(file))
            qFatal("import refused");
        // The import runs on its worker: how long the event loop took between the turns of a 5 ms
        // timer meanwhile.
        QElapsedTimer turn;
        turn.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            blocks << turn.nsecsElapsed() / 1e6;
            turn.restart();
        });
        tick.start(5);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tick.stop();
        if (!error.isEmpty())
            qFatal("import: %s", qPrintable(error));
        while (mgr->pagedMain()->getTotalCount() > kLimit)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::processEvents();
        times << timer.nsecsElapsed() / 1e6;
        peaks << statusMiB("VmHWM:") - before;
        mgr.reset();
    }
    print("import of 20,000 items into a limit of 250", stats(times), rounds);
    print("  of it time between 5 ms timer turns", stats(blocks), blocks.size());
    std::sort(peaks.begin(), peaks.end());
    std::printf("%-58s median %9.1f MiB  worst %9.1f MiB (peak RSS above the start)\n",
                "  of it memory", peaks.at(peaks.size() / 2), peaks.last());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the figures: the manager's own log lines would drown them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    Sandbox base;
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Maelor");
    QCoreApplication::setApplicationName("Nestrel");

    // "import" as the argument measures only the import, "capture" only the capture,
    // "responsive" only the capture's time to row, GUI blocks and peak memory before (the GUI
    // thread with Qt's image writers) and after (worker threads).
    const QString only = app.arguments().value(1);
    if (only == QLatin1String("import")) {
        benchImport();
        return 0;
    }
    if (only.isEmpty()) {
        for (int items : {250, 10000, 100000})
            benchStart(items);
    }
    if (only.isEmpty() || only == QLatin1String("capture"))
        benchCapture();
    if (only.isEmpty() || only == QLatin1String("responsive"))
        benchResponsiveCapture();
    return 0;
}
