/*
 * Runs clipboard reads on a worker thread that owns a private X connection. enqueue bumps a shared
 * counter for superseding reads and queues a call to Worker::read; its Result is queued back to
 * the dispatcher object in the thread that made the reader, and reaches done only while the
 * context object still exists. Worker::read connects lazily, asks the owner for TARGETS, then
 * converts only the targets the consumer pulls through SelectionMime, and caches each answer.
 * Every wait goes through nextEvent, which polls the X socket together with the stop pipe and
 * counts XFixes owner changes into the Watched records. A timed-out owner is remembered by window
 * and take time, and it is skipped until an owner event replaces it.
 */
#include "common/platform/selectionreader.h"

#include "common/platform/processtable.h"
#include "common/platform/selectionmime.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QThread>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

// Owns a reply or event that xcb allocated, so that every return path frees it with std::free.
template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Deduces T, so callers can wrap a raw xcb reply without naming its type; a null raw gives an
// empty handle, which callers test.
template<typename T> Reply<T> reply(T* raw)
{
    return Reply<T>(raw, &std::free);
}

// Properties on the reader's window that owners write into, taken in turn so that a late answer
// to an earlier request cannot pass for the answer to the current one.
constexpr int kPropertyCount = 4;
// CPU time an owner's process uses in a request's time that shows it at work on the answer, well
// above what an idle program's timers cost.
constexpr qint64 kWorkingCpuMs = 100;

// How one wait or request inside a read ended; failure() maps each to a Status. Refused means the
// owner answered with property None.
enum class Outcome { Ok, Refused, TimedOut, Changed, Failed };

} // namespace

// Moved to the reader's thread; every member but latest is touched only there, by queued calls
// that run one after another.
class SelectionReader::Worker : public QObject
{
public:
    // stopFd is the read end of the stop pipe, or -1 when the pipe could not be made. Nothing
    // connects until the first read.
    Worker(const QByteArray& display, Bounds bounds, int stopFd)
        : m_display(display)
        , m_bounds(bounds)
        , m_stopFd(stopFd)
    { }
    ~Worker() override { disconnectFromServer(); }

    // Id of the newest superseding read. enqueue bumps it on the caller's thread and read checks
    // it here, hence atomic.
    std::atomic<quint64> latest {0};

    Result read(quint64 id, Selection selection, const Consumer& consumer)
    {
        // Example: reads 1 and 2 are queued before read 1 runs; latest is 2, so read 1 returns
        // Superseded at once and only read 2 talks to the owner. Id 0 skips the check.
        if (id != 0 && id != latest.load())
            return {Status::Superseded, QStringLiteral("a newer read was asked for")};
        if (!connectToServer())
            return {Status::Failed, QStringLiteral("no connection to the X server")};
        // Index 1 holds PRIMARY and index 0 CLIPBOARD, matching the atoms set in connectToServer.
        m_current = &m_watched[selection == Selection::Primary ? 1 : 0];
        Result result = readClipboard(consumer);
        // A broken connection is dropped so that the next read connects afresh.
        if (xcb_connection_has_error(m_connection))
            disconnectFromServer();
        return result;
    }

private:
    // One take of a selection: the same window taking it again gets a new timestamp, so two owners
    // are equal only when both fields match.
    struct Owner
    {
        xcb_window_t window = XCB_NONE;
        xcb_timestamp_t taken = 0;
        bool operator==(const Owner& other) const
        {
            return window == other.window && taken == other.taken;
        }
    };
    // What is known of one selection's owners.
    struct Watched
    {
        xcb_atom_t atom = XCB_NONE;
        Owner owner;
        // Counts XFixes owner events for this selection; a read compares it with m_changesAtStart
        // to see whether the owner changed under it.
        quint64 changes = 0;
        // The owner whose read last timed out; reads are Skipped while owner still equals it.
        std::optional<Owner> timedOut;
    };

