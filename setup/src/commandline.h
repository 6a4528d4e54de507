#pragma once

#include "appcontext.h"

#include <QStringList>

// Rewrites the Windows-style forms of the options ("/S", "-silent", "--SILENT", "/D=...",
// "-update", ...) into the parser's "--" forms; the first argument (the program) stays.
QStringList normalizeArguments(const QStringList& arguments);

// Normalises and parses QCoreApplication::arguments(). Help and version end the process with 0,
// an unknown option or a missing value with 1, "--update=1" with "--uninstall" with 1.
AppContext parseCommandLine();
AppContext parseCommandLine(const QStringList& arguments);
