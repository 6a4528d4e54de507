#pragma once

#include <QObject>

class QQmlEngine;

// Registers what the shared views need without the clipboard store: IniUtil (the application's
// settings), Utils, Constants, the window type and the SharedRefs singleton of KX.API.
void registerUiSingletons(QQmlEngine* engine);

// The SharedRefs singleton of engine (created on first use).
QObject* sharedRefs(QQmlEngine* engine);
