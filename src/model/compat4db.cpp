#include "model/compat4db.h"

#include "common/logger.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace {

const char kSeparator[] = "+++++++++++++++++++++++++++++++++++++";

// The item table's columns, in table order.
const QStringList& currentColumns()
{
    static const QStringList columns {
        "id",      "ctime",  "md5",      "pin_num",  "display_type", "plain_text",    "dt_text",
        "dt_html", "dt_url", "dt_color", "dt_image", "selection",    "pin_num_ctime", "tags"};
    return columns;
}

const char kCreateCtimeIndex[] = "CREATE INDEX IF NOT EXISTS idx_kx_ctime_id ON "
                                 "kx_table(CAST(ctime AS INTEGER) DESC, id DESC);";
const char kCreatePinIndex[] = "CREATE INDEX IF NOT EXISTS idx_kx_pin_ctime_id ON "
                               "kx_table(CAST(pin_num_ctime AS INTEGER) DESC, id DESC);";
const char kCreateMd5Index[] = "CREATE INDEX IF NOT EXISTS idx_kx_md5 ON kx_table(md5);";
// Narrow copies of what the list counts, pages and searches read, so they never touch the wide
// table rows. The plain time column is in them because SQLite (3.40) counts an index as covering
// only when it holds every column the query names, including those inside the CAST. They sort
// ascending (SQLite reads them backwards for the lists): new items then land at the index's end,
// which keeps its pages full, where a descending index splits its first page half-empty again
// and again and grows to twice the size.
const char kCreateCtimeListIndex[]
    = "CREATE INDEX IF NOT EXISTS idx_kx_ctime_list ON kx_table(CAST(ctime AS INTEGER), id, "
      "ctime, plain_text);";
// Only pinned rows: the pin list is usually a small part of the table.
const char kCreatePinListIndex[]
    = "CREATE INDEX IF NOT EXISTS idx_kx_pin_list ON kx_table(CAST(pin_num_ctime AS INTEGER), id, "
      "pin_num_ctime, plain_text, tags) WHERE CAST(pin_num_ctime AS INTEGER) > 0;";

// Names of the table's columns (field 1 of PRAGMA table_info); a failure is logged with the
// caller's text.
bool readColumnNames(QSqlDatabase& db, QStringList* names, const char* failure)
{
    QSqlQuery query(db);
    if (!query.exec("PRAGMA table_info(kx_table);")) {
        qWarning() << NESTREL_LOC << failure << query.lastError().text();
        return false;
    }
    while (query.next())
        names->append(query.value(1).toString());
    return true;
}

// True when the stored definition of the named index exists and does not sort by a CAST.
bool isPlainColumnIndex(QSqlDatabase& db, const QString& name)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='index' AND "
                              "tbl_name='kx_table' AND name='%1'")
                   .arg(name));
    return query.next() && !query.value(0).toString().contains("CAST(", Qt::CaseInsensitive);
}

bool execPruneQuery(QSqlQuery& query, const char* sql, int limit)
{
    if (!query.prepare(sql)) {
        qWarning() << NESTREL_LOC << query.lastError().text();
        return false;
    }
    query.bindValue(":limit", std::max(0, limit));
    if (!query.exec()) {
        qWarning() << NESTREL_LOC << query.lastError().text();
        return false;
    }
    return true;
}

// Begins a transaction on an open connection; false (logged) when either is missing.
bool beginOnOpen(QSqlDatabase& db)
{
    if (!db.isOpen()) {
        qWarning() << NESTREL_LOC << "Database is not open:" << db.connectionName();
        return false;
    }
    if (!db.transaction()) {
        qWarning() << NESTREL_LOC << db.lastError().text();
        return false;
    }
    return true;
}

bool commitOrWarn(QSqlDatabase& db)
{
    if (db.commit())
        return true;
    qWarning() << NESTREL_LOC << db.lastError().text();
    return false;
}

} // namespace

namespace compat {

bool applyBusyTimeout(QSqlDatabase& db, int ms)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(std::max(0, ms)))) {
        qWarning() << NESTREL_LOC << "Failed to set busy timeout:" << query.lastError().text();
        return false;
    }
    return true;
}

bool isBusyError(const QSqlError& error)
{
    // The primary result code: SQLITE_BUSY or SQLITE_LOCKED.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    constexpr int kSqliteBusy = 5;
    constexpr int kSqliteLocked = 6;
    return code == kSqliteBusy || code == kSqliteLocked;
}

bool useWriteAheadLog(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && query.next()
        && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        return true;
    qWarning() << NESTREL_LOC
               << "Failed to switch to the write-ahead log:" << query.lastError().text()
               << query.value(0).toString();
    return false;
}

bool DBCompat_1_10_0(QSqlDatabase& db)
{
    QStringList names;
    if (!readColumnNames(db, &names, "Failed to query table_info: "))
        return false;
    if (names.contains("tags"))
        return true;

    qDebug() << kSeparator << "Adding 'tags' column to kx_table...";
    QSqlQuery query(db);
    if (!query.exec("ALTER TABLE kx_table ADD COLUMN tags TEXT;"))
        qWarning() << NESTREL_LOC << "Failed to add tags column: " << query.lastError().text();
    else
        qDebug() << "'tags' column added successfully.";
    return true;
}

