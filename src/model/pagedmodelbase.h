#pragma once

#include "data/queryoptions.h"

#include <QAbstractListModel>
#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

class ClipboardRepository;

// A list model that holds only a window of at most 160 summary records of one list and moves
// that window as the view reads rows. Rows outside the window read as invalid values while a
// deferred load brings them in. The row count is the list's full count, and moving the window
// is not a model reset: rows that were read while unloaded are announced with dataChanged once
// they are loaded, so a view keeps its position and simply fills in.
//
// Actions on items are not carried out here: the subclasses turn a row into an item id and
// emit a request signal that the clipboard manager handles.
class PagedModelBase : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int totalCount READ getTotalCount NOTIFY windowChanged)
    Q_PROPERTY(int loadedWindowStart READ loadedWindowStart NOTIFY windowChanged)
    Q_PROPERTY(int loadedWindowEnd READ loadedWindowEnd NOTIFY windowChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY windowChanged)
    Q_PROPERTY(bool hasMore READ getHasMore NOTIFY windowChanged)
    // A search text (or, in the pin list, a tag) narrows the list: an empty list then means
    // that nothing matches, not that there is nothing.
    Q_PROPERTY(bool filtered READ isFiltered NOTIFY windowChanged)

public:
    enum Roles {
        PlainRole = 257,
        TypeRole = 258,
        Md5Role = 259,
        PinNumRole = 261,
        SelectRole = 263,
        IdRole = 264,
        TagsRole = 265,
    };

    static constexpr int kMaxWindow = 160; // summary records held at most
    static constexpr int kStep = 80; // rows a page step moves the window
    static constexpr int kPrefetchMargin = 20; // rows from an edge that start a prefetch
    static constexpr int kDirectPasteSlots = 9;

    explicit PagedModelBase(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE virtual bool isPin() const = 0;
    Q_INVOKABLE virtual void setFilterRegExpWithTag(const QString& text, const QString& tag,
                                                    const QString& clr);
    Q_INVOKABLE virtual bool acceptExternalDrop(const QString& text);
    // Actions turn the row into an item id and ask for the action; a row without an id (the
    // placeholder, a row outside the window) does nothing. rmItem always reports true.
    Q_INVOKABLE virtual bool rmItem(int row);
    Q_INVOKABLE virtual bool rmAllItems();
    Q_INVOKABLE virtual void activateItem(int proxy_row);
    Q_INVOKABLE virtual void pinItem(int proxy_row);

    virtual void reload() = 0;
    virtual int windowStartFor(int row) const;
    virtual bool supportsJump() const;
    virtual void jumpTo(int row);
    virtual void loadNextPage() = 0;
    virtual void loadPrevPage() = 0;
    virtual void loadAt(int start);
    virtual int queryTotalCount() const = 0;
    virtual int headerRowCount() const;
    virtual QVariant headerRowData(int row, int role) const;

    // Called once by the clipboard manager before the first reload(); not owned.
    void setRepository(ClipboardRepository* repository);
    ClipboardRepository* repository() const { return repo; }
    const QueryOptions& queryOptions() const { return options; }
    bool isFiltered() const
    {
        return !options.text.isEmpty() || (isPin() && options.hasTagFilter());
    }

    int getTotalCount() const { return totalCount; }
    int loadedWindowStart() const { return windowStart; }
    int loadedWindowEnd() const { return windowEnd; }
    bool isLoading() const { return loading; }
    bool getHasMore() const { return hasMore; }

    Q_INVOKABLE QString getPlain(int index) const;
    Q_INVOKABLE int getType(int index) const;
    Q_INVOKABLE QVariant getVal(int index) const;
    // Entries of a URL-list item (0 for other items), without building the list.
    Q_INVOKABLE int getUrlCount(int index) const;
    // The URL list of a row as stored (see urlsFromBytes): read a part at a time by a long
    // list's views.
    QByteArray getUrlBytes(int index) const;
    Q_INVOKABLE QString getSelection(int index) const;
    Q_INVOKABLE QString getMd5(int index) const;
    Q_INVOKABLE int getPinNum(int index) const;
    Q_INVOKABLE QString getTags(int index) const;
    Q_INVOKABLE int getID(int index) const;
    Q_INVOKABLE void updateSelection(int id, const QString& selected);
    Q_INVOKABLE QString getTagsById(int id) const;
    Q_INVOKABLE bool addTagById(int id, const QString& clr, const QString& tag);
    Q_INVOKABLE bool removeTagById(int id, const QString& clr, const QString& tag);
    Q_INVOKABLE int proxyIndexOfID(int mid);
    Q_INVOKABLE double getItemHeight(int type, int mid, int index) const;
    Q_INVOKABLE bool isTypeExist(int index, int dt_type) const;
    Q_INVOKABLE QString getTypeText(int index) const;
    Q_INVOKABLE int getDirectPasteRow(int shortcutIndex) const;
    Q_INVOKABLE int getDirectPasteShortcutIndex(int row) const;
    Q_INVOKABLE int getDirectPasteId(int shortcutIndex) const;
    Q_INVOKABLE int getNextVisibleRow(int i) const;
    Q_INVOKABLE int getPrevVisibleRow(int i) const;
    Q_INVOKABLE int getInitialSelectableRow() const;
    Q_INVOKABLE int getVisibleStart() const;
    Q_INVOKABLE int getVisibleEnd() const;
    Q_INVOKABLE int getPreviousPage(int item_cur, int item_t) const;
    Q_INVOKABLE int getNextPage(int item_cur, int item_t) const;

Q_SIGNALS:
    void windowChanged();
    void sigActivateItemRequested(int id);
    void sigPinItemRequested(int id);
    void sigRmItemRequested(int id);
    void sigRmAllItemsRequested();

protected:
    int pageSize() const;
    int clampOffset(int offset, int size) const;
    bool isHeaderRow(int row) const;
    bool isLoaded(int dataRow) const { return dataRow >= windowStart && dataRow < windowEnd; }
    void rebuildDirectPasteIds();
    void reloadWindowAround(int pos);

    // A reload: the count may change, so the view starts over (a model reset).
    void beginReload();
    void endReload();
    // A window move is no reset: the records are replaced in place, and rows the view read
    // while they were unloaded are announced by the deferred miss service.
    void startWindowMove();
    void finishWindowMove();

    ClipboardRepository* repo = nullptr;
    QList<QSqlRecord> rows;
    int windowStart = 0;
    int windowEnd = 0;
    int totalCount = 0;
    bool loading = false;
    bool hasMore = true;
    mutable bool inDataGuard = false;
    mutable bool prefetchPending = false;
    mutable bool loadPending = false;
    QueryOptions options;
    QList<int> directPasteIds;
    int heightImage = 120;
    int heightColor = 50;
    int heightText = 40;

private:
    void prefetchNear(int dataRow) const;
    void noteMiss(int dataRow) const;
    // Deferred: brings the rows read while unloaded into the window and announces them.
    void serviceMisses();
    void announceLoadedMisses();
    void clearMisses() const;
    void setRecordField(int id, const char* field, const QVariant& value, int role);

    // Rows (data rows) read while unloaded since the last miss service, and the latest one.
    mutable int missLo = -1;
    mutable int missHi = -1;
    mutable int lastMiss = -1;
};