    // Returns at once when already connected. Otherwise it opens the connection, makes the window
    // that receives answers and property events, interns the atoms and subscribes to owner
    // changes. A failure before the subscription leaves m_connection null, so the next read tries
    // again.
    bool connectToServer()
    {
        if (m_connection)
            return true;
        int screenNumber = 0;
        // screenNumber receives the screen named by the display string, which picks the root
        // below.
        m_connection = xcb_connect(m_display.constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection)) {
            disconnectFromServer();
            return false;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // Walks the roots to that screen; rem stops the walk if the setup lists fewer screens.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t root = screens.data->root;

        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // A 1x1 input-only child of the root, not mapped: owners write their answers onto it, and
        // its event mask delivers the PropertyNotify events used for the server time and for INCR
        // chunks.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        m_watched[0].atom = atom("CLIPBOARD");
        m_watched[1].atom = XCB_ATOM_PRIMARY;
        m_targets = atom("TARGETS");
        m_incr = atom("INCR");
        m_timestampProperty = atom("_NESTREL_TIMESTAMP");
        for (int i = 0; i < kPropertyCount; ++i)
            m_properties[i] = atom("_NESTREL_SELECTION_" + QByteArray::number(i));

        // Each change of owner is heard, so that a read never mixes two owners' data.
        const xcb_query_extension_reply_t* xfixes
            = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present) {
            disconnectFromServer();
            return false;
        }
        // XFixes event codes are offset by the extension's first event; nextEvent and drainEvents
        // compare against this value.
        m_xfixesEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        // The process behind a window, to tell an owner at work from one that hangs.
        m_clientIds = false;
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(m_connection, &xcb_res_id);
        if (res && res->present) {
            auto version = reply(xcb_res_query_version_reply(
                m_connection, xcb_res_query_version(m_connection, 1, 2), nullptr));
            // QueryClientIds needs X-Resource 1.2 or later. With an older server m_clientIds stays
            // false and processOf returns 0.
            m_clientIds = version
                && (version->server_major > 1
                    || (version->server_major == 1 && version->server_minor >= 2));
        }
        // XFixes takes no other request before its version query; the reply is only freed.
        reply(xcb_xfixes_query_version_reply(
            m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
        // Both selections are watched at all times, so the owner of the one not being read is
        // still tracked between reads.
        for (const Watched& watched : m_watched) {
            xcb_xfixes_select_selection_input(
                m_connection, m_window, watched.atom,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
        xcb_flush(m_connection);
        return !xcb_connection_has_error(m_connection);
    }

    // Window ids and take times from a dead connection mean nothing on a new one, so owners and
    // timed-out marks are forgotten. changes is kept, so each count only grows.
    void disconnectFromServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_atomNames.clear();
        for (Watched& watched : m_watched) {
            watched.owner = Owner();
            watched.timedOut.reset();
        }
    }

    // only_if_exists is false, so the atom is created when absent; XCB_NONE when the reply fails.
    xcb_atom_t atom(const QByteArray& name)
    {
        auto r = reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, name.size(), name.constData()),
            nullptr));
        return r ? r->atom : XCB_NONE;
    }

    // Ends as Empty when no one owns the selection, and as Skipped for a timed-out owner that
    // still holds it. Otherwise it takes a server time, asks for TARGETS and lets the consumer
    // pull targets by name.
    Result readClipboard(const Consumer& consumer)
    {
        // The owner on the server now; events that came before the answer tell when it took
        // the clipboard.
        drainEvents();
        Watched& current = *m_current;
        auto ownerReply = reply(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, current.atom), nullptr));
        if (!ownerReply)
            return {Status::Failed, QStringLiteral("the X server did not name the owner")};
        // Drained again so that owner events arriving while the reply was awaited are counted
        // before the owner is compared.
        drainEvents();
        if (ownerReply->owner == XCB_NONE)
            return {Status::Empty, QString()};
        // A window first seen here, without an event, gets take time 0; when an event already
        // named this window, its recorded take time is kept.
        if (ownerReply->owner != current.owner.window)
            current.owner = {ownerReply->owner, 0};
        const Owner owner = current.owner;
        // Example: a read of window W, taken at time T, timed out. W still owns with take T, so
        // this read is Skipped. A new take by W brings a new T, and the read goes ahead.
        if (current.timedOut && *current.timedOut == owner)
            return {Status::Skipped,
                    QStringLiteral("the owner timed out before and still holds the clipboard")};

        // Counting starts here: any owner event after this point makes the read Changed.
        m_changesAtStart = current.changes;
        m_deadline = QDeadlineTimer(m_bounds.readMs);
        m_readTime.start();
        m_ownerPid = processOf(owner.window);
        if (!serverTime(&m_time))
            return {Status::Failed, QStringLiteral("no server time")};
        // serverTime waits without watching, so a change during it is caught here, before any
        // request uses the new time.
        if (current.changes != m_changesAtStart)
            return failure(Outcome::Changed, owner, "TARGETS");

        QByteArray targetList;
        const Outcome targetsOutcome = convert(m_targets, &targetList);
        // A refused TARGETS does not end the read: the list stays empty and the consumer sees no
        // formats.
        if (targetsOutcome != Outcome::Ok && targetsOutcome != Outcome::Refused)
            return failure(targetsOutcome, owner, "TARGETS");

        // Duplicate names keep their first atom, so the owner's order is kept; atoms whose name
        // lookup failed are dropped.
        const QList<xcb_atom_t> atoms = atomsOf(targetList);
        QHash<QByteArray, xcb_atom_t> targets;
        QList<QByteArray> names;
        for (const xcb_atom_t target : atoms) {
            const QByteArray name = atomName(target);
            if (!name.isEmpty() && !targets.contains(name)) {
                targets.insert(name, target);
                names << name;
            }
        }

        Outcome outcome = Outcome::Ok;
        QByteArray failedTarget;
        int asked = 0;
        int refused = 0;
        QHash<QByteArray, QByteArray> fetched;
        // Runs inside consumer, on this thread, for each format the consumer asks for. fetched
        // keeps every answer, even an empty or refused one, so a format is requested at most once.
        SelectionMime mime(names, [&](const QByteArray& name) {
            if (fetched.contains(name))
                return fetched.value(name);
            // After a failure the read is over: nothing more is asked.
            QByteArray data;
            // After the first failed wait, later formats get empty data without a request, and
            // failedTarget keeps the first target that failed.
            if (outcome == Outcome::Ok) {
                ++asked;
                const Outcome result = convert(targets.value(name), &data);
                if (result == Outcome::Refused) {
                    ++refused;
                } else if (result != Outcome::Ok) {
                    outcome = result;
                    failedTarget = name;
                }
            }
            fetched.insert(name, data);
            return data;
        });
        consumer(mime);
        if (outcome != Outcome::Ok)
            return failure(outcome, owner, failedTarget);
        // Example: two formats asked and both refused gives Refused; one refused and one sent
        // gives Ok. When no format is asked, asked is 0 and the read is Ok.
        if (asked > 0 && refused == asked)
            return {Status::Refused, QStringLiteral("the owner sent none of the data it offered")};
        return {Status::Ok, QString()};
    }

    // Turns an outcome into a Result with a log message. Only TimedOut marks the owner, so the
    // next read of this selection is Skipped until the clipboard changes hands.
    Result failure(Outcome outcome, const Owner& owner, const QByteArray& target)
    {
        // Target names are format names, not content.
        const QString what = QString::fromLatin1(target);
        switch (outcome) {
        case Outcome::TimedOut:
            m_current->timedOut = owner;
            // The message tells which bound ended the wait: the whole read's deadline, or one
            // request's bound passing with no sign of work.
            return {Status::TimedOut,
                    QStringLiteral("timed out after %1 ms for %2: %3")
                        .arg(m_readTime.elapsed())
                        .arg(what,
                             m_deadline.hasExpired()
                                 ? QStringLiteral("the read's bound of %1 ms was reached")
                                       .arg(m_bounds.readMs)
                                 : QStringLiteral("the owner neither answered nor worked for %1 ms")
                                       .arg(m_bounds.requestMs))};
        case Outcome::Changed:
            return {Status::Changed,
                    QStringLiteral("the clipboard changed hands while reading ") + what};
        case Outcome::Refused:
            return {Status::Refused, QStringLiteral("the owner refused ") + what};
        case Outcome::Ok:
        case Outcome::Failed:
            break;
        }
        // Failed, and Ok, which no caller passes, share the connection message.
        return {Status::Failed, QStringLiteral("the X connection failed while reading ") + what};
    }

    // Splits the TARGETS answer into atoms and drops None entries; a trailing partial atom is
    // ignored. Example: 10 bytes give two atoms, from offsets 0 and 4.
    QList<xcb_atom_t> atomsOf(const QByteArray& data) const
    {
        QList<xcb_atom_t> atoms;
        for (qsizetype i = 0; i + qsizetype(sizeof(xcb_atom_t)) <= data.size();
             i += sizeof(xcb_atom_t)) {
            xcb_atom_t atom;
            std::memcpy(&atom, data.constData() + i, sizeof atom);
            if (atom != XCB_NONE)
                atoms << atom;
        }
        return atoms;
    }

    // Only successful lookups are cached, so a failed one returns empty and is asked again next
    // time. The cache is cleared with the connection.
    QByteArray atomName(xcb_atom_t atom)
    {
        auto it = m_atomNames.constFind(atom);
        if (it != m_atomNames.constEnd())
            return *it;
        auto r = reply(
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
        const QByteArray name = r
            ? QByteArray(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()))
            : QByteArray();
        if (r)
            m_atomNames.insert(atom, name);
        return name;
    }

    // The process of the client that made window (0 when the server does not tell, or the client
    // is on another machine).
    qint64 processOf(xcb_window_t window)
    {
        // Without X-Resource 1.2 there is no pid to look up.
        if (!m_clientIds)
            return 0;
        xcb_res_client_id_spec_t spec {window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        auto r = reply(xcb_res_query_client_ids_reply(
            m_connection, xcb_res_query_client_ids(m_connection, 1, &spec), nullptr));
        if (!r)
            return 0;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(r.get()); ids.rem > 0;
             xcb_res_client_id_value_next(&ids)) {
            // Only an entry flagged as a local PID that holds exactly one 32-bit value is taken.
            if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
                && xcb_res_client_id_value_value_length(ids.data) == 1)
                return *xcb_res_client_id_value_value(ids.data);
        }
        return 0;
    }

    // A server time for the requests: owners refuse requests made before they took the
    // clipboard, and CurrentTime is not honoured by all.
    bool serverTime(xcb_timestamp_t* time)
    {
        // Appending zero bytes leaves the property as it was, but the server still sends
        // PropertyNotify with its current time, which becomes the time of every request in this
        // read.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_timestampProperty,
                            XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(m_connection);
        xcb_timestamp_t when = XCB_CURRENT_TIME;
        // watch is false, so an owner change here is only counted; readClipboard checks the count
        // afterwards.
        const Outcome outcome = waitFor<xcb_property_notify_event_t>(
            XCB_PROPERTY_NOTIFY, QDeadlineTimer(m_bounds.requestMs), false,
            [&](const xcb_property_notify_event_t& notify) {
                when = notify.time;
                return notify.window == m_window && notify.atom == m_timestampProperty;
            });
        *time = when;
        return outcome == Outcome::Ok;
    }

    // Waits for an event of the given type that match accepts; other events are passed over.
    template<typename Event, typename Match>
    Outcome waitFor(uint8_t type, const QDeadlineTimer& deadline, bool watch, Match match)
    {
        for (;;) {
            Outcome outcome = Outcome::Ok;
            auto event = nextEvent(deadline, &outcome, watch);
            if (!event)
                return outcome;
            // The top bit marks events sent with SendEvent, the way owners send SelectionNotify,
            // so it is masked off before the type is compared.
            if ((event->response_type & 0x7f) == type
                && match(*reinterpret_cast<const Event*>(event.get())))
                return Outcome::Ok;
        }
    }

    // Waits for the owner's answer that match accepts: a request's time, and again while the
    // owner's process worked meanwhile, up to the read's bound.
    template<typename Event, typename Match> Outcome waitForOwner(uint8_t type, Match match)
    {
        // Each round waits for up to a request's bound, clipped by the read's deadline. Example
        // with the 5000 and 60000 ms bounds: an owner that uses at least 100 ms of CPU in each 5 s
        // round keeps the wait going until it answers or 60 s pass, while an idle owner ends as
        // TimedOut after 5 s.
        for (;;) {
            const std::optional<qint64> cpuBefore = processCpuTimeMs(m_ownerPid);
            const Outcome outcome = waitFor<Event>(
                type, qMin(QDeadlineTimer(m_bounds.requestMs), m_deadline), true, match);
            if (outcome != Outcome::TimedOut || m_deadline.hasExpired())
                return outcome;
            const std::optional<qint64> cpuAfter = processCpuTimeMs(m_ownerPid);
            // CPU time that cannot be read on either side counts as not working.
            if (!cpuBefore || !cpuAfter || *cpuAfter - *cpuBefore < kWorkingCpuMs)
                return outcome;
        }
    }

    // Asks the owner for one target and reads the answer, in INCR chunks when it comes so.
    Outcome convert(xcb_atom_t target, QByteArray* data)
    {
        // Example: successive requests use properties 0, 1, 2, 3, 0 and so on. Because 4 divides
        // 2^32, the sequence stays the same when the unsigned counter wraps.
        const xcb_atom_t property = m_properties[m_nextProperty++ % kPropertyCount];
        // Cleared first so that data left over from an earlier request cannot be read as this
        // answer.
        xcb_delete_property(m_connection, m_window, property);
        xcb_convert_selection(m_connection, m_window, m_current->atom, target, property, m_time);
        xcb_flush(m_connection);
        bool refused = false;
        const Outcome outcome = waitForOwner<xcb_selection_notify_event_t>(
            XCB_SELECTION_NOTIFY, [&](const xcb_selection_notify_event_t& notify) {
                // Set for every SelectionNotify seen, but only a matching one ends the wait, so
                // the value left is the matching answer's.
                refused = notify.property == XCB_NONE;
                // An answer that carries CurrentTime instead of the request's time is accepted as
                // well.
                return notify.requestor == m_window && notify.selection == m_current->atom
                    && notify.target == target
                    && (notify.time == m_time || notify.time == XCB_CURRENT_TIME);
            });
        if (outcome != Outcome::Ok)
            return outcome;
        return refused ? Outcome::Refused : readProperty(property, data);
    }

    Outcome readProperty(xcb_atom_t property, QByteArray* data)
    {
        bool incremental = false;
        if (!takeProperty(property, data, &incremental))
            return Outcome::Failed;
        if (!incremental)
            return Outcome::Ok;
        // Deleting the INCR property asked for the first chunk; each chunk is deleted in turn
        // and a chunk of length 0 ends the transfer.
        data->clear();
        for (;;) {
            const Outcome outcome = waitForOwner<xcb_property_notify_event_t>(
                XCB_PROPERTY_NOTIFY, [&](const xcb_property_notify_event_t& notify) {
                    return notify.window == m_window && notify.atom == property
                        && notify.state == XCB_PROPERTY_NEW_VALUE;
                });
            if (outcome != Outcome::Ok)
                return outcome;
            QByteArray chunk;
            if (!takeProperty(property, &chunk, &incremental))
                return Outcome::Failed;
            if (chunk.isEmpty())
                return Outcome::Ok;
            data->append(chunk);
        }
    }

    bool takeProperty(xcb_atom_t property, QByteArray* data, bool* incremental)
    {
        // delete is true, so the property is removed as it is read, and for INCR that removal asks
        // for the next chunk. The length, in 32-bit units, lets the whole value come back in one
        // reply.
        auto r = reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, true, m_window, property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
                                   nullptr));
        if (!r)
            return false;
        *incremental = r->type == m_incr;
        const int bytes = xcb_get_property_value_length(r.get());
        *data = QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())), bytes);
        return true;
    }

    // The next event other than a change of owner, which is noted (and, while watch is set,
    // ends the wait as Changed). Null when the deadline passes, the reader stops or the
    // connection breaks; outcome says which.
    Reply<xcb_generic_event_t> nextEvent(const QDeadlineTimer& deadline, Outcome* outcome,
                                         bool watch)
    {
        for (;;) {
            // Queued events are taken before polling, because xcb may already hold events that it
            // read off the socket.
            if (auto event = reply(xcb_poll_for_event(m_connection))) {
                if ((event->response_type & 0x7f) == m_xfixesEvent) {
                    noteOwner(event.get());
                    if (watch && m_current->changes != m_changesAtStart) {
                        *outcome = Outcome::Changed;
                        return reply<xcb_generic_event_t>(nullptr);
                    }
                    continue;
                }
                return event;
            }
            if (xcb_connection_has_error(m_connection)) {
                *outcome = Outcome::Failed;
                return reply<xcb_generic_event_t>(nullptr);
            }
            const qint64 remaining = deadline.remainingTime();
            // remainingTime is -1 for a deadline that never expires, which makes poll wait without
            // a timeout.
            if (remaining == 0) {
                *outcome = Outcome::TimedOut;
                return reply<xcb_generic_event_t>(nullptr);
            }
            pollfd fds[2]
                = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
            ::poll(fds, 2, remaining < 0 ? -1 : int(remaining));
            // The byte is never read off the stop pipe, so once it is written every later wait
            // also ends at once as Failed.
            if (fds[1].revents) {
                *outcome = Outcome::Failed;
                return reply<xcb_generic_event_t>(nullptr);
            }
        }
    }

    // Empties xcb's queue without waiting. Owner events are counted and all others are dropped, so
    // late answers to an earlier read do not linger.
    void drainEvents()
    {
        while (auto event = reply(xcb_poll_for_event(m_connection))) {
            if ((event->response_type & 0x7f) == m_xfixesEvent)
                noteOwner(event.get());
        }
    }

    // Records every owner event for either selection, including window-destroy and client-close
    // events, so the next read compares against the newest owner and take time.
    void noteOwner(xcb_generic_event_t* event)
    {
        const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        for (Watched& watched : m_watched) {
            if (notify->selection == watched.atom) {
                ++watched.changes;
                watched.owner = {notify->owner, notify->selection_timestamp};
            }
        }
    }

    const QByteArray m_display;
    const Bounds m_bounds;
    const int m_stopFd;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_timestampProperty = XCB_NONE;
    xcb_atom_t m_properties[kPropertyCount] = {};
    // Grows by one per request; only its remainder by kPropertyCount is used.
    unsigned m_nextProperty = 0;
    // Set once connected; 0 before that.
    uint8_t m_xfixesEvent = 0;
    bool m_clientIds = false;
    QHash<xcb_atom_t, QByteArray> m_atomNames;

    // CLIPBOARD and PRIMARY, and the one being read.
    Watched m_watched[2];
    // Points into m_watched; read sets it before any wait uses it.
    Watched* m_current = &m_watched[0];
    // The value of changes in *m_current when the read began.
    quint64 m_changesAtStart = 0;
    // The request time for every ConvertSelection of the current read, taken from serverTime.
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    // Bound for the whole read, restarted for each read.
    QDeadlineTimer m_deadline;
    // Used only for the elapsed time in the log message.
    QElapsedTimer m_readTime;
    // Process of the current owner, or 0 when it is not known.
    qint64 m_ownerPid = 0;
};

