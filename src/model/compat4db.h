#pragma once

#include <QSqlDatabase>

// Brings an existing clipboard database up to the current item table and trims its lists.
// Each step is idempotent, logs its failures as warnings and returns false on failure.
namespace compat {

// Busy timeout of every item-database connection: another process (an import, a second
// connection of the image provider) holding a lock makes a statement wait, not fail at once.
constexpr int kBusyTimeoutMs = 5000;

// Sets the busy timeout on an open connection.
bool applyBusyTimeout(QSqlDatabase& db, int ms = kBusyTimeoutMs);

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
