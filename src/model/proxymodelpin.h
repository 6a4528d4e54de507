#pragma once

#include "model/proxymodel.h"

#include <QList>
#include <QString>

#include <utility>

// One tag of an item: (colour text, tag name).
using ItemTag = std::pair<QString, QString>;
using ItemTagList = QList<ItemTag>;

// The pin list over the item table: items whose pin_num_ctime is greater than 0, most recently
// pinned first, narrowed by the search text and one tag (name and colour). Removing and pinning
// here both unpin; an item then in neither list is deleted. The list is never trimmed. It also
// reads and writes the items' tag lists (compact JSON arrays of {"clr", "tag"} objects).
class ProxyModelPin : public ProxyModel
{
    Q_OBJECT

public:
    explicit ProxyModelPin(QObject* parent = nullptr);

    Q_INVOKABLE bool rmItem(int row) override;
    Q_INVOKABLE void setFilterRegExpWithTag(const QString& text, const QString& tag,
                                            const QString& clr) override;
    Q_INVOKABLE bool isPin() const override;
    Q_INVOKABLE void pinItem(int proxy_row) override;
    Q_INVOKABLE bool addTag(int proxy_row, const QString& color, const QString& text);
    Q_INVOKABLE bool rmTag(int proxy_row, const QString& color, const QString& text);
    Q_INVOKABLE int rmTagFromAll(const QString& color, const QString& text);
    Q_INVOKABLE QString serializeTags(const ItemTagList& tags) const;
    Q_INVOKABLE QString appendTagStr(const QString& old_tag_json, const QString& color,
                                     const QString& text) const;
    Q_INVOKABLE QString deleteTagStr(const QString& old_tag_json, const QString& color,
                                     const QString& text) const;
    Q_INVOKABLE ItemTagList parseTags(const QString& tags_json) const;

    Q_INVOKABLE bool rmAllItems() override;
    void attachSource(SourceModel* source) override;
    void delLastItem() override;
    void onRowCountChanged() override;

Q_SIGNALS:
    // rmTagFromAll changed the tags of count items; the paged lists read them again.
    void sigTagRemovedFromAll(int count);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    // Clears pin_num_ctime and pin_num of a source row; the results of both writes.
    std::pair<bool, bool> unpinRow(int source_row);
    // The source row of a proxy row (-1 outside the list) and its tags as stored now.
    int storedTags(int proxy_row, QString* tags);

    QString m_tagFilter;
    QString m_colorFilter; // lower case
};