// Owned by SelectionReader, and destroyed only after the destructor has stopped the thread.
struct SelectionReader::Thread
{
    QThread thread;
    // Lives in the thread that made the reader: results are handed back through it.
    QObject dispatcher;
    // Stop pipe: the destructor writes to stop[1] and the worker polls stop[0]. Both ends are -1
    // when pipe() failed, and then nothing can cut a wait short.
    int stop[2] = {-1, -1};
    // Not owned here: the worker is deleted through deleteLater when the thread finishes.
    Worker* worker = nullptr;
};

SelectionReader* SelectionReader::instance()
{
    // A function-local static is built once, thread-safely, on the first call; a null result is
    // kept too, so later calls do not look again.
    static SelectionReader* reader = []() -> SelectionReader* {
        auto* native
            = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!native || !native->connection())
            return nullptr;
        // The display Qt connected to (Nestrel takes no -display argument).
        static SelectionReader instance(qgetenv("DISPLAY"), Bounds());
        return &instance;
    }();
    return reader;
}

// The worker is moved to the thread before the thread starts, so every queued read runs there.
SelectionReader::SelectionReader(const QByteArray& display, Bounds bounds)
    : m_thread(std::make_unique<Thread>())
{
    // On failure both ends are set to -1, so the worker polls no stop pipe and the destructor
    // writes nothing.
    if (::pipe(m_thread->stop) != 0)
        m_thread->stop[0] = m_thread->stop[1] = -1;
    m_thread->thread.setObjectName(QStringLiteral("clipboard reader"));
    m_thread->worker = new Worker(display, bounds, m_thread->stop[0]);
    m_thread->worker->moveToThread(&m_thread->thread);
    QObject::connect(&m_thread->thread, &QThread::finished, m_thread->worker,
                     &QObject::deleteLater);
    m_thread->thread.start();
}

