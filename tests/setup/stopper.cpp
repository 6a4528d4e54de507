// Stops the processes of a user at a chosen moment of their work in folders: as one of them opens
// a watched folder ("open"), or removes an entry of one ("delete"). Started as root on the one CPU
// that the processes to stop run on: it takes a real-time priority there and becomes the user, so
// the kernel runs it before the process that caused the event returns from that system call, and
// its stop lands right then. It forks once its watches stand (the parent exits 0, so a caller may
// go on) and stops, until it is killed, every process it may signal but itself: run it in a PID
// namespace of its own.
//
// Usage: nestrel_stopper <uid> open|delete <folder>...
// Exits 2 on bad arguments, 3 when it cannot take the priority, 4 when it cannot watch.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const uid_t uid = uid_t(std::strtoul(argv[1], nullptr, 10));
    uint32_t mask = 0;
    if (std::strcmp(argv[2], "open") == 0)
        mask = IN_OPEN;
    else if (std::strcmp(argv[2], "delete") == 0)
        mask = IN_DELETE;
    else
        return 2;

    sched_param priority {};
    priority.sched_priority = 50;
    if (::sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
        return 3;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0)
        return 4;
    for (int i = 3; i < argc; ++i) {
        if (::inotify_add_watch(watch, argv[i], mask) < 0)
            return 4;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
        return 3;

    const pid_t pid = ::fork();
    if (pid != 0)
        return pid > 0 ? 0 : 3;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = ::read(watch, events, sizeof(events));
        if (n < 0 && errno != EINTR)
            return 4;
        if (n > 0)
            ::kill(-1, SIGSTOP);
    }
}
