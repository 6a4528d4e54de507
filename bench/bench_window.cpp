// Opening the real Nestrel's window with 250, 10,000 and 100,000 stored items: the time from the
// show hotkey to the first painted rows, the time from End to the last row painted, and the
// memory of the process. Run inside an X session with a window manager:
//   scripts/x11-run.sh --wm -- build/bin/bench_window
#include "nestrelrun.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {

QString out(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The text area of the first row, as painted on the screen.
QImage firstRow(const QRect& wnd)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, wnd.x() + 15, wnd.y() + 66, 200, 30)
        .toImage();
}

bool hasText(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (qGray(img.pixel(x, y)) < 90)
                return true;
        }
    }
    return false;
}

long rssKb(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re("VmRSS:\\s+(\\d+)");
    const auto m = re.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

void fill(const TestEnv& env, int count)
{
    // Plain text rows written straight into the item table (raw text without the zstd tag is
    // read as it stands).
    const QString sql
        = QString("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < %1) "
                  "INSERT INTO kx_table (ctime, md5, pin_num, display_type, plain_text, dt_text, "
                  "pin_num_ctime, tags) SELECT 1700000000000 + k, printf('%032x', k), -1, 5, "
                  "'item number ' || k, CAST('item number ' || k AS BLOB), 0, '' FROM n;")
              .arg(count);
    out("sqlite3", {env.dataDir() + "nestrel.db", sql});
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    std::printf("%-8s %14s %14s %12s %12s\n", "items", "open ms", "End ms", "RSS idle KB",
                "RSS open KB");
    QList<int> counts = {250, 10000, 100000};
    if (argc > 1)
        counts = {QByteArray(argv[1]).toInt()};
    for (int count : counts) {
        TestEnv env;
        writeFile(env.dataDir() + "user.ini",
                  "[General]\nlist_item_height_type=0\n"
                  "list_item_max_count=200000\n");
        // A new database from the template the program itself copies at first start.
        const QString dir = QFileInfo(binPath("Nestrel")).absolutePath();
        QFile::copy(dir + "/../src/nestrel.db", env.dataDir() + "nestrel.db");
        fill(env, count);
        const QString stored
            = out("sqlite3", {env.dataDir() + "nestrel.db", "select count(*) from kx_table"});
        if (stored.toInt() != count) {
            std::printf("%d: only %s items stored\n", count, qPrintable(stored));
            continue;
        }
        NestrelRun nestrel(env);
        nestrel.start();
        if (!nestrel.waitForLog(QRegularExpression("startMonitor"), 60000)) {
            std::printf("%d: no start\n", count);
            continue;
        }
        QTest::qWait(5000); // start-up work done
        const long idle = rssKb(nestrel.pid());

        QElapsedTimer timer;
        timer.start();
        QProcess::execute("xdotool", {"key", "ctrl+shift+c"});
        QRect wnd;
        qint64 openMs = -1;
        while (timer.elapsed() < 20000) {
            if (!wnd.isValid())
                wnd = visibleWindowRect("Nestrel");
            if (wnd.isValid() && hasText(firstRow(wnd))) {
                openMs = timer.elapsed();
                break;
            }
        }
        QTest::qWait(500);
        const long open = rssKb(nestrel.pid());

        // End: the last row current and painted (the first row's text changes).
        const QImage before = firstRow(wnd);
        timer.restart();
        QProcess::execute("xdotool", {"key", "End"});
        qint64 endMs = -1;
        while (timer.elapsed() < 20000) {
            const QImage now = firstRow(wnd);
            if (now != before && hasText(now)) {
                endMs = timer.elapsed();
                break;
            }
        }
        if (openMs < 0 || endMs < 0) {
            const QString shot = QString("/tmp/bench_window_%1.png").arg(count);
            QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
            std::printf("%d: window %s, picture %s\n", count, wnd.isValid() ? "found" : "not found",
                        qPrintable(shot));
            std::printf("%s\n", qPrintable(nestrel.log().right(1500)));
        }
        std::printf("%-8d %14lld %14lld %12ld %12ld\n", count, openMs, endMs, idle, open);
        std::fflush(stdout);
        nestrel.terminate();
    }
    return 0;
}