// The stop byte is written before quit, so a read blocked in poll wakes and returns, and the
// thread's event loop can then end; wait blocks until it has ended.
SelectionReader::~SelectionReader()
{
    // A read that waits for an owner ends at once.
    if (m_thread->stop[1] >= 0 && ::write(m_thread->stop[1], "x", 1) < 0)
        m_thread->stop[1] = -1;
    m_thread->thread.quit();
    m_thread->thread.wait();
    for (const int fd : m_thread->stop) {
        if (fd >= 0)
            ::close(fd);
    }
}

// A superseding read of CLIPBOARD.
void SelectionReader::read(Consumer consumer, QObject* context, Done done)
{
    enqueue(Selection::Clipboard, true, std::move(consumer), context, std::move(done));
}

void SelectionReader::readForPaste(Selection selection, Consumer consumer, QObject* context,
                                   Done done)
{
    enqueue(selection, false, std::move(consumer), context, std::move(done));
}

// The id is taken on the caller's thread before the call is queued, so the read asked last always
// holds the highest id, even though it runs later.
void SelectionReader::enqueue(Selection selection, bool supersedes, Consumer consumer,
                              QObject* context, Done done)
{
    Worker* worker = m_thread->worker;
    // Id 0 is never superseded.
    const quint64 id = supersedes ? ++worker->latest : 0;
    // The QPointer goes null when context is destroyed, and done is then dropped instead of run.
    auto finish
        = [target = QPointer<QObject>(context), done = std::move(done)](const Result& result) {
              if (target)
                  done(result);
          };
    QObject* dispatcher = &m_thread->dispatcher;
    // The read runs on the worker's thread; its Result is queued to the dispatcher, so finish, and
    // done, run in the thread that made the reader.
    QMetaObject::invokeMethod(
        worker,
        [worker, dispatcher, id, selection, consumer = std::move(consumer),
         finish = std::move(finish)] {
            const Result result = worker->read(id, selection, consumer);
            QMetaObject::invokeMethod(
                dispatcher, [finish, result] { finish(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace platform
