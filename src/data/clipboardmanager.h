#pragma once

#include "model/compat4db.h"

#include <QClipboard>
#include <QColor>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

struct MimeContent;
class ClipboardRepository;
class QSqlError;
class QThreadPool;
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
    // "export" or "import" while one runs on its worker, else "".
    Q_PROPERTY(QString transfer READ transfer NOTIFY transferChanged)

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
    // Export and import of the whole history run on a worker with a connection of their own.
    // Both answer at once whether the work started (one at a time); sigTransferDone tells how it
    // ended. Copies made during an import are kept and stored once it has landed.
    Q_INVOKABLE bool exportDB(QString p);
    Q_INVOKABLE bool importDB(QString p);
    QString transfer() const;
    // The window that started the work went away: its result is told through the tray.
    Q_INVOKABLE void reportTransferInTray();
    // Stops the work under way and waits for it: an import not committed yet is rolled back, an
    // export leaves no file behind. Work that does not stop within a bound is stuck in a file
    // system call and is left behind. Used at quit.
    void cancelTransfer();
    // Tests: called on the worker after each row an import has written.
    using ImportRowHook = std::function<void(int rows, const std::atomic<bool>& cancelled)>;
    void setImportRowHook(ImportRowHook hook) { m_importRowHook = std::move(hook); }
    Q_INVOKABLE bool isPaused() const;
    Q_INVOKABLE void setPaused(bool p);

    // Where a database file that SQLite reports broken is put aside.
    static QString brokenFileName(const QString& path, qint64 seconds);

    // Captures are prepared on a worker thread (image decode, key, WEBP encode) and written in
    // the order of the copies. Off: every step runs on the GUI thread at once (a benchmark's
    // baseline).
    void setBackgroundCapture(bool on) { m_backgroundCapture = on; }
    // Captures not written yet: being read from another program, prepared, or waiting for the
    // database.
    int pendingCaptureCount() const { return int(m_pending.size()) + m_readsUnderway; }
    // Waits for the captures being prepared and at most ms for a database that refuses writes,
    // and writes all it can; used at quit so that nothing copied before it is lost.
    void finishPendingCaptures(int ms);

    // Copy back and direct paste (clipboardmanager_paste.cpp).
    Q_MOC_INCLUDE("model/proxymodel.h")
    // Puts the newest history item back on the clipboard.
    Q_INVOKABLE void syncModel2Clipboard();
    // One value on the clipboard, unmarked, so that capture records it like a user's copy.
    Q_INVOKABLE void copyColor(QColor text);
    Q_INVOKABLE void copyPlainText(QString text);
    Q_INVOKABLE void copyHtml(QString text);
    Q_INVOKABLE void copyUrl(QString v);
    // The text selected in one of the window's views as the primary selection.
    Q_INVOKABLE void selectPlainText(QString text);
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
    // An image pasted while a file manager shows a folder is saved there, by a worker.
    void saveIntoFolder(const std::shared_ptr<DirectPaste>& state, int id, const QString& folder);
    // Puts the item on the clipboard and, once it is there, types the paste.
    void pasteItem(const std::shared_ptr<DirectPaste>& state, int id);
    void finishDirectPaste(const std::shared_ptr<DirectPaste>& state);
    void endDirectPaste(const std::shared_ptr<DirectPaste>& state);
    void restoreBackupItem(const std::shared_ptr<DirectPaste>& state);
    // One of the paste's closing steps (end signal, restore) is over.
    void leaveDirectPaste(const std::shared_ptr<DirectPaste>& state);
    bool m_directPasteRunning = false;

public Q_SLOTS:
    void onChanged(QClipboard::Mode mode);

Q_SIGNALS:
    void transferChanged();
    // error: empty when the work succeeded, else what went wrong, for the user.
    void sigTransferDone(bool isImport, QString path, QString error);

