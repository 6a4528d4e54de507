/*
 * Inserts many text rows straight into kx_table in one transaction with one prepared statement,
 * taking times from a counter that lives across calls, so items of a later call are always newer
 * than those of an earlier one. spreadTagged builds a BulkItems whose tag function picks evenly
 * spaced rows counted from the newest.
 */
#include "bulkitems.h"

#include "itemdbfixture.h"

#include <QSqlError>
#include <QSqlQuery>

int insertBulk(ItemDbFixture& fixture, const BulkItems& items)
{
    // Static across calls and fixtures; each item first increments it, so its time, md5 and text
    // are unique.
    static qint64 base = 1'700'000'000'000;
    QSqlDatabase& db = fixture.db;
    db.transaction();
    QSqlQuery query(db);
    query.prepare("INSERT INTO kx_table(ctime, md5, pin_num, display_type, plain_text, "
                  "pin_num_ctime, tags, selection) VALUES(:ctime, :md5, :pin_num, 5, :plain, "
                  ":pin, :tags, '')");
    int firstId = -1;
    for (int k = 0; k < items.count; ++k) {
        const QString time = QString::number(++base);
        // An item off the history list stores a NULL ctime; a pinned one gets pin_num 0 and a pin
        // time equal to its list time, otherwise -1 and NULL.
        query.bindValue(":ctime", items.history ? QVariant(time) : QVariant());
        query.bindValue(":md5", QStringLiteral("md5-%1").arg(base));
        query.bindValue(":pin_num", items.pinned ? 0 : -1);
        query.bindValue(":plain", QStringLiteral("item %1").arg(base));
        query.bindValue(":pin", items.pinned ? QVariant(time) : QVariant());
        query.bindValue(":tags", items.tags ? items.tags(k) : QString());
        if (!query.exec())
            qFatal("bulk insert: %s", qPrintable(query.lastError().text()));
        // The id of the first row is enough, since the rest follow it one by one within this
        // transaction.
        if (k == 0)
            firstId = query.lastInsertId().toInt();
    }
    if (!db.commit())
        qFatal("bulk insert commit: %s", qPrintable(db.lastError().text()));
    return firstId;
}

QString tagJson(const QString& tag, const QString& clr)
{
    return QStringLiteral(R"([{"clr":"%1","tag":"%2"}])").arg(clr, tag);
}

BulkItems spreadTagged(int count, int matches, const QString& tags)
{
    // With count 100 and matches 10 the stride is 10, and item k shows as row 99 - k, so rows 0,
    // 10, ..., 90 carry the tags.
    const int stride = count / matches;
    return {count, true, true, [=](int k) {
                const int row = count - 1 - k;
                // The second test drops extra rows when count is not a multiple: count 25, matches
                // 4 gives stride 6 and rows 0, 6, 12, 18, while row 24 has 24 / 6 = 4, not below
                // 4, so it stays untagged.
                return row % stride == 0 && row / stride < matches ? tags : QString();
            }};
}
