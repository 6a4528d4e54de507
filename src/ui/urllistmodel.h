#pragma once

#include "ui/fileprobe.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QList>
#include <QUrl>
#include <QVariantList>

// The entries of a URL list as the details views show them: the URL text, what kind of file it
// names and whether it exists, and
// the selection fields of the pane's rows. A list may hold every file of a large folder, so the
// views show what is in sight (a list row only the first `limit` entries and a count), a stored
// list is read a part at a time (the pane's list fetches more as it scrolls), and the files are
// looked up on a worker thread: the GUI thread never waits on the file system.
class UrlListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QVariantList urls READ urls WRITE setUrls NOTIFY urlsChanged)
    // Entries shown: the first `limit` (all when negative).
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(int count READ rowCountNoParent NOTIFY countChanged)
    // Entries of the whole list, shown or not.
    Q_PROPERTY(int total READ total NOTIFY urlsChanged)
    // True until every shown entry has been looked up.
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    enum Roles {
        PathRole = Qt::UserRole + 1,
        ExistsRole,
        // "" until the look-up answers, then "file", "folder", "other" or "missing"; "link" for
        // an entry that is no local file.
        KindRole,
        SelectedRole,
        Pos1Role,
        Pos2Role,
        CurRole,
        PosStartRole,
    };

    explicit UrlListModel(QObject* parent = nullptr);
    ~UrlListModel() override;

    QVariantList urls() const;
    void setUrls(const QVariantList& urls);
    // The URL list of row `row` of a paged list model, read without a trip through JavaScript.
    Q_INVOKABLE void load(QObject* pagedModel, int row);
    // A stored URL list (see urlsFromBytes), read a part at a time.
    void loadBytes(const QByteArray& bytes);
    int limit() const { return m_limit; }
    void setLimit(int limit);
    int total() const { return m_total; }
    bool checking() const { return !m_watchers.isEmpty(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // The fields of a row by role name, as a ListModel gives them.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Reads the stored list at least up to entry `row` (a remembered selection).
    Q_INVOKABLE void fetchTo(int row);

    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE void setField(int row, const QString& name, const QVariant& value);
    // The row that holds the selection (the last one, if several); -1 when none.
    Q_INVOKABLE int lastSelectedRow() const;
    // Records the selection of a row and clears every other row's.
    Q_INVOKABLE void markSelected(int row, int pos1, int pos2, int cur, int posstart,
                                  bool hasSelection);

Q_SIGNALS:
    void urlsChanged();
    void limitChanged();
    void countChanged();
    void checkingChanged();

private:
    struct Entry
    {
        QUrl url;
        QString path;
        // What the look-up answered; see KindRole.
        QString kind;
        bool selected = false;
        int pos1 = -1;
        int pos2 = -1;
        int cur = -1;
        int posstart = -1;
    };

    int rowCountNoParent() const;
    // The list: its first entries, and the stored bytes the rest is read from.
    void reset(const QList<QUrl>& urls, const QByteArray& rest = QByteArray(), int total = -1);
    // Reads up to `count` more entries of the stored list into m_entries; the number read.
    int readMore(int count);
    void appendEntries(const QList<QUrl>& urls);
    // Looks up the shown entries not looked up yet, on a worker thread.
    void checkShown();
    void applyKind(int row, FileProbe::Kind kind);
    // Cancels the look-ups under way: those not started never run.
    void dropLookUps();

    // The entries read so far.
    QList<Entry> m_entries;
    int m_total = 0;
    // The stored list and where the entries not read yet begin.
    QByteArray m_bytes;
    qsizetype m_offset = 0;
    int m_limit = -1;
    // Entries [0, m_requested) are looked up or being looked up.
    int m_requested = 0;
    // Look-ups under way, one an entry; those of an earlier list are dropped.
    QList<QFutureWatcher<FileProbe::Kind>*> m_watchers;
};
