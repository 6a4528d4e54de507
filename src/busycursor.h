#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

// The busy cursor for as long as the object lives, while work runs on a worker (only in a GUI
// application).
class BusyCursor
{
public:
    BusyCursor()
        : m_set(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_set)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~BusyCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_set;
};
