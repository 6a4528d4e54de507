#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMimeData;
class QObject;

namespace platform {

// Reads the clipboard (the CLIPBOARD selection, or for a middle-click paste PRIMARY) that another
// program owns, on a private X connection and a thread of its own, so that a program that answers
// late or never holds up nothing but this reader. TARGETS is asked once, then only the targets the
// consumer reads; large data arrives in INCR chunks. Each request waits a request's bound
// (RequestTimeoutMs) for an answer (or for the next chunk), and again as long as the owner's
// process works meanwhile: many programs encode a picture only when it is asked for, which for a
// camera's photo takes longer. A whole read waits at most a read's bound (ReadTimeoutMs). An
// owner whose read timed out is not asked again until the clipboard changes hands (another owner,
// or a new take).
class SelectionReader
{
public:
    enum class Selection { Clipboard, Primary };

    static constexpr int RequestTimeoutMs = 5000;
    static constexpr int ReadTimeoutMs = 60000;
    // How long a read waits: for each answer (while the owner neither answers nor works), and
    // in all.
    struct Bounds
    {
        int requestMs = RequestTimeoutMs;
        int readMs = ReadTimeoutMs;
    };

    enum class Status {
        Ok,
        Empty, // nobody owns the clipboard
        Refused, // the owner sent none of the data it offered
        TimedOut, // the owner did not answer, or stopped sending, in time
        Skipped, // the owner timed out before and still holds the clipboard
        Changed, // the clipboard changed hands during the read
        Superseded, // a newer read was asked for before this one began
        Failed, // no X display, or the connection broke
    };
    struct Result
    {
        Status status = Status::Failed;
        // Why a read gave nothing, for the log (never content).
        QString why;
    };
    // Runs on the reader's thread with the owner's data, presented as Qt presents another
    // program's clipboard; the data is valid only during the call.
    using Consumer = std::function<void(const QMimeData& data)>;
    using Done = std::function<void(const Result& result)>;

    // The reader, or null without an X display.
    static SelectionReader* instance();

    // Reads the clipboard as it is when the read begins: consumer gets its data (unless the
    // status says there is none), then done runs in context's thread. Reads run one at a time in
    // the order asked; one that has not begun when a newer one is asked ends Superseded.
    void read(Consumer consumer, QObject* context, Done done);
    // The same for a paste into one of the program's own text fields, of the given selection.
    // Such reads are never superseded and supersede no read: each paste is one read.
    void readForPaste(Selection selection, Consumer consumer, QObject* context, Done done);

    // A reader of its own on display, within bounds; the program uses instance().
    SelectionReader(const QByteArray& display, Bounds bounds);
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

private:
    class Worker;
    struct Thread;
    void enqueue(Selection selection, bool supersedes, Consumer consumer, QObject* context,
                 Done done);
    std::unique_ptr<Thread> m_thread;
};

} // namespace platform
