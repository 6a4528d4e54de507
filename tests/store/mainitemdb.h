#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// Reads of the item table through a connection, by default the clipboard manager's main
// (default) connection, for the tests of the manager.

inline QSqlDatabase mainDb()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

// Number of items matching an SQL condition; -1 when the query fails.
inline int countItems(const QString& where = QStringLiteral("1"), QSqlDatabase db = mainDb())
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT COUNT(*) FROM kx_table WHERE ") + where);
    return query.next() ? query.value(0).toInt() : -1;
}

// First column of every result row of sql.
inline QVariantList itemColumn(const QString& sql)
{
    QVariantList values;
    QSqlQuery query(mainDb());
    query.exec(sql);
    while (query.next())
        values << query.value(0);
    return values;
}

inline QVariant itemCell(const QString& sql)
{
    return itemColumn(sql).value(0);
}
