#pragma once

#include <QList>
#include <QUrl>

#include <functional>

class QObject;

namespace platform {

// Shows the local files selected in the file manager: org.freedesktop.FileManager1.ShowItems on
// the session bus. Without such a service, opens the first file's folder in the default file
// manager instead. Returns at once: done(shown) follows exactly once on context's thread, never
// from within this call (and not at all once context is gone); the file manager's answer is
// waited for at most 2 s, and no answer is a failure. The caller has found the files there (a
// look-up may wait on a mount that does not answer: it is not made here). Not shown for an empty
// list, a URL that is not a local file, or when neither way works.
void showItemsInFileManager(const QList<QUrl>& urls, QObject* context,
                            std::function<void(bool shown)> done);

} // namespace platform
