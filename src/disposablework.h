#pragma once

#include <QString>

#include <functional>

class QThreadPool;

// Work whose result goes away with the program: what a copy back or a drag puts out, what the
// details pane shows, file look-ups. Quit never waits for it. Its pools live to the end of the
// process and are never joined: at quit their queued work is dropped and the work running stops
// at its next step, or is left behind when it cannot (a decode, a thread stuck in a file system
// call); the process then ends without it once what it keeps is written.
namespace DisposableWork {

// A pool for such work, of at most maxThreads; never destroyed.
QThreadPool* newPool(int maxThreads);
// Counts pool among those whose work quit leaves behind (for pools made elsewhere).
void track(QThreadPool* pool);

// From the quit on: queued work is dropped, and the steps of running work see abandoned().
void abandon();
bool abandoned();
// Whether work of the pools still runs.
bool running();

// Runs create, which makes files the quit removes (in the temp folder), unless the quit has
// begun: "" then. abandon() waits for one that runs, so that no such file comes after the
// removal.
QString createFiles(const std::function<QString()>& create);

// Runs write, which makes a file the user keeps (in a folder of theirs, whole or not at all),
// unless the quit has begun: "" then. The process ends only once one under way is over.
QString keepFile(const std::function<QString()>& write);
// Waits for the writes of keepFile under way: the last step of the quit, once what the program
// keeps is written and its windows are gone. One stuck on a mount that does not answer holds
// only the end of the process.
void finishKeptFiles();

} // namespace DisposableWork
