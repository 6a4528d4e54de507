#pragma once

#include <QString>

// The start-up record: filled from the command line, completed by main, copied into the window
// and handed to the uninstaller staging.
struct AppContext
{
    bool updateMode = false; // "--update=1"; always false with "--silent"
    bool uninstall = false; // "--uninstall", or the program's file is called "uninst"
    bool silent = false; // no window, no questions, no message boxes
    bool logConsole = false; // no log file
    QString workDir; // set by main
    QString installDir; // "--dir", "/" separators, cleaned; empty in uninstall mode
};