bool dropUnknownColumn(QSqlDatabase& db)
{
    QStringList existing;
    if (!readColumnNames(db, &existing, "dropUnknownColumn: failed PRAGMA:"))
        return false;
    if (!existing.contains("dt_unknown"))
        return true;

    qDebug() << kSeparator << "Removing dt_unknown column from kx_table...";
    if (!db.transaction()) {
        qWarning() << NESTREL_LOC
                   << "dropUnknownColumn: transaction failed:" << db.lastError().text();
        return false;
    }

    QSqlQuery query(db);
    for (const QString& column : currentColumns()) {
        if (existing.contains(column))
            continue;
        if (!query.exec(QStringLiteral("ALTER TABLE kx_table ADD COLUMN %1 TEXT").arg(column))) {
            qWarning() << NESTREL_LOC << "dropUnknownColumn: failed to add column" << column
                       << query.lastError().text();
            db.rollback();
            return false;
        }
    }

    const QString columnList = currentColumns().join(", ");
    const QStringList rebuild {
        "CREATE TABLE kx_table_new (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime TEXT, "
        "md5 TEXT, pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, dt_html TEXT, "
        "dt_url TEXT, dt_color TEXT, dt_image BLOB, selection TEXT, pin_num_ctime INT, tags "
        "TEXT)",
        QStringLiteral("INSERT INTO kx_table_new(%1) SELECT %1 FROM kx_table").arg(columnList),
        // Carry the id sequence over, so ids of deleted items are not handed out again.
        "INSERT INTO sqlite_sequence(name, seq) SELECT 'kx_table_new', 0 WHERE NOT EXISTS "
        "(SELECT 1 FROM sqlite_sequence WHERE name = 'kx_table_new')",
        "UPDATE sqlite_sequence SET seq = (SELECT MAX(seq) FROM sqlite_sequence WHERE name IN "
        "('kx_table', 'kx_table_new')) WHERE name = 'kx_table_new'",
        "DROP TABLE kx_table", "ALTER TABLE kx_table_new RENAME TO kx_table", kCreateCtimeIndex,
        kCreatePinIndex, kCreateMd5Index};
    for (const QString& sql : rebuild) {
        if (!query.exec(sql)) {
            qWarning() << NESTREL_LOC
                       << "dropUnknownColumn rebuild failed:" << query.lastError().text();
            db.rollback();
            return false;
        }
    }

    if (!db.commit()) {
        qWarning() << NESTREL_LOC << "dropUnknownColumn commit failed:" << db.lastError().text();
        return false;
    }
    qDebug() << "dt_unknown column removed successfully.";
    return true;
}

bool bootstrapIndexes(QSqlDatabase& db)
{
    if (!beginOnOpen(db))
        return false;

    const bool dropCtime = isPlainColumnIndex(db, "idx_kx_ctime_id");
    const bool dropPin = isPlainColumnIndex(db, "idx_kx_pin_ctime_id");

    struct Step
    {
        bool run;
        const char* sql;
        const char* failure;
    };
    const Step steps[] = {
        {dropCtime, "DROP INDEX IF EXISTS idx_kx_ctime_id;", "Failed to drop old idx_kx_ctime_id:"},
        {dropPin, "DROP INDEX IF EXISTS idx_kx_pin_ctime_id;",
         "Failed to drop old idx_kx_pin_ctime_id:"},
        {true, kCreateCtimeIndex, "Failed to create idx_kx_ctime_id:"},
        {true, kCreatePinIndex, "Failed to create idx_kx_pin_ctime_id:"},
        {true, kCreateMd5Index, "Failed to create idx_kx_md5:"},
    };
    QSqlQuery query(db);
    for (const Step& step : steps) {
        if (step.run && !query.exec(step.sql)) {
            qWarning() << NESTREL_LOC << step.failure << query.lastError().text();
            db.rollback();
            return false;
        }
    }
    // Only speed depends on these: the lists read the same without them.
    for (const char* sql : {kCreateCtimeListIndex, kCreatePinListIndex}) {
        if (!query.exec(sql))
            qWarning() << NESTREL_LOC << "Failed to create list index:" << query.lastError().text();
    }

    return commitOrWarn(db);
}

bool pruneOverflowRows(QSqlDatabase& db, int maxMain, int maxPin)
{
    if (!beginOnOpen(db))
        return false;

    QSqlQuery query(db);
    const bool mainOk = execPruneQuery(
        query,
        "UPDATE kx_table SET ctime = NULL WHERE CAST(COALESCE(ctime, '0') AS INTEGER) > 0 AND id "
        "NOT IN (  SELECT id FROM kx_table   WHERE CAST(COALESCE(ctime, '0') AS INTEGER) > 0   "
        "ORDER BY CAST(ctime AS INTEGER) DESC, id DESC   LIMIT :limit)",
        maxMain);
    const bool pinOk = execPruneQuery(
        query,
        "UPDATE kx_table SET pin_num = -1, pin_num_ctime = NULL WHERE "
        "CAST(COALESCE(pin_num_ctime, '0') AS INTEGER) > 0 AND id NOT IN (  SELECT id FROM "
        "kx_table   WHERE CAST(COALESCE(pin_num_ctime, '0') AS INTEGER) > 0   ORDER BY "
        "CAST(pin_num_ctime AS INTEGER) DESC, id DESC   LIMIT :limit)",
        maxPin);
    if (!mainOk || !pinOk) {
        db.rollback();
        return false;
    }

    if (!query.exec("DELETE FROM kx_table WHERE CAST(COALESCE(ctime, '0') AS INTEGER) <= 0 AND "
                    "CAST(COALESCE(pin_num_ctime, '0') AS INTEGER) <= 0")) {
        qWarning() << NESTREL_LOC << query.lastError().text();
        db.rollback();
        return false;
    }

    return commitOrWarn(db);
}

} // namespace compat
