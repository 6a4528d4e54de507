#pragma once

#include <QQuickItem>
#include <QString>

// The first item below item (item included) with the object name, through the visual tree, so
// delegates of views are found too.
inline QQuickItem* findItemByName(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* c : children) {
        if (QQuickItem* found = findItemByName(c, name))
            return found;
    }
    return nullptr;
}
