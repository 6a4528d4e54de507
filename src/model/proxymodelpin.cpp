/*
 * Shows the pinned items of a SourceModel, ordered by pin time, and edits their pins and colour
 * tags. A row passes when its pin_num_ctime is set and its plain text contains the search text.
 * When a tag or colour filter is set, the row's tags must also contain that exact pair. Each item
 * stores its tags as a JSON array of clr/tag objects, which parseTags and serializeTags convert to
 * and from ItemTagList. The add and remove helpers read the stored text, change the list and write
 * it back through SourceModel. Taking an item off this list clears both pin fields, and the item
 * is deleted when it is not in the history either.
 */
#include "model/proxymodelpin.h"

#include "common/logger.h"
#include "model/sourcemodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool sameTag(const ItemTag& entry, const QString& lowerColor, const QString& name)
{
    // Callers pass the colour already lower-cased, while the tag name must match exactly, case
    // included.
    return entry.first == lowerColor && entry.second == name;
}

} // namespace

ProxyModelPin::ProxyModelPin(QObject* parent)
    : ProxyModel(parent)
{ }

void ProxyModelPin::attachSource(SourceModel* source)
{
    // No trimming: the pin limit applies only when pinning.
    attachSorted(source, ItemColumn::pin_num_ctime);
}

bool ProxyModelPin::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
    Q_UNUSED(source_parent);
    if (!hasListTime(source_row, ItemColumn::pin_num_ctime) || !matchesSearch(source_row))
        return false;
    // Without a tag or colour filter, the pin time and the search text decide alone.
    if (m_tagFilter.isEmpty() && m_colorFilter.isEmpty())
        return true;
    const ItemTagList tags = parseTags(src()->cellValue(source_row, ItemColumn::tags).toString());
    for (const ItemTag& entry : tags) {
        // A row matches only when one of its tags has both the filter colour and the filter name.
        // A name filter with an empty colour therefore matches only tags stored with an empty
        // colour.
        if (sameTag(entry, m_colorFilter, m_tagFilter))
            return true;
    }
    return false;
}

void ProxyModelPin::setFilterRegExpWithTag(const QString& text, const QString& tag,
                                           const QString& clr)
{
    // The search text stays out of the log.
    qDebug() << "[m_pin]"
             << "update filter" << text.size() << tag << clr;
    m_searchText = text;
    // parseTags lower-cases the stored colours, so the filter colour is lower-cased too before
    // comparing.
    m_colorFilter = clr.toLower();
    m_tagFilter = tag;
    invalidateFilter();
}

bool ProxyModelPin::isPin() const
{
    return true;
}

std::pair<bool, bool> ProxyModelPin::unpinRow(int source_row)
{
    // Both writes are attempted even when the first one fails, and their results go to the log.
    const bool flag = src()->setCell(source_row, ItemColumn::pin_num, -1);
    const bool time = src()->setCell(source_row, ItemColumn::pin_num_ctime, QVariant());
    return {flag, time};
}

bool ProxyModelPin::rmItem(int row)
{
    const int source = sourceRow(row);
    if (source < 0)
        return false;
    const auto [flag, time] = unpinRow(source);
    qDebug() << "[m_pin]"
             << "rmItem" << row << source << flag << time;
    return rmItemIfNoTimes(source);
}

void ProxyModelPin::pinItem(int proxy_row)
{
    const int source = sourceRow(proxy_row);
    const QModelIndex pinNum = src() ? src()->index(source, ItemColumn::pin_num) : QModelIndex();
    if (!pinNum.isValid()) {
        qWarning() << NESTREL_LOC << pinNum << proxy_row;
        return;
    }
    // On the pin list every row is pinned, so this toggle always unpins.
    const auto [flag, time] = unpinRow(source);
    qDebug() << "[m_pin]"
             << "pinItem remove" << proxy_row << source << flag << time;
    rmItemIfNoTimes(source);
}

bool ProxyModelPin::rmAllItems()
{
    return clearList("[m_pin]", ItemColumn::pin_num_ctime, [this](int row) {
        if (!src()->setCell(row, ItemColumn::pin_num_ctime, QVariant()))
            qWarning() << NESTREL_LOC << "failed to clear pin_num_ctime of row" << row;
        if (!src()->setCell(row, ItemColumn::pin_num, -1))
            qWarning() << NESTREL_LOC << "failed to clear pin_num of row" << row;
        // The deletion test runs whatever the writes gave.
        return true;
    });
}

void ProxyModelPin::delLastItem()
{
    qWarning() << NESTREL_LOC << "delLastItem does nothing on the pin list";
}

void ProxyModelPin::onRowCountChanged()
{
    qWarning() << NESTREL_LOC << "onRowCountChanged does nothing on the pin list";
}

