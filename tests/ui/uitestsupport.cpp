/*
 * Registers the KX.API singletons the shared QML views use, each returning one fixed C++-owned
 * object, and lets tests fetch an engine's SharedRefs instance by its type id; registration must
 * precede creating components that use them.
 */
#include "uitestsupport.h"

#include "constants.h"
#include "inihelper.h"
#include "nestrelapp.h"
#include "qmlhelper.h"
#include "quickappwindow.h"
#include "ui/sharedrefsregistration.h"

#include <QQmlEngine>
#include <QtQml>

namespace {

template<typename T> void registerOwned(const char* name, QObject* obj)
{
    qmlRegisterSingletonType<T>("KX.API", 1, 0, name, [obj](QQmlEngine*, QJSEngine*) -> QObject* {
        // CppOwnership keeps the QML engine from deleting these shared objects when it is torn
        // down.
        QJSEngine::setObjectOwnership(obj, QJSEngine::CppOwnership);
        return obj;
    });
}

} // namespace

void registerUiSingletons(QQmlEngine* engine)
{
    registerOwned<Constants>("Constants", new Constants(engine));
    registerOwned<IniHelper>("IniUtil", nestrelApp()->ini());
    registerOwned<QmlHelper>("Utils", QmlHelper::Instance());
    QuickAppWindow::registerQmlType();
    registerSharedRefs(nestrelApp()->ini(), QmlHelper::Instance());
}

QObject* sharedRefs(QQmlEngine* engine)
{
    const int id = qmlTypeId("KX.API", 1, 0, "SharedRefs");
    return engine->singletonInstance<QObject*>(id);
}
