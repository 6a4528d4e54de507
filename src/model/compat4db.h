#pragma once

#include <QSqlDatabase>

class QSqlError;

// Brings an existing clipboard database up to the current item table and trims its lists.
// Each step is idempotent, logs its failures as warnings and returns false on failure.
namespace compat {

// Busy timeout of every item-database connection: another process (an import, a second
// connection of the image provider) holding a lock makes a statement wait, not fail at once.
constexpr int kBusyTimeoutMs = 5000;

// Busy timeout of the GUI thread's connection once the program runs: the window must answer
// whatever another program does to the file, so its statements give up after a moment (the
// write-ahead log lets its reads pass another program's write lock).
constexpr int kGuiBusyTimeoutMs = 100;

// Sets the busy timeout on an open connection.
bool applyBusyTimeout(QSqlDatabase& db, int ms = kBusyTimeoutMs);

// Whether a statement failed because another connection holds the file locked.
bool isBusyError(const QSqlError& error);

// Switches the file to the write-ahead log (kept in the file), so that readers pass another
// connection's write lock, even an exclusive transaction. Needs the file to itself for a moment:
// false (logged) when another program holds it, and the file keeps its journal mode.
bool useWriteAheadLog(QSqlDatabase& db);

// Side files that belong to a database file: its write-ahead log and index, and the rollback
// journal of an interrupted transaction.
const char* const kSideFileSuffixes[] = {"-wal", "-shm", "-journal"};

// Adds the column tags when it is missing.
bool DBCompat_1_10_0(QSqlDatabase& db);

// Removes the legacy column dt_unknown by rebuilding the table with the current 14 columns.
bool dropUnknownColumn(QSqlDatabase& db);

// Replaces time indexes on the plain columns and creates the three indexes.
bool bootstrapIndexes(QSqlDatabase& db);

// Keeps the newest maxMain history items and the newest maxPin pins; rows left in neither
// list are deleted.
bool pruneOverflowRows(QSqlDatabase& db, int maxMain, int maxPin);

} // namespace compat