ItemTagList ProxyModelPin::parseTags(const QString& tags_json) const
{
    ItemTagList tags;
    if (tags_json.isEmpty())
        return tags;
    const QJsonDocument doc = QJsonDocument::fromJson(tags_json.toUtf8());
    if (!doc.isArray())
        return tags;
    const QJsonArray array = doc.array();
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        tags.append({object.value(QLatin1String("clr")).toString().toLower(),
                     object.value(QLatin1String("tag")).toString()});
    }
    return tags;
}

QString ProxyModelPin::serializeTags(const ItemTagList& tags) const
{
    QJsonArray array;
    for (const ItemTag& entry : tags) {
        // QJsonObject keeps its keys sorted, so "clr" is written before "tag".
        array.append(QJsonObject {{QLatin1String("clr"), entry.first.toLower()},
                                  {QLatin1String("tag"), entry.second}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString ProxyModelPin::appendTagStr(const QString& old_tag_json, const QString& color,
                                    const QString& text) const
{
    ItemTagList tags = parseTags(old_tag_json);
    const QString lowerColor = color.toLower();
    for (const ItemTag& entry : std::as_const(tags)) {
        if (sameTag(entry, lowerColor, text)) {
            qDebug() << "[m_pin]"
                     << "adding existing tag" << text << color;
            // A duplicate returns the stored text untouched, without serialising it again.
            return old_tag_json;
        }
    }
    // A stored text that does not parse counts as no tags, so the result then holds only the new
    // tag.
    tags.append({lowerColor, text});
    return serializeTags(tags);
}

QString ProxyModelPin::deleteTagStr(const QString& old_tag_json, const QString& color,
                                    const QString& text) const
{
    // Empty input stays empty. Otherwise the list is written back in compact form, even when no
    // tag matched.
    if (old_tag_json.isEmpty())
        return QString();
    ItemTagList tags = parseTags(old_tag_json);
    const QString lowerColor = color.toLower();
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (sameTag(tags.at(i), lowerColor, text)) {
            // Only the first matching entry is removed.
            tags.removeAt(i);
            break;
        }
    }
    return serializeTags(tags);
}

int ProxyModelPin::storedTags(int proxy_row, QString* tags)
{
    const int source = sourceRow(proxy_row);
    // For a row out of range the result is -1, and tags is left unwritten.
    if (source < 0)
        return -1;
    // The paged lists write tags straight to the database: start from the stored text.
    src()->refreshRow(source);
    *tags = src()->cellValue(source, ItemColumn::tags).toString();
    return source;
}

bool ProxyModelPin::addTag(int proxy_row, const QString& color, const QString& text)
{
    QString current;
    const int source = storedTags(proxy_row, &current);
    // Returns false when the row is out of range or the write fails.
    return source >= 0
        && src()->setCell(source, ItemColumn::tags, appendTagStr(current, color.toLower(), text));
}

bool ProxyModelPin::rmTag(int proxy_row, const QString& color, const QString& text)
{
    QString current;
    const int source = storedTags(proxy_row, &current);
    if (source < 0)
        return false;
    // An untagged item has nothing to remove, so this counts as success without a write.
    if (current.isEmpty())
        return true;
    return src()->setCell(source, ItemColumn::tags, deleteTagStr(current, color.toLower(), text));
}

int ProxyModelPin::rmTagFromAll(const QString& color, const QString& text)
{
    SourceModel* source = src();
    if (!source)
        return 0;
    // Tags are also written behind this model's back (the paged lists): work on the stored text.
    source->reload();
    const QString lowerColor = color.toLower();
    int count = 0;
    {
        SourceModel::WriteBatch batch(source);
        // A busy history refuses the whole removal before any row is changed.
        if (batch.busy()) {
            qWarning() << NESTREL_LOC << "history busy, tag removal refused";
            source->reportWriteFailure(batch.error());
            return 0;
        }
        // Every source row is visited, whatever this model's filters are.
        for (int row = 0; row < source->rowCount(); ++row) {
            const QString current = source->cellValue(row, ItemColumn::tags).toString();
            if (current.isEmpty())
                continue;
            const QString updated = deleteTagStr(current, lowerColor, text);
            // Rows whose text comes back unchanged are skipped, so count holds only the rows
            // actually written.
            if (updated == current)
                continue;
            if (source->setCell(row, ItemColumn::tags, updated))
                ++count;
            else
                qWarning() << NESTREL_LOC << "failed to remove tag from row" << row << lowerColor
                           << text;
        }
    }
    // The signal reports how many items changed and fires only when at least one did.
    if (count > 0)
        Q_EMIT sigTagRemovedFromAll(count);
    return count;
}
