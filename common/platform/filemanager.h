#pragma once

#include <QList>
#include <QUrl>

namespace platform {

// Shows the local files selected in the file manager: org.freedesktop.FileManager1.ShowItems on
// the session bus (bounded wait). Without such a service, opens the first file's folder in the
// default file manager instead. The caller has found the files there (a look-up may wait on a
// mount that does not answer: it is not made here). False for an empty list, a URL that is not a
// local file, or when neither way works.
bool showItemsInFileManager(const QList<QUrl>& urls);

} // namespace platform
