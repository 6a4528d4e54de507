#pragma once

#include <QString>

#include <sys/types.h>

// Runs, as root, a copy-data server of another user (uid) at socketPath, answering every
// message with 1: what a hostile peer would plant where a channel lives. scratch must be a
// folder the test may open to that user. Returns the server's pid, or -1; stop it with
// stopForeignPeer.
pid_t plantForeignPeer(const QString& scratch, const QString& socketPath, uint uid = 65534);
void stopForeignPeer(pid_t pid);
