/*
 * Registers the given settings and helper objects as QML singletons "IniUtil" and "Utils" of
 * module KX.Shared 1.0, then SharedRefs.qml as singleton "SharedRefs" of KX.API 1.0.
 */
#include "sharedrefsregistration.h"

#include "inihelper.h"
#include "qmlhelper.h"

#include <QJSEngine>
#include <QUrl>
#include <QtQml>

namespace {

template<typename T> void registerShared(const char* name, T* obj)
{
    qmlRegisterSingletonType<T>("KX.Shared", 1, 0, name,
                                [obj](QQmlEngine*, QJSEngine*) -> QObject* {
                                    // C++ ownership keeps the engine from deleting the caller's
                                    // object when it collects the singleton; every engine asking
                                    // gets the same pointer.
                                    QJSEngine::setObjectOwnership(obj, QJSEngine::CppOwnership);
                                    return obj;
                                });
}

} // namespace

void registerSharedRefs(IniHelper* ini, QmlHelper* utils)
{
    registerShared<IniHelper>("IniUtil", ini);
    registerShared<QmlHelper>("Utils", utils);
    qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/qml/SharedRefs.qml")), "KX.API", 1, 0,
                             "SharedRefs");
}