private:
    void initDB();
    void submitAndCleanDB();
    bool migrateAndPrune();
    // Start-up cannot go on: logs why and keeps the text for the user.
    void failStartup(const QString& logText, const QString& userText);
    // Tries a database that was locked at start-up again until it can be read, then migrates
    // it and loads the models.
    void waitForDatabase();
    struct Transfer;
    using TransferPtr = std::shared_ptr<Transfer>;
    // One at a time: a second one is refused, and the user told.
    bool refuseWhileTransferring();
    void startTransfer(const TransferPtr& transfer);
    // Back on the GUI thread: the lists follow an import that landed, the kept copies are
    // stored, and the result is told.
    void finishTransfer(const TransferPtr& transfer);
    bool isImporting() const;
    // Every model reads the table again (after the rows changed underneath them).
    void reloadAllModels();
    void updateCurItemMd5();
    // Reloads both paged models, the history first unless pinFirst.
    void reloadPagedModels(bool pinFirst = false);
    // Runs the paged model's activate, pin and remove requests on the proxy.
    void connectRequests(PagedModelBase* paged, ProxyModel* proxy);
    // Runs a user's edit in one write transaction. While another program holds the database the
    // edit is refused at once, nothing changed, and the user is told that the history is busy;
    // a write that fails midway takes the whole edit back.
    bool runEdit(const char* what, const std::function<void()>& edit);
    void clearPlaceholder();
    void showPlaceholder();
    // Capture queue (clipboardmanager_capture.cpp): what was read from the clipboard waits here,
    // in the order of the copies, until its row is prepared and the database takes it.
    struct PendingCapture;
    using PendingCapturePtr = std::shared_ptr<PendingCapture>;
    enum class WriteOutcome { Written, Dropped, Retry };
    // Reads another program's clipboard off the GUI thread and captures what it held.
    void readOtherProgram();
    // One read of the clipboard (serial: the change it belongs to; copiedAt: its history time):
    // left out (a secret), shown as the placeholder (nothing storable) or queued.
    void captureContent(bool secret, MimeContent content, quint64 serial, qint64 copiedAt);
    void enqueueCapture(MimeContent content, quint64 serial, qint64 copiedAt);
    void writePendingCaptures();
    // Stores a new item or moves the item with the same key to the top.
    WriteOutcome storeCapture(const PendingCapture& capture);
    void setCurItemMd5(const QString& key);

    // Writability of the database (clipboardmanager.cpp): a capture write waits only a moment
    // for another program's lock; a database that cannot be written keeps captures in memory
    // and is tried again every few seconds (reopened once its file is writable).
    bool beginCaptureWrite(QSqlError* failure = nullptr);
    bool commitCaptureWrite(QSqlError* failure = nullptr);
    void rollbackCaptureWrite();
    void noteUnwritable(const QSqlError& error);
    void markWritable();
    void retryWrites();
    bool probeWritable();
    // Tells the user through the tray, or at start-up once the tray is there.
    void notifyUser(const QString& text);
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
    QString m_dbPath;
    // The database is read as it was at start-up: its folder could not be written.
    bool m_readOnlySnapshot = false;
    ClipboardRepository* m_repository = nullptr;
    SourceModel* m_sourceModel = nullptr;
    QPointer<QMimeData> m_lastFiltered;

    // The key computed by the capture step of the change being handled, so that the current-key
    // update that follows it does not read and hash the clipboard a second time.
    QString m_capturedKey;
    bool m_capturedKeyValid = false;

    // The capture's key is set by the queued capture when its row is prepared.
    bool m_capturedKeyPending = false;
    // Counts clipboard reads, so that a key prepared late is taken only for the newest read.
    quint64 m_changeSerial = 0;
    int m_readsUnderway = 0;

    QStringList m_startupNotices;
    bool m_noticesFlushed = false;
    QString m_startupError;
    QTimer* m_dbWait = nullptr;

    std::deque<PendingCapturePtr> m_pending;
    QThreadPool* m_capturePool = nullptr;
    bool m_backgroundCapture = true;
    bool m_writingCaptures = false;
    // Set while the retry timer or the quit writes: the database is tried even when it refused
    // the last write.
    bool m_forceWrite = false;
    enum class DbWrite { Ready, Locked, Unwritable };
    DbWrite m_dbWrite = DbWrite::Ready;
    bool m_unwritableTold = false;
    // The main connection's wait for another program's lock outside a capture write: long while
    // start-up migrates, a moment once the window runs.
    int m_busyMs = compat::kBusyTimeoutMs;
    QTimer* m_writeRetry = nullptr;

    TransferPtr m_transfer;
    QThreadPool* m_transferPool = nullptr;
    ImportRowHook m_importRowHook;
};
