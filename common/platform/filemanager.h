#pragma once

#include <QList>
#include <QUrl>

namespace platform {

// Shows the local files selected in the file manager: org.freedesktop.FileManager1.ShowItems on
// the session bus (bounded wait). Without such a service, opens the first file's folder in the
// default file manager instead. False for an empty list, a file that does not exist, or when
// neither way works.
bool showItemsInFileManager(const QList<QUrl>& urls);

} // namespace platform
