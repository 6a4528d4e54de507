#pragma once

#include <QFileDevice>
#include <QString>

#include <functional>

class QFile;

// Writes a new file into folder whole or not at all: write fills a hidden file beside it, which
// is renamed when complete, so that a write cut short (a full disk, the end of the program) leaves
// no part of a file under the name. The name is the first answer of name() not taken (name is
// asked again while other files take its answers; "" gives up); a file is never replaced. The
// full path, or "" on failure.
QString writeWholeFile(const QString& folder, const std::function<QString()>& name,
                       QFileDevice::Permissions perms, const std::function<bool(QFile&)>& write);
