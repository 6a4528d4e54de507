#pragma once

#include <QClipboard>
#include <QColor>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

struct MimeContent;
class ClipboardRepository;
class QTimer;
class IniHelper;
class PagedClipboardModel;
class PagedModelBase;
class PagedPinModel;
class ProxyModel;
class ProxyModelPin;
class SourceModel;

// The clipboard store's central object (QML: CBMgr). It owns the item database "nestrel.db"
// (created from the template, repaired when SQLite finds it broken, migrated and trimmed), the
// models over it, and turns each clipboard change into the history. Export and import move the
// whole history as a data file.
class ClipboardManager : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardManager(QObject* parent = nullptr);
    ~ClipboardManager() override;

    ProxyModel* proxyMain() const;
    ProxyModelPin* proxyPin() const;
    PagedClipboardModel* pagedMain() const;
    PagedPinModel* pagedPin() const;
    SourceModel* sourceModel() const;
    ClipboardRepository* repository() const { return m_repository; }
    // File name of the main connection, for connections of other threads (image provider).
    QString dbFileName() const;
    // Why the database cannot be used at all (then nothing else exists); empty when it can.
    QString startupError() const { return m_startupError; }

    Q_INVOKABLE bool syncClipboard2Model();
    Q_INVOKABLE QString getCurItemMd5() const { return m_curItemMd5; }
    Q_INVOKABLE bool exportDB(QString p);
    Q_INVOKABLE QString importDB(QString p);
    Q_INVOKABLE bool isPaused() const;
    Q_INVOKABLE void setPaused(bool p);

    // Where a database file that SQLite reports broken is put aside.
    static QString brokenFileName(const QString& path, qint64 seconds);

    // Copy back and direct paste (clipboardmanager_paste.cpp).
    Q_MOC_INCLUDE("model/proxymodel.h")
    // Puts the newest history item back on the clipboard.
    Q_INVOKABLE void syncModel2Clipboard();
    // One value on the clipboard, unmarked, so that capture records it like a user's copy.
    Q_INVOKABLE void copyColor(QColor text);
    Q_INVOKABLE void copyPlainText(QString text);
    Q_INVOKABLE void copyHtml(QString text);
    Q_INVOKABLE void copyUrl(QString v);
    // The image of the first local file of a URL list, scaled down to fit the screen.
    Q_INVOKABLE void copyImageContent(QVariant v);
    // Pastes the item at proxy row index into the window that had the focus before Nestrel,
    // then puts the previous newest history item back on the clipboard. raise_wnd: Nestrel's
    // window stays open, so the target window is searched and brought to the front.
    Q_INVOKABLE void directPaste(ProxyModel* model, int index, bool raise_wnd);
    // From a directPaste call until its last deferred step has run.
    bool isDirectPasteRunning() const { return m_directPasteRunning; }

private:
    struct DirectPaste;
    void finishDirectPaste(const std::shared_ptr<DirectPaste>& state);
    void endDirectPaste(const std::shared_ptr<DirectPaste>& state);
    void restoreBackupItem(const std::shared_ptr<DirectPaste>& state);
    // One of the paste's closing steps (end signal, restore) is over.
    void leaveDirectPaste(const std::shared_ptr<DirectPaste>& state);
    bool m_directPasteRunning = false;

public Q_SLOTS:
    void onChanged(QClipboard::Mode mode);

private:
    void initDB();
    void submitAndCleanDB();
    bool migrateAndPrune();
    // Start-up cannot go on: logs why and keeps the text for the user.
    void failStartup(const QString& logText, const QString& userText);
    // Tries a database that was locked at start-up again until it can be read, then migrates
    // it and loads the models.
    void waitForDatabase();
    // Replaces every item by those of an opened, checked data file; the error text or "".
    QString copyItemsFrom(QSqlDatabase& source);
    void updateCurItemMd5();
    // Reloads both paged models, the history first unless pinFirst.
    void reloadPagedModels(bool pinFirst = false);
    // Runs the paged model's activate, pin and remove requests on the proxy.
    void connectRequests(PagedModelBase* paged, ProxyModel* proxy);
    void clearPlaceholder();
    void showPlaceholder();
    // Stores a new item or moves the item with the same key to the top.
    void storeCapture(const MimeContent& content, const QString& key);
    // Shows the tray messages that start-up kept back (the hub reaches the tray only once the
    // main window exists, which is also when monitoring starts).
    void flushStartupNotices();
    int listLimit(bool pin) const;

    ProxyModel* m_proxyMain = nullptr;
    ProxyModelPin* m_proxyPin = nullptr;
    PagedClipboardModel* m_pagedMain = nullptr;
    PagedPinModel* m_pagedPin = nullptr;
    QString m_curItemMd5;
    QSqlDatabase m_db;
    ClipboardRepository* m_repository = nullptr;
    SourceModel* m_sourceModel = nullptr;
    QPointer<QMimeData> m_lastFiltered;

    // The key computed by the capture step of the change being handled, so that the current-key
    // update that follows it does not read and hash the clipboard a second time.
    QString m_capturedKey;
    bool m_capturedKeyValid = false;

    QStringList m_startupNotices;
    QString m_startupError;
    QTimer* m_dbWait = nullptr;
};
