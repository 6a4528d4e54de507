#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlTableModel>
#include <QString>
#include <QVariant>

class ClipboardRepository;
class QMimeData;

// Positions of the item table's columns, as the models address them.
namespace ItemColumn {
constexpr int id = 0;
constexpr int ctime = 1;
constexpr int md5 = 2;
constexpr int pin_num = 3;
constexpr int display_type = 4;
constexpr int plain_text = 5;
constexpr int dt_text = 6;
constexpr int dt_html = 7;
constexpr int dt_url = 8;
constexpr int dt_color = 9;
constexpr int dt_image = 10;
constexpr int selection = 11;
constexpr int pin_num_ctime = 12;
constexpr int tags = 13;
} // namespace ItemColumn

// The one editable table model over kx_table. Every change is written to the database at once
// (OnFieldChange); the history and pin proxies sort and filter it.
//
// It holds only the summary columns: the content columns (dt_text, dt_html, dt_url, dt_color,
// dt_image) keep their positions but read as null, and whole items come through the
// repository's row cache. After every select() all rows are fetched: with SQLite, an edit while
// rows are still pending makes the later fetches repeat rows.
//
// A write that fails is reverted in the model, so the model is never left dirty (which would
// refuse every later edit), and reported: a warning, writeFailed() and a toast.
class SourceModel : public QSqlTableModel
{
    Q_OBJECT

public:
    explicit SourceModel(QObject* parent = nullptr, const QSqlDatabase& db = QSqlDatabase());
    ~SourceModel() override;

    void setRepository(ClipboardRepository* repo) { m_repository = repo; }
    ClipboardRepository* repository() const { return m_repository; }

    bool needsReload() const { return m_needsReload; }
    void reload();

    bool addRow(const QMimeData* mime, const QString& md5);
    // Appends a record the item codec filled; a failure is logged, not shown (the caller knows
    // whether to try again).
    bool insertItem(const QSqlRecord& item);
    bool rmRow(int row);
    // Sets the row's history time: now, or the given time in milliseconds since the epoch.
    bool moveRow2Top(int row, qint64 ms = -1);
    int rowOfMd5(const QString& md5) const;
    int rowOfId(int id) const;
    QVariant cellValue(int row, int column) const;
    int pinnedCount() const;
    // Text of a compressed text column; the content columns are read through the repository.
    QString decodedText(int row, int column) const;

    // Writes one cell (edit role) at once; a failed write is reverted and logged.
    bool setCell(int row, int column, const QVariant& value);
    // Reads one row again from the database (other writers, such as the paged models, change
    // rows behind this model's back).
    bool refreshRow(int row);

    bool select() override;

    // writeFailed, and a toast in the main window (that the history is busy when another program
    // holds the database).
    void reportWriteFailure(const QSqlError& error);
    // What the user is told when another program holds the database.
    static QString busyText();
    // Tells the user the history is busy when error says another program holds the database;
    // whether it did.
    static bool reportIfBusy(const QSqlError& error);

    // Groups the writes made while it lives into one transaction (one disk sync instead of one
    // per write). Inside a transaction that is already open it does nothing. When the commit
    // fails, the model is read again, since its rows then show writes the database dropped.
    // It takes the write lock first, so a batch that another program's lock keeps out is known
    // before its first write (busy()), instead of each write waiting for the lock in turn.
    class WriteBatch
    {
    public:
        explicit WriteBatch(SourceModel* model);
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;

        bool busy() const;
        // Why the batch could not begin.
        const QSqlError& error() const { return m_error; }

    private:
        SourceModel* m_model;
        bool m_began = false;
        QSqlError m_error;
    };

Q_SIGNALS:
    // A write was refused by the database and taken back; error is the database's text.
    void writeFailed(const QString& error);

protected:
    QString selectStatement() const override;

private:
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void invalidateMap() { m_mapValid = false; }
    void fetchAll();
    // Takes back the unsubmitted change of index's row after a failed write and reports it.
    void revertFailedWrite(const QModelIndex& index, const char* what);

    bool m_needsReload = false;
    mutable QHash<int, int> m_idToRow;
    mutable bool m_mapValid = false;
    ClipboardRepository* m_repository = nullptr;
};
