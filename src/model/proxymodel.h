#pragma once

#include "model/sourcemodel.h"

#include <QHash>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class IniHelper;

// The history list over the item table: items whose ctime is greater than 0, newest first
// (ties by larger id, as the SQL orders them), narrowed by the search text. The history's
// actions run here: activate, pin within the limit, remove, clear, selection memory, and
// trimming to list_item_max_count. Every edit goes through SourceModel into the database.
class ProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ProxyModel)

public:
    enum Role {
        PlainRole = 257, // "rn_plain"
        TypeRole = 258, // "rn_type"
        Md5Role = 259, // "rn_md5"
        PinNumRole = 261, // "rn_pin_num"
        SelectRole = 263, // answered, named only by the paged models
        IdRole = 264, // "rn_id"
        TagsRole = 265, // "rn_tags"
    };

    explicit ProxyModel(QObject* parent = nullptr);

    // The settings object; by default the application's own (NestrelApp::ini(), a direct child
    // of the application object). Its settingChanged() re-lays out the rows and re-trims.
    void setSettings(IniHelper* ini);
    IniHelper* settings() const;

    Q_INVOKABLE virtual bool rmItem(int row);
    Q_INVOKABLE virtual bool rmAllItems();
    Q_INVOKABLE virtual void activateItem(int proxy_row);
    Q_INVOKABLE void updateSelection(int mid, const QString& selected);
    Q_INVOKABLE virtual void pinItem(int proxy_row);
    Q_INVOKABLE virtual bool isPin() const;
    Q_INVOKABLE virtual void setFilterRegExpWithTag(const QString& text, const QString& tag,
                                                    const QString& clr);
    Q_INVOKABLE QString getPlain(int index) const;
    Q_INVOKABLE int getType(int index) const;
    Q_INVOKABLE QVariant getVal(int index) const;
    Q_INVOKABLE QString getSelection(int index) const;
    Q_INVOKABLE QString getMd5(int index) const;
    Q_INVOKABLE int getPinNum(int index) const;
    Q_INVOKABLE QString getTags(int index) const;
    Q_INVOKABLE int getID(int index) const;
    Q_INVOKABLE int proxyIndexOfID(int mid) const;
    Q_INVOKABLE double getItemHeight(int type, int mid, int index) const;
    Q_INVOKABLE bool isTypeExist(int index, int dt_type) const;
    Q_INVOKABLE QString getTypeText(int index) const;
    Q_INVOKABLE int getNextVisibleRow(int i) const;
    Q_INVOKABLE int getPrevVisibleRow(int i) const;
    Q_INVOKABLE int getVisibleStart() const;
    Q_INVOKABLE int getVisibleEnd() const;
    Q_INVOKABLE int getPreviousPage(int item_cur, int item_t) const;
    Q_INVOKABLE int getNextPage(int item_cur, int item_t) const;
    Q_INVOKABLE SourceModel* src() const { return m_src; }

    virtual void attachSource(SourceModel* source);
    virtual void delLastItem();
    virtual void onRowCountChanged();
    // Deletes the item of a source row when it is in neither list; true when it stays or went.
    bool rmItemIfNoTimes(int source_row);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // An item went back on the clipboard and to the top of the history (activateItem), from
    // whichever view asked: the views that page through the database must reload.
    void sigItemActivated(int id);

protected:
    // The wait cursor while a long edit runs (only in a GUI application).
    class WaitCursor
    {
    public:
        WaitCursor();
        ~WaitCursor();
        WaitCursor(const WaitCursor&) = delete;
        WaitCursor& operator=(const WaitCursor&) = delete;

    private:
        bool m_set;
    };

    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    // List time (the sort column) as an integer, ties by larger id.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

    // The source row of a proxy row; -1 outside the list.
    int sourceRow(int proxy_row) const;
    QVariant sourceCell(int proxy_row, int column) const;
    // Whether the list time in column of a source row is set (an integer greater than 0).
    bool hasListTime(int source_row, int column) const;
    bool matchesSearch(int source_row) const;
    // An integer setting (a malformed value reads as the key's default); fallback without a
    // settings object.
    using SettingKey = QString (IniHelper::*)() const;
    int settingInt(SettingKey key, int fallback) const;
    // A list limit: a negative value counts as the default, so it never empties the list.
    int listLimit(SettingKey key, int fallback) const;
    void showToast(const QString& text);
    // Takes every item off this list, whatever the filters: clear_row takes one source row off,
    // and rows it reports done are deleted when they are then in no list. Reloads the source.
    bool clearList(const char* tag, int time_column, const std::function<bool(int)>& clear_row);
    // Sets the source and sorts it by a list-time column, newest first.
    void attachSorted(SourceModel* source, int sort_column);

    QString m_searchText;

private:
    void onSettingChanged(const QString& key);

    SourceModel* m_src = nullptr;
    void attachSettings(IniHelper* ini);

    QPointer<IniHelper> m_ini;
    bool m_settingsSetExplicitly = false;
    QMetaObject::Connection m_settingConnection;
};
