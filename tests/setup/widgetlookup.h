#pragma once

#include <QString>
#include <QWidget>

// The first child of parent of type T (a label, a button) showing text, or null.
template<typename T> T* childByText(QWidget* parent, const QString& text)
{
    for (T* w : parent->findChildren<T*>())
        if (w->text() == text)
            return w;
    return nullptr;
}
