// The list models over a real item database file: clearing a list (rmAllItems) of 250 and
// 1,000 items, and the process memory after loading 350 items that each hold a 1 MB image.

#include "data/clipboardrepository.h"
#include "model/compat4db.h"
#include "model/proxymodel.h"
#include "model/proxymodelpin.h"
#include "model/sourcemodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kRounds = 5;

// Peak resident memory of this process so far, in MB.
double peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A database file made from the template, filled with count text items (every third also
// pinned) or with count items holding imageBytes of incompressible image data each.
class BenchDb
{
public:
    BenchDb(const QString& name, int count, int imageBytes = 0)
        : m_name(name)
    {
        const QString path = m_dir.filePath(name + ".db");
        QFile::copy(":/db/nestrel.db", path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        compat::bootstrapIndexes(db);
        fill(count, imageBytes);
    }
    ~BenchDb()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

    QSqlDatabase db;

private:
    void fill(int count, int imageBytes)
    {
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare("INSERT INTO kx_table(ctime, md5, pin_num, display_type, plain_text, "
                       "dt_image, pin_num_ctime, selection, tags) VALUES(:ctime, :md5, :pin, "
                       ":type, :plain, :image, :pinTime, '', '')");
        QByteArray image(imageBytes, Qt::Uninitialized);
        for (int i = 0; i < count; ++i) {
            const bool pinned = imageBytes == 0 && i % 3 == 0;
            if (imageBytes > 0)
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(image.data()),
                                                      imageBytes / 4);
            insert.bindValue(":ctime", QString::number(1700000000000LL + i));
            insert.bindValue(":md5", QString("key%1").arg(i));
            insert.bindValue(":pin", pinned ? 0 : -1);
            insert.bindValue(":type", imageBytes > 0 ? 3 : 5);
            insert.bindValue(":plain", QString("item %1").arg(i));
            insert.bindValue(":image", imageBytes > 0 ? QVariant(image) : QVariant());
            insert.bindValue(":pinTime",
                             pinned ? QVariant(QString::number(1700000000000LL + i)) : QVariant());
            if (!insert.exec())
                qFatal("insert: %s", qPrintable(insert.lastError().text()));
        }
        db.commit();
    }

    QTemporaryDir m_dir;
    QString m_name;
};

// The models as the clipboard manager wires them.
struct Models
{
    explicit Models(const QSqlDatabase& db)
        : repo(db)
        , source(nullptr, db)
    {
        source.setTable("kx_table");
        source.setEditStrategy(QSqlTableModel::OnFieldChange);
        source.setRepository(&repo);
        main.attachSource(&source);
        pin.attachSource(&source);
        source.select();
    }
    ClipboardRepository repo;
    SourceModel source;
    ProxyModel main;
    ProxyModelPin pin;
};

void benchRmAllItems(int count, bool pinList)
{
    qint64 best = -1;
    qint64 total = 0;
    for (int round = 0; round < kRounds; ++round) {
        BenchDb data(QString("clear%1").arg(round), count);
        Models models(data.db);
        QElapsedTimer timer;
        timer.start();
        if (pinList)
            models.pin.rmAllItems();
        else
            models.main.rmAllItems();
        const qint64 ms = timer.elapsed();
        total += ms;
        best = best < 0 ? ms : qMin(best, ms);
    }
    std::printf("rmAllItems %-8s %5d items: best %4lld ms, mean %4lld ms\n",
                pinList ? "pins" : "history", count, best, total / kRounds);
}

void benchImageMemory()
{
    constexpr int kItems = 350;
    constexpr int kImageBytes = 1024 * 1024;
    const double before = peakRssMb();
    BenchDb data("images", kItems, kImageBytes);
    const double afterFill = peakRssMb();
    Models models(data.db);
    // Read every row the way the lists and look-ups do.
    int found = 0;
    for (int row = 0; row < models.main.rowCount(); ++row)
        found += models.main.proxyIndexOfID(models.main.getID(row)) == row;
    const double afterLoad = peakRssMb();
    std::printf("350 items of 1 MB images: %d rows listed; peak RSS %.1f MB before, %.1f MB after "
                "filling the file, %.1f MB with the models loaded (target < 150 MB)\n",
                found, before, afterFill, afterLoad);

    // For comparison: a table model that selects every column holds the images.
    QSqlTableModel plain(nullptr, data.db);
    plain.setTable("kx_table");
    plain.select();
    while (plain.canFetchMore())
        plain.fetchMore();
    qint64 bytes = 0;
    for (int row = 0; row < plain.rowCount(); ++row)
        bytes += plain.data(plain.index(row, 10)).toByteArray().size();
    std::printf("  for comparison, a table model of all columns: %.0f MB of images read, peak RSS "
                "%.1f MB\n",
                bytes / 1048576.0, peakRssMb());
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Memory first, while the peak still belongs to it.
    benchImageMemory();
    for (int count : {250, 1000}) {
        benchRmAllItems(count, false);
        benchRmAllItems(count, true);
    }
    return 0;
}
