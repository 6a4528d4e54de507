#pragma once

#include <functional>

#include <QString>

class ItemDbFixture;

// Fills a fixture with many text items at once (one transaction, one prepared statement).
// Item k of a call (0-based) gets list times base + k, so the last inserted is the newest; in
// a list that holds only these items, data row r shows the item inserted as count - 1 - r.
struct BulkItems
{
    int count = 0;
    bool history = true;
    bool pinned = false;
    // Tags JSON of item k; none when empty.
    std::function<QString(int k)> tags = {};
};

// Returns the id of the first inserted item; ids then follow one by one.
int insertBulk(ItemDbFixture& fixture, const BulkItems& items);

// count items on both lists, of which matches, spread evenly from the newest on (every
// count / matches-th), carry the tags.
BulkItems spreadTagged(int count, int matches, const QString& tags);

// Tags JSON with one tag.
QString tagJson(const QString& tag, const QString& clr = QStringLiteral("#D32F2F"));
