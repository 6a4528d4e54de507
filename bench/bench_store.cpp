// Timings of the item store: blob decompression, list counts and pages, search and the
// tag-filtered pin scan, over generated databases. Prints its figures; not a test.
//
//   bench_store [--keep FOLDER] [history rows ...]      (default: 1000 100000)
//
// With --keep the databases are made in FOLDER and left there; a later run with the same
// folder measures them again without refilling (the migration still runs on them first).
//
// Every database holds 10% of its rows with a 500 KB image blob and a compressed text blob on
// every row, so the queries run over a file of realistic size (about 5 GB at 100,000 rows).

#include "data/blobcodec.h"
#include "data/clipboardrepository.h"
#include "model/compat4db.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// This is the page length used for every paged fetch and pin scan below; at 1000 rows the last
// page starts at offset 840.
constexpr int kPageSize = 160; // the paged models' window
// This is the cap on pinned rows. Pins fall on every 20th row, so the cap is reached at exactly
// 100,000 rows.
constexpr int kPins = 5000;
constexpr int kImageBytes = 500 * 1024;
const QString kFilterTag = "bench-tag";

// Words made of syllables, so texts compress like prose; "rare" and "common" are search targets.
class TextMaker
{
public:
    // The same seed always gives the same 3000-word vocabulary and the same texts, so runs
    // compare. Each word has 1 to 4 syllables.
    explicit TextMaker(quint32 seed)
        : m_gen(seed)
    {
        static const char* syllables[] = {"ka",  "lo",  "mi",  "ne", "ru",  "ta", "vo", "shi", "pe",
                                          "dor", "lin", "ast", "qu", "ber", "on", "ex", "ul",  "z"};
        for (int i = 0; i < 3000; ++i) {
            QString word;
            const int parts = 1 + int(m_gen.bounded(4));
            for (int p = 0; p < parts; ++p)
                word += syllables[m_gen.bounded(int(std::size(syllables)))];
            m_words << word;
        }
    }
    // Whole words are appended until the length is reached, so the result is cut mid-word to
    // exactly length characters. About one separator in 12 is a newline.
    QString text(int length)
    {
        QString out;
        while (out.size() < length) {
            out += m_words.at(m_gen.bounded(m_words.size()));
            out += m_gen.bounded(12) == 0 ? '\n' : ' ';
        }
        out.truncate(length);
        return out;
    }
    quint32 bounded(quint32 n) { return m_gen.bounded(n); }

private:
    QRandomGenerator m_gen;
    QStringList m_words;
};

struct Timing
{
    double medianMs;
    double maxMs;
    qint64 result;
};

// The result of the last timed run is returned so it can be printed. The median is the middle
// element of the sorted times; with an even count such as 50 it is element 25, the upper of the
// two middle values.
Timing measure(int runs, const std::function<qint64()>& work)
{
    work(); // warm the page cache and SQLite's statement paths
    QList<double> ms;
    qint64 result = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        result = work();
        ms << timer.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.last(), result};
}

void report(const QByteArray& what, const Timing& t)
{
    std::printf("  %-46s median %9.3f ms   max %9.3f ms   (result %lld)\n", what.constData(),
                t.medianMs, t.maxMs, static_cast<long long>(t.result));
    std::fflush(stdout);
}

// Each measured run decompresses all 200 blobs, so per-text times are the run times divided by
// 200.
void benchDecompress()
{
    TextMaker maker(1);
    QList<QByteArray> blobs;
    qint64 raw = 0;
    qint64 stored = 0;
    for (int i = 0; i < 200; ++i) {
        const QByteArray text = maker.text(10000).toUtf8();
        blobs << compressBlob(text);
        raw += text.size();
        stored += blobs.last().size();
    }
    // raw/200 is integer division before the division by 1024.0, so the averages lose any fraction
    // of a byte.
    std::printf("decompressBlob, 200 texts of 10000 characters (%.1f KB -> %.1f KB stored)\n",
                raw / 200 / 1024.0, stored / 200 / 1024.0);
    const Timing all = measure(20, [&] {
        qint64 bytes = 0;
        for (const QByteArray& blob : std::as_const(blobs))
            bytes += decompressBlob(blob).size();
        return bytes;
    });
    std::printf("  per text: median %.2f us, max %.2f us\n", all.medianMs * 1000 / blobs.size(),
                all.maxMs * 1000 / blobs.size());
}

