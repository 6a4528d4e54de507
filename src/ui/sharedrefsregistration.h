#pragma once

class IniHelper;
class QmlHelper;

// Registers the QML singleton SharedRefs (KX.API). The file reaches the settings and the helper
// through a module of its own: importing KX.API from a file registered into KX.API is a cycle
// the engine warns about at every start.
void registerSharedRefs(IniHelper* ini, QmlHelper* utils);