// It returns ok unchanged so that it can wrap prepare() and exec() inside an if.
bool check(QSqlQuery& query, bool ok)
{
    if (!ok)
        std::fprintf(stderr, "SQL failed: %s\n", qPrintable(query.lastError().text()));
    return ok;
}

// History rows newest = highest id; every 20th row (up to kPins) is also pinned, 1% of the pins
// carry the filter tag and the others another one; every 10th row holds the image blob.
bool fillDatabase(QSqlDatabase& db, int rows)
{
    // Only 64 text blobs are compressed and reused cyclically, which keeps the fill fast while the
    // file still grows to full size.
    TextMaker maker(2);
    QList<QByteArray> textBlobs;
    for (int i = 0; i < 64; ++i)
        textBlobs << compressBlob(maker.text(200 + int(maker.bounded(4000))).toUtf8());
    QByteArray image(kImageBytes, '\0');
    for (char& c : image)
        c = char(maker.bounded(256));
    const QString otherTag = R"([{"clr":"#1976D2","tag":"other"}])";
    const QString filterTag = QStringLiteral(R"([{"clr":"#D32F2F","tag":"%1"}])").arg(kFilterTag);

    db.transaction();
    QSqlQuery query(db);
    if (!check(query,
               query.prepare("INSERT INTO kx_table(ctime, md5, pin_num, display_type, "
                             "plain_text, dt_text, dt_image, selection, pin_num_ctime, "
                             "tags) VALUES(:ctime, :md5, :pin_num, :type, :plain, :text, "
                             ":image, '', :pin, :tags)")))
        return false;
    const qint64 base = 1700000000000;
    int pins = 0;
    for (int i = 0; i < rows; ++i) {
        // Image rows (i%10==0) never coincide with the "common" rows (i%10==3) or the "rare_word"
        // rows (i%1000==7). Search hits therefore always carry text, with 10% and 0.1% of the rows
        // matching, for example 100 rare rows at 100,000.
        const bool hasImage = i % 10 == 0;
        // Pinned rows are 5, 25, 45 and so on, which gives (rows+14)/20 pins up to kPins; the
        // report line repeats this formula.
        const bool pinned = i % 20 == 5 && pins < kPins;
        QString plain = maker.text(20 + int(maker.bounded(236))).simplified();
        if (i % 1000 == 7) // 0.1% of the rows
            plain.insert(plain.size() / 2, " rare_word ");
        if (i % 10 == 3) // 10%
            plain.prepend("common ");
        // ctime rises with i, so a higher id is also a newer row.
        query.bindValue(":ctime", QString::number(base + i * 1000));
        // The row number is written as 32 zero-padded hex digits, which keeps every md5 unique.
        query.bindValue(":md5", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
        query.bindValue(":pin_num", pinned ? 0 : -1);
        query.bindValue(":type", hasImage ? 3 : 5);
        // Appending "common " or " rare_word " can push the text past 256 characters, so it is cut
        // to 256.
        query.bindValue(":plain", hasImage ? QStringLiteral("Image") : plain.left(256));
        query.bindValue(":text", hasImage ? QByteArray() : textBlobs.at(i % textBlobs.size()));
        query.bindValue(":image", hasImage ? image : QByteArray());
        query.bindValue(":pin", pinned ? QVariant(base + i * 1000) : QVariant());
        // Every 100th pin carries the filter tag: 50 of the 5000 pins at 100,000 rows, or one of
        // the 50 at 1000 rows.
        query.bindValue(":tags", pinned ? (pins % 100 == 0 ? filterTag : otherTag) : QString());
        if (!check(query, query.exec()))
            return false;
        pins += pinned ? 1 : 0;
    }
    return db.commit();
}

void benchDatabase(const QString& folder, int rows, bool keep)
{
    const QString path = folder + QStringLiteral("/bench_%1.db").arg(rows);
    // A file is reused only with --keep and only if it is already there; otherwise it is rebuilt
    // from the template.
    const bool reuse = keep && QFile::exists(path);
    if (!reuse) {
        QFile::remove(path);
        QFile::copy(":/db/nestrel.db", path);
        // A file copied out of Qt's resource system comes out read-only, so write access is given
        // before SQLite opens it.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    const QString connection = QStringLiteral("bench_%1").arg(rows);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            return;
        }
        QElapsedTimer timer;
        timer.start();
        compat::bootstrapIndexes(db);
        // The timer is not restarted, so on a new file fillSeconds includes the index time as
        // well.
        const double indexSeconds = timer.elapsed() / 1000.0;
        if (!reuse && !fillDatabase(db, rows))
            return;
        const double fillSeconds = timer.elapsed() / 1000.0;
        std::printf("\n%d history rows (%d pinned), file %.1f MB, ", rows,
                    std::min(kPins, (rows + 14) / 20), QFile(path).size() / 1e6);
        if (reuse)
            std::printf("kept from an earlier run, indexes brought up to date in %.1f s\n",
                        indexSeconds);
        else
            std::printf("made in %.1f s\n", fillSeconds);
        db.close();
    }
    // The QSqlDatabase handle is destroyed with the inner scope before removeDatabase, which Qt
    // requires to drop a connection without warning.
    QSqlDatabase::removeDatabase(connection);

    // Measure on a fresh connection, as the program does after a start.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(path);
        db.open();
        compat::applyBusyTimeout(db);
        ClipboardRepository repo(db);
        // Fewer runs are used for large files, because each run scans far more data.
        const int runs = rows > 10000 ? 15 : 50;

        const QueryOptions none;
        report("countMain", measure(runs, [&] { return repo.countMain(none); }));
        report("fetchMainSummaryPage, first page",
               measure(runs, [&] { return repo.fetchMainSummaryPage(none, kPageSize, 0).size(); }));
        const int lastOffset = std::max(0, rows - kPageSize);
        report("fetchMainSummaryPage, last page", measure(runs, [&] {
                   return repo.fetchMainSummaryPage(none, kPageSize, lastOffset).size();
               }));

        for (const char* word : {"rare_word", "common", "no such text"}) {
            QueryOptions search;
            search.text = word;
            const QByteArray label = QByteArray("search \"") + word + "\": ";
            report(label + "count", measure(runs, [&] { return repo.countMain(search); }));
            report(label + "first page", measure(runs, [&] {
                       return repo.fetchMainSummaryPage(search, kPageSize, 0).size();
                   }));
            // This returns the count, so its result column matches the plain count line.
            report(label + "count + first page", measure(runs, [&] {
                       const int count = repo.countMain(search);
                       repo.fetchMainSummaryPage(search, kPageSize, 0);
                       return count;
                   }));
        }

        report("countPin", measure(runs, [&] { return repo.countPin(none); }));
        QueryOptions tagged;
        tagged.tag = kFilterTag;
        report("scanPinnedPage, tag filter, from the top", measure(runs, [&] {
                   int cursor = 0;
                   // The scan advances cursor through the pins; only one page of matches is
                   // fetched here.
                   return repo.scanPinnedPage(tagged, kPageSize, &cursor, nullptr, nullptr, nullptr)
                       .size();
               }));
        report("scanPinnedPage, tag filter, whole list", measure(runs, [&] {
                   int cursor = 0;
                   bool more = true;
                   qint64 found = 0;
                   // more turns false once the scan reaches the end, so the result is the total of
                   // tagged pins, for example 50 at 100,000 rows.
                   while (more)
                       found += repo.scanPinnedPage(tagged, kPageSize, &cursor, nullptr, nullptr,
                                                    &more)
                                    .size();
                   return found;
               }));
        report("countPin, tag filter", measure(runs, [&] { return repo.countPin(tagged); }));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!keep)
        QFile::remove(path);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString keptFolder;
    // --keep is recognised only as the first argument and only when a folder follows it.
    if (args.size() >= 2 && args.first() == QLatin1String("--keep")) {
        keptFolder = args.at(1);
        args = args.mid(2);
    }
    QList<int> sizes;
    for (const QString& arg : std::as_const(args))
        sizes << arg.toInt();
    if (sizes.isEmpty())
        sizes = {1000, 100000};

    benchDecompress();
    // The temporary folder is deleted when main returns; with --keep it is made but left unused.
    QTemporaryDir temporary;
    const bool keep = !keptFolder.isEmpty();
    const QString folder = keep ? keptFolder : temporary.path();
    for (int rows : std::as_const(sizes))
        benchDatabase(folder, rows, keep);
    return 0;
}
