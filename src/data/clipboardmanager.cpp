#include "data/clipboardmanager.h"

#include "appfolders.h"
#include "common/logger.h"
#include "common/platform/userdirs.h"
#include "data/blobcodec.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "desktopservices.h"
#include "disposablework.h"
#include "inihelper.h"
#include "model/compat4db.h"
#include "model/pagedclipboardmodel.h"
#include "model/pagedpinmodel.h"
#include "model/proxymodel.h"
#include "model/proxymodelpin.h"
#include "model/sourcemodel.h"
#include "nestrelapp.h"
#include "os/clipboard.h"
#include "qmlhelper.h"
#include "textutils.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScopedValueRollback>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kDbName[] = "nestrel.db";
const char kTemplateDb[] = ":/db/nestrel.db";
const char kItemTable[] = "kx_table";
const char kImportConnection[] = "Import";
const char kImportTargetConnection[] = "ImportTarget";
const char kExportConnection[] = "Export";
// How often a database that another program holds locked at start-up, or that cannot be written,
// is tried again.
constexpr int kDbRetryMs = 2000;
// How long a capture's write waits for another program's lock before it is kept for later: the
// GUI thread must not stall.
constexpr int kCaptureBusyMs = 40;
// At quit, how long captures still being prepared or waiting for the database are waited for.
constexpr int kQuitWaitMs = 10000;
// How long a stopped export or import may take to notice it; one that does not is stuck in a
// file system call and is left behind.
constexpr int kTransferStopMs = 2000;
const char kRule[] = "+++++++++++++++++++++++++++++++++++++";

// Logs how long a scope took when it ends.
class ScopedElapsedLog
{
public:
    explicit ScopedElapsedLog(const char* label)
        : m_label(label)
    {
        m_timer.start();
    }
    ~ScopedElapsedLog() { qDebug() << "time elapsed:" << m_timer.elapsed() << "ms," << m_label; }
    ScopedElapsedLog(const ScopedElapsedLog&) = delete;
    ScopedElapsedLog& operator=(const ScopedElapsedLog&) = delete;

private:
    const char* m_label;
    QElapsedTimer m_timer;
};

// SQLite result codes (primary part) that say the file itself is damaged.
bool isBrokenFileError(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int kSqliteCorrupt = 11;
    constexpr int kSqliteNotADb = 26;
    return ok && (code == kSqliteCorrupt || code == kSqliteNotADb);
}

enum class SchemaState {
    Ready, // the item table is there
    MissingTable, // the schema reads, without the item table
    Broken, // SQLite says the file is not a database or is corrupt
    Unavailable, // the schema could not be read for another reason (busy, locked, I/O)
};

// Reads the table list of an open connection. QSqlDatabase::tables() answers an empty list on
// any failure, which cannot tell a locked file from a broken one.
SchemaState probeSchema(QSqlDatabase& db, QStringList* tables, QSqlError* error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
        *error = query.lastError();
        return isBrokenFileError(*error) ? SchemaState::Broken : SchemaState::Unavailable;
    }
    while (query.next())
        tables->append(query.value(0).toString());
    return tables->contains(QLatin1String(kItemTable)) ? SchemaState::Ready
                                                       : SchemaState::MissingTable;
}

bool copyTemplateDB(const QString& path)
{
    QFile file(QString::fromLatin1(kTemplateDb));
    if (!file.copy(path)) {
        qWarning() << NESTREL_LOC << file.errorString();
        return false;
    }
    // A file copied from a resource is read-only.
    qDebug() << kRule << "db created" << path
             << QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Puts a broken file aside (never deletes it) and creates a fresh database in its place.
// The name it was put under goes to setAside.
bool recoverDBFile(const QString& path, QString* setAside)
{
    const QString broken
        = ClipboardManager::brokenFileName(path, QDateTime::currentSecsSinceEpoch());
    if (!QFileInfo::exists(path) || QFile::rename(path, broken)) {
        qDebug() << "[mgr]"
                 << "recover broken db" << path << broken;
        // A journal left beside the broken file would be played back into the new one.
        for (const char* suffix : compat::kSideFileSuffixes) {
            const QString companion = path + QLatin1String(suffix);
            if (QFileInfo::exists(companion))
                QFile::rename(companion, broken + QLatin1String(suffix));
        }
        if (QFileInfo::exists(broken))
            *setAside = broken;
        return copyTemplateDB(path);
    }
    qWarning() << NESTREL_LOC << "failed to backup broken db" << path << broken;
    return false;
}

QSqlDatabase addMainConnection()
{
    return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                     QLatin1String(QSqlDatabase::defaultConnection));
}

bool openMainConnection(QSqlDatabase& db, const QString& path, int busyMs = compat::kBusyTimeoutMs)
{
    if (!db.isValid())
        db = addMainConnection();
    if (db.isOpen())
        db.close();
    db.setConnectOptions(QString());
    db.setDatabaseName(path);
    if (!db.open())
        return false;
    compat::applyBusyTimeout(db, busyMs);
    return true;
}

// Opens path read-only as a file nobody changes: a database in write-ahead-log mode can be read
// so even where its log and index cannot be made (a folder that cannot be written).
bool openReadOnlySnapshot(QSqlDatabase& db, const QString& path)
{
    db.close();
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)
                       + QStringLiteral("?immutable=1"));
    return db.open();
}

bool isWritable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Whether the database file or its folder cannot be written (SQLite then cannot make the
// write-ahead log's index a reader needs, and says so as a read-only error, not as a lock).
bool cannotWriteFileOrFolder(const QString& path)
{
    return !isWritable(path) || !isWritable(QFileInfo(path).absolutePath());
}

void closeMainConnection(QSqlDatabase& db)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// Opens path on the main connection and reads its schema; state tells what was found.
bool openAndProbe(QSqlDatabase& db, const QString& path, SchemaState* state, QStringList* tables,
                  QSqlError* failure = nullptr)
{
    tables->clear();
    if (!openMainConnection(db, path)) {
        const QSqlError error = db.lastError();
        qWarning() << NESTREL_LOC << error.text() << path;
        *state = isBrokenFileError(error) ? SchemaState::Broken : SchemaState::Unavailable;
        if (failure)
            *failure = error;
        return false;
    }
    QSqlError error;
    *state = probeSchema(db, tables, &error);
    if (failure)
        *failure = error;
    if (*state == SchemaState::Broken || *state == SchemaState::Unavailable)
        qWarning() << NESTREL_LOC << "cannot read db schema" << error.text() << path;
    else if (*state == SchemaState::MissingTable)
        qWarning() << NESTREL_LOC << "invalid db schema" << path << *tables;
    return true;
}

// Whether two paths name one file (same device and inode), links followed.
bool isSameFile(const QString& a, const QString& b)
{
    struct stat first;
    struct stat second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

// Copies what is left of in to out; on failure the error text of the side that failed.
bool copyContents(QFile& in, QFileDevice& out, QString* error, const std::atomic<bool>* stop)
{
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        if (*stop) {
            *error = QStringLiteral("stopped");
            return false;
        }
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = in.errorString();
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            return false;
        }
    }
    return true;
}

// Writes a compact copy of the whole database to path, replacing a file there only once the
// copy is complete. The database file alone is no copy: the write-ahead log beside it holds the
// newest changes. VACUUM INTO reads one consistent snapshot (also while another program holds
// the write lock) and writes one self-contained file with a rollback journal.
bool writeSnapshot(QSqlDatabase& db, const QString& path, QString* error)
{
    QTemporaryFile copy(path + QStringLiteral(".XXXXXX"));
    if (!copy.open()) {
        *error = copy.errorString();
        return false;
    }
    copy.close();
    QSqlQuery query(db);
    // The path is bound as a value, never spliced into the statement.
    bool written = query.prepare(QStringLiteral("VACUUM INTO :file"));
    if (written) {
        query.bindValue(QStringLiteral(":file"), copy.fileName());
        written = query.exec();
    }
    if (!written) {
        qWarning() << NESTREL_LOC << "snapshot failed:" << query.lastError().text();
        *error = compat::isBusyError(query.lastError())
            ? SourceModel::busyText()
            : ClipboardManager::tr("The history could not be read.");
        return false;
    }
    if (::rename(QFile::encodeName(copy.fileName()).constData(),
                 QFile::encodeName(path).constData())
        != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    copy.setAutoRemove(false);
    return true;
}

// A private copy of a file chosen for import, in a folder of its own (0700) beside the
// database: the temp folder is often a small RAM disk, and the copy is as large as the file.
// The error is a text for the user.
bool copyToPrivateFile(const QString& src, const QTemporaryDir& folder, const QString& copyPath,
                       QString* error, const std::atomic<bool>* stop)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning() << NESTREL_LOC << "cannot read import file:" << in.errorString() << src;
        *error = ClipboardManager::tr("The file cannot be read: %1").arg(in.errorString());
        return false;
    }
    if (!folder.isValid()) {
        qWarning() << NESTREL_LOC << "no private import folder:" << folder.errorString();
        *error = ClipboardManager::tr("No room for a working copy beside the clipboard "
                                      "database: %1")
                     .arg(folder.errorString());
        return false;
    }
    // Room for the working copy and for the rows it adds to the database.
    const qint64 needed = 2 * in.size();
    QStorageInfo storage(folder.path());
    storage.refresh();
    if (storage.isValid() && storage.bytesAvailable() < needed) {
        qWarning() << NESTREL_LOC << "no space for import:" << needed << storage.bytesAvailable()
                   << folder.path();
        *error = ClipboardManager::tr("There is not enough free disk space to import this file "
                                      "(%1 needed, %2 free).")
                     .arg(QLocale().formattedDataSize(needed),
                          QLocale().formattedDataSize(storage.bytesAvailable()));
        return false;
    }
    QFile copy(copyPath);
    QString why;
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !copyContents(in, copy, &why, stop) || !copy.flush()) {
        if (why.isEmpty())
            why = copy.errorString();
        qWarning() << NESTREL_LOC << "import copy failed:" << why << copyPath;
        *error = ClipboardManager::tr("The file could not be copied for import: %1").arg(why);
        return false;
    }
    return true;
}

bool execOn(QSqlDatabase& db, const QString& sql, QSqlError* error = nullptr)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = query.lastError();
    return false;
}

// Whether an opened data file can be read safely: schema code of the file is not trusted and
// SQLite finds the file intact.
bool checkImportFile(QSqlDatabase& db, QString* error)
{
    QSqlError sqlError;
    if (!execOn(db, QStringLiteral("PRAGMA trusted_schema=OFF"), &sqlError)) {
        *error = sqlError.text();
        return false;
    }
    compat::applyBusyTimeout(db);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
        *error = query.lastError().text();
        return false;
    }
    if (query.value(0).toString() != QLatin1String("ok")) {
        *error = query.value(0).toString();
        return false;
    }
    return true;
}

// True when the item table has the columns every row needs to be listed and shown: its time,
// key, type, summary and every kind of content. A table of that name with other columns is
// not a history.
bool hasRowColumns(const QSqlDatabase& db, QStringList* missing)
{
    static const char* const kRowColumns[]
        = {"ctime",   "md5",    "display_type", "plain_text", "dt_text",
           "dt_html", "dt_url", "dt_color",     "dt_image"};
    const QSqlRecord record = db.record(QLatin1String(kItemTable));
    for (const char* column : kRowColumns) {
        if (!record.contains(QLatin1String(column)))
            missing->append(QLatin1String(column));
    }
    return missing->isEmpty();
}

// Bytes of a text blob's payload that are sure to hold more than kMaxStoredChars characters
// (a UTF-16 code unit takes at most three bytes of UTF-8).
constexpr int kTextPrefixBytes = 4 * kMaxStoredChars;

// How an imported column is read: long summaries and long raw texts are cut in SQLite already,
// so a huge value is never loaded whole. Tagged (compressed) blobs are cut after decoding.
QString importedColumnSql(const QString& column)
{
    if (column == QLatin1String("plain_text"))
        return QStringLiteral("substr(plain_text, 1, %1)").arg(kSummaryChars);
    if (column == QLatin1String("dt_text") || column == QLatin1String("dt_html")) {
        return QStringLiteral("CASE WHEN length(CAST(%1 AS BLOB)) <= %2 "
                              "OR substr(CAST(%1 AS BLOB), 1, 4) = X'28B52FFD' THEN %1 "
                              "ELSE substr(CAST(%1 AS BLOB), 1, %2) END")
            .arg(column)
            .arg(kTextPrefixBytes);
    }
    return column;
}

// An imported summary no longer than a captured one; short values stay as they are.
QVariant limitedSummary(const QVariant& value)
{
    if (value.isNull())
        return value;
    const QString text = value.toString();
    return text.size() <= kSummaryChars ? value
                                        : QVariant(TextUtils::leftChars(text, kSummaryChars));
}

// An imported text or HTML blob cut like a captured one; values within the limit stay as they
// are, byte for byte.
QVariant limitedTextBlob(const QVariant& value)
{
    if (value.isNull())
        return value;
    const QByteArray stored = value.toByteArray();
    bool complete = false;
    const QByteArray payload = decompressBlobPrefix(stored, kTextPrefixBytes, &complete);
    const QString text = QString::fromUtf8(payload);
    if (complete && payload.size() < kTextPrefixBytes && text.size() <= kMaxStoredChars)
        return value;
    return compressBlob(TextUtils::leftChars(text, kMaxStoredChars).toUtf8());
}

// The side files of a database chosen for import go with its copy: a write-ahead log holds rows
// the file itself does not have yet, and a journal takes back a transaction left half-written.
// The log's index is not copied: SQLite builds it again from the log.
bool copySideFiles(const QString& src, const QString& copyPath, QString* error)
{
    for (const char* suffix : {"-wal", "-journal"}) {
        QFile side(src + QLatin1String(suffix));
        if (!side.exists())
            continue;
        const QString target = copyPath + QLatin1String(suffix);
        if (!side.copy(target)
            || !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            qWarning() << NESTREL_LOC << "import copy failed:" << side.errorString() << target;
            *error = ClipboardManager::tr("The file could not be copied for import: %1")
                         .arg(side.errorString());
            return false;
        }
    }
    return true;
}

QString invalidDataFileText()
{
    return ClipboardManager::tr("It's not a valid data file.");
}

// Why the database at path can be neither opened nor created, for the user.
QString unusableDatabaseText(const QString& path)
{
    const QFileInfo file(path);
    QString why;
    if (file.isDir())
        why = ClipboardManager::tr("It is a folder, not a file.");
    else if (!file.exists() && !QFileInfo(file.absolutePath()).isWritable())
        why = ClipboardManager::tr("Its folder cannot be written to.");
    else
        why = ClipboardManager::tr("Check that the file and its folder can be read and written.");
    return ClipboardManager::tr("Nestrel cannot open its clipboard database:\n%1\n\n%2")
        .arg(QDir::toNativeSeparators(path), why);
}

// Column names of the item table of a connection, in table order.
QStringList itemColumns(const QSqlDatabase& db)
{
    QStringList names;
    const QSqlRecord record = db.record(QLatin1String(kItemTable));
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return names;
}

} // namespace

ClipboardManager::ClipboardManager(QObject* parent)
    : QObject(parent)
{
    // One capture is prepared at a time, in the order of the copies; an image's key is made
    // beside it on the global pool.
    m_capturePool = new QThreadPool(this);
    m_capturePool->setMaxThreadCount(1);
    // Export and import, one at a time. A worker stuck in a read of the user's file (a mount that
    // does not answer) is left behind at quit, so the pool is never joined.
    m_transferPool = DisposableWork::newPool(1);
    allowCaptureImageSizes();
    initDB();
    if (!m_startupError.isEmpty())
        return;
    // Capture must be the first receiver: a direct paste's own receiver comes later.
    connect(Clipboard::Instance(), &Clipboard::changed, this, &ClipboardManager::onChanged);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            cancelTransfer();
            finishPendingCaptures(kQuitWaitMs);
        });
}

ClipboardManager::~ClipboardManager()
{
    qDebug() << "[mgr]"
             << "~" << this;
    ScopedElapsedLog elapsed("destroy db");
    cancelTransfer();
    finishPendingCaptures(kQuitWaitMs);
    // Jobs still running report to this object: they end before it goes.
    m_capturePool->clear();
    delete m_capturePool;
    m_capturePool = nullptr;
    submitAndCleanDB();
    // The models and the repository hold the connection; they go before it is removed.
    delete m_pagedMain;
    delete m_pagedPin;
    delete m_proxyPin;
    delete m_proxyMain;
    delete m_sourceModel;
    delete m_repository;
    if (m_db.isValid())
        closeMainConnection(m_db);
}

QString ClipboardManager::brokenFileName(const QString& path, qint64 seconds)
{
    return path + QStringLiteral(".broken.") + QString::number(seconds);
}

ProxyModel* ClipboardManager::proxyMain() const
{
    return m_proxyMain;
}

ProxyModelPin* ClipboardManager::proxyPin() const
{
    return m_proxyPin;
}

PagedClipboardModel* ClipboardManager::pagedMain() const
{
    return m_pagedMain;
}

PagedPinModel* ClipboardManager::pagedPin() const
{
    return m_pagedPin;
}

SourceModel* ClipboardManager::sourceModel() const
{
    return m_sourceModel;
}

QString ClipboardManager::dbFileName() const
{
    return m_dbPath;
}

int ClipboardManager::listLimit(bool pin) const
{
    // A value that is not an integer, or a negative one, counts as the key's default.
    if (IniHelper* ini = appIni())
        return ini->getIniCount(pin ? ini->list_item_max_count_pin() : ini->list_item_max_count());
    return pin ? 99 : 250;
}

void ClipboardManager::initDB()
{
    ScopedElapsedLog elapsed("init db");
    const QString path = dataDir() + QLatin1String(kDbName);

    QDir().mkpath(dataDir());
    if (!QFileInfo::exists(path))
        copyTemplateDB(path);

    m_dbPath = path;
    m_db = addMainConnection();
    SchemaState state = SchemaState::Unavailable;
    QStringList tables;
    QSqlError probeError;
    openAndProbe(m_db, path, &state, &tables, &probeError);

    // Only a file that SQLite itself calls broken (or that reads without the item table) is
    // replaced; a busy or locked file holds the user's history and stays.
    if (state == SchemaState::Broken || state == SchemaState::MissingTable) {
        closeMainConnection(m_db);
        QString setAside;
        if (recoverDBFile(path, &setAside))
            openAndProbe(m_db, path, &state, &tables);
        if (!setAside.isEmpty())
            m_startupNotices.append(
                tr("The clipboard database could not be read and was replaced by a new one. "
                   "The old file was kept as %1")
                    .arg(setAside));
    }

    // Nothing could be stored: start-up stops, and the user is told why (CMain).
    if (!m_db.isOpen()) {
        failStartup(QStringLiteral("Database is not open after recovery attempt: %1").arg(path),
                    unusableDatabaseText(path));
        return;
    }
    if (state == SchemaState::Broken || state == SchemaState::MissingTable) {
        failStartup(QStringLiteral("Database schema is invalid or missing table: %1").arg(path),
                    unusableDatabaseText(path));
        return;
    }

    // A folder (or file) that cannot be written is no lock: what the file holds is shown as it
    // is, and copies wait until it can be written.
    if (state == SchemaState::Unavailable && !compat::isBusyError(probeError)
        && cannotWriteFileOrFolder(path)) {
        qWarning() << NESTREL_LOC << "db folder or file cannot be written, read as it is" << path;
        if (openReadOnlySnapshot(m_db, path)
            && probeSchema(m_db, &tables, &probeError) == SchemaState::Ready) {
            m_readOnlySnapshot = true;
        } else {
            qWarning() << NESTREL_LOC << "db cannot be read either" << probeError.text() << path;
            openMainConnection(m_db, path);
        }
        m_dbWrite = DbWrite::Unwritable;
        m_unwritableTold = true;
        m_startupNotices.append(
            tr("Nestrel cannot write to the folder of its clipboard database: %1\nThe history "
               "is shown as it is; new copies are kept until the folder can be written again.")
                .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
    }

    const bool available = state != SchemaState::Unavailable || m_readOnlySnapshot;
    if (m_readOnlySnapshot) {
        // Migrated once it can be written (retryWrites).
        noteUnwritable(probeError);
    } else if (available) {
        if (!migrateAndPrune()) {
            failStartup(
                QStringLiteral("Failed to migrate database schema: dt_unknown column "
                               "could not be removed."),
                tr("Nestrel cannot bring its clipboard database up to date:\n%1").arg(path));
            return;
        }
        probeWritable();
    } else {
        qWarning() << NESTREL_LOC << "db is in use, not migrated" << path;
        if (m_dbWrite != DbWrite::Unwritable)
            m_startupNotices.append(
                tr("The clipboard database is in use by another program: %1").arg(path));
        // The models start empty at once instead of each waiting for the lock.
        compat::applyBusyTimeout(m_db, 0);
    }

    m_sourceModel = new SourceModel(this, m_db);
    m_repository = new ClipboardRepository(m_db);
    m_sourceModel->setRepository(m_repository);
    m_sourceModel->setTable(QLatin1String(kItemTable));
    m_sourceModel->setEditStrategy(QSqlTableModel::OnFieldChange);
    if (m_sourceModel->select())
        qDebug() << "[mgr]"
                 << "db loaded, row count:" << m_sourceModel->rowCount()
                 << ", max main view:" << listLimit(false) << ", max pin view:" << listLimit(true);
    else
        qWarning() << NESTREL_LOC << m_sourceModel->lastError().text() << path;

    m_proxyMain = new ProxyModel(this);
    m_proxyPin = new ProxyModelPin(this);
    for (ProxyModel* proxy : {m_proxyMain, static_cast<ProxyModel*>(m_proxyPin)}) {
        if (IniHelper* ini = appIni())
            proxy->setSettings(ini);
        proxy->attachSource(m_sourceModel);
    }
    connect(m_proxyPin, &ProxyModelPin::sigTagRemovedFromAll, this,
            [this] { reloadPagedModels(true); });

    m_pagedMain = new PagedClipboardModel(this);
    m_pagedMain->setRepository(m_repository);
    m_pagedMain->reload();
    connectRequests(m_pagedMain, m_proxyMain);
    m_pagedPin = new PagedPinModel(this);
    m_pagedPin->setRepository(m_repository);
    m_pagedPin->reload();
    connectRequests(m_pagedPin, m_proxyPin);
    connect(m_pagedPin, &PagedPinModel::sigExternalDropAccepted, this,
            &ClipboardManager::reloadAllModels);

    // From now on the window answers: no statement of the GUI thread waits long for a lock.
    m_busyMs = compat::kGuiBusyTimeoutMs;
    compat::applyBusyTimeout(m_db, m_busyMs);
    if (!available) {
        waitForDatabase();
        return;
    }
    QTimer::singleShot(0, this, [this] {
        qDebug() << "[mgr]"
                 << "onRowCountChanged check on startup";
        m_proxyMain->onRowCountChanged();
    });
}

bool ClipboardManager::migrateAndPrune()
{
    compat::DBCompat_1_10_0(m_db);
    if (!compat::dropUnknownColumn(m_db))
        return false;
    compat::bootstrapIndexes(m_db);
    compat::pruneOverflowRows(m_db, listLimit(false), listLimit(true));
    // Without it the window's reads would wait for every lock another program takes; a file
    // that cannot switch now keeps its journal until the next start.
    compat::useWriteAheadLog(m_db);
    return true;
}

void ClipboardManager::failStartup(const QString& logText, const QString& userText)
{
    qCritical().noquote() << logText;
    m_startupError = userText;
    if (m_db.isValid())
        closeMainConnection(m_db);
}

void ClipboardManager::waitForDatabase()
{
    m_dbWait = new QTimer(this);
    m_dbWait->setInterval(kDbRetryMs);
    connect(m_dbWait, &QTimer::timeout, this, [this] {
        QStringList tables;
        QSqlError error;
        compat::applyBusyTimeout(m_db, 0);
        const SchemaState state = probeSchema(m_db, &tables, &error);
        // A lock taken again right now must not stop the migration.
        const int busyMs = state == SchemaState::Ready ? compat::kBusyTimeoutMs : m_busyMs;
        compat::applyBusyTimeout(m_db, busyMs);
        if (state == SchemaState::Unavailable)
            return;
        delete m_dbWait;
        m_dbWait = nullptr;
        if (state != SchemaState::Ready) {
            // Not replaced while running: the next start looks at the file again.
            qWarning() << NESTREL_LOC << "db unusable after it was released" << tables
                       << error.text();
            return;
        }
        qDebug() << "[mgr]"
                 << "db available again";
        if (!migrateAndPrune())
            qFatal("Failed to migrate database schema: dt_unknown column could not be removed.");
        compat::applyBusyTimeout(m_db, m_busyMs);
        // The table's columns could not be read while it was locked.
        m_sourceModel->setTable(QLatin1String(kItemTable));
        m_sourceModel->reload();
        m_proxyMain->onRowCountChanged();
        m_proxyPin->invalidate();
        reloadPagedModels();
        probeWritable();
        writePendingCaptures();
    });
    m_dbWait->start();
}

bool ClipboardManager::beginCaptureWrite(QSqlError* failure)
{
    compat::applyBusyTimeout(m_db, kCaptureBusyMs);
    QSqlQuery query(m_db);
    // Takes the write lock first: a locked or read-only database answers here, before any row
    // of the model changes.
    if (query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    const QSqlError error = query.lastError();
    compat::applyBusyTimeout(m_db, m_busyMs);
    noteUnwritable(error);
    if (failure)
        *failure = error;
    return false;
}

bool ClipboardManager::commitCaptureWrite(QSqlError* failure)
{
    QSqlQuery query(m_db);
    const bool committed = query.exec(QStringLiteral("COMMIT"));
    const QSqlError error = query.lastError();
    if (!committed)
        execOn(m_db, QStringLiteral("ROLLBACK"));
    compat::applyBusyTimeout(m_db, m_busyMs);
    if (!committed)
        noteUnwritable(error);
    if (!committed && failure)
        *failure = error;
    return committed;
}

void ClipboardManager::rollbackCaptureWrite()
{
    execOn(m_db, QStringLiteral("ROLLBACK"));
    compat::applyBusyTimeout(m_db, m_busyMs);
}

bool ClipboardManager::probeWritable()
{
    if (!beginCaptureWrite())
        return false;
    // SQLite opens a file it cannot write read-only without a word, and takes the write lock
    // all the same: only a write tells. The header field is written back unchanged and rolled
    // back.
    QSqlQuery query(m_db);
    const bool written = query.exec(QStringLiteral("PRAGMA user_version")) && query.next()
        && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(query.value(0).toInt()));
    const QSqlError error = query.lastError();
    query.finish();
    rollbackCaptureWrite();
    if (!written) {
        noteUnwritable(error);
        return false;
    }
    markWritable();
    return true;
}

void ClipboardManager::noteUnwritable(const QSqlError& error)
{
    const DbWrite state = compat::isBusyError(error) ? DbWrite::Locked : DbWrite::Unwritable;
    if (state != m_dbWrite) {
        qWarning() << NESTREL_LOC
                   << (state == DbWrite::Locked ? "db locked by another program"
                                                : "db cannot be written")
                   << "captures kept:" << m_pending.size() << error.text();
        m_dbWrite = state;
    }
    if (state == DbWrite::Unwritable && !m_unwritableTold) {
        m_unwritableTold = true;
        notifyUser(tr("Nestrel cannot save new copies: the clipboard database %1 is read-only "
                      "or cannot be written. Copies are kept until it can be written again.")
                       .arg(QDir::toNativeSeparators(dbFileName())));
    }
    if (!m_writeRetry) {
        m_writeRetry = new QTimer(this);
        m_writeRetry->setInterval(kDbRetryMs);
        connect(m_writeRetry, &QTimer::timeout, this, &ClipboardManager::retryWrites);
    }
    if (!m_writeRetry->isActive())
        m_writeRetry->start();
}

void ClipboardManager::markWritable()
{
    if (m_writeRetry)
        m_writeRetry->stop();
    if (m_dbWrite == DbWrite::Ready)
        return;
    qDebug() << "[mgr]"
             << "db writable again, captures kept:" << m_pending.size();
    m_dbWrite = DbWrite::Ready;
    m_unwritableTold = false;
}

void ClipboardManager::retryWrites()
{
    if (m_dbWait)
        return;
    const QString path = dbFileName();
    // SQLite opened a file it could not write read-only, and such a connection stays so: once
    // the file and its folder can be written, the connection is opened again.
    if (m_dbWrite == DbWrite::Unwritable && ::access(QFile::encodeName(path).constData(), W_OK) == 0
        && ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) == 0) {
        // SQLite gives the write-ahead log and its index the permissions the file had when it
        // made them: made while the file was read-only, they would keep every write out.
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString side = path + QLatin1String(suffix);
            if (QFileInfo::exists(side) && ::access(QFile::encodeName(side).constData(), W_OK) != 0)
                QFile::setPermissions(side, QFileInfo(path).permissions());
        }
        if (!openMainConnection(m_db, path, m_busyMs)) {
            qWarning() << NESTREL_LOC << "reopen failed" << m_db.lastError().text() << path;
        } else {
            // Read as it was at start-up: brought up to date now.
            const bool migrate = m_readOnlySnapshot;
            m_readOnlySnapshot = false;
            if (migrate && !migrateAndPrune())
                qWarning() << NESTREL_LOC << "db not migrated after it became writable" << path;
            // The model's prepared statements belong to the closed connection.
            m_sourceModel->setTable(QLatin1String(kItemTable));
            m_sourceModel->reload();
            if (migrate) {
                m_repository->clearCache();
                m_proxyMain->onRowCountChanged();
                reloadPagedModels();
            }
        }
    }
    const QScopedValueRollback<bool> force(m_forceWrite, true);
    if (m_pending.empty())
        probeWritable();
    else
        writePendingCaptures();
}

bool ClipboardManager::runEdit(const char* what, const std::function<void()>& edit)
{
    // The history is about to be replaced: an edit now would be lost with it.
    if (isImporting()) {
        qWarning() << NESTREL_LOC << "history busy (import)," << what << "refused";
        Q_EMIT QmlHelper::Instance()->sigShowToastText(nullptr, SourceModel::busyText());
        return false;
    }
    QSqlError error;
    if (!beginCaptureWrite(&error)) {
        qWarning() << NESTREL_LOC
                   << (compat::isBusyError(error) ? "history busy," : "history not writable,")
                   << what << "refused";
        m_sourceModel->reportWriteFailure(error);
        return false;
    }
    bool failed = false;
    const QMetaObject::Connection watch
        = connect(m_sourceModel, &SourceModel::writeFailed, this, [&failed] { failed = true; });
    edit();
    disconnect(watch);
    if (failed) {
        // Already reported; the edit's earlier writes go too.
        rollbackCaptureWrite();
    } else if (!commitCaptureWrite(&error)) {
        failed = true;
        m_sourceModel->reportWriteFailure(error);
    }
    if (failed) {
        qWarning() << NESTREL_LOC << what << "taken back";
        // The models still show what the database no longer holds.
        m_sourceModel->reload();
        reloadPagedModels();
    }
    return !failed;
}

void ClipboardManager::connectRequests(PagedModelBase* paged, ProxyModel* proxy)
{
    const bool pin = paged == m_pagedPin;
    // Runs action on the proxy row of an item id; an id not in the list ends the request.
    auto onRow = [proxy](int id, const std::function<void(int)>& action) {
        const int row = proxy->proxyIndexOfID(id);
        if (row != -1)
            action(row);
    };
    connect(paged, &PagedModelBase::sigActivateItemRequested, this,
            [=](int id) { onRow(id, [=](int row) { proxy->activateItem(row); }); });
    // Also for activations that reach the proxy directly (a row's Copy button, the newest item
    // put back after a removal): the history shows the new order at once.
    connect(proxy, &ProxyModel::sigItemActivated, this, [this] {
        clearPlaceholder();
        m_pagedMain->reload();
    });
    connect(paged, &PagedModelBase::sigPinItemRequested, this, [=](int id) {
        onRow(id, [=](int row) {
            if (runEdit("pin", [=] { proxy->pinItem(row); }))
                reloadPagedModels(pin);
        });
    });
    connect(paged, &PagedModelBase::sigRmItemRequested, this, [=](int id) {
        onRow(id, [=](int row) {
            if (runEdit("remove", [=] { proxy->rmItem(row); }))
                reloadPagedModels(pin);
        });
    });
    connect(paged, &PagedModelBase::sigRmAllItemsRequested, this, [=] {
        if (runEdit("remove all", [=] { proxy->rmAllItems(); }))
            reloadPagedModels(pin);
    });
}

void ClipboardManager::submitAndCleanDB()
{
    // At a normal quit the flag is set: the shut-down does not wait for a compaction.
    const NestrelApp* app = nestrelApp();
    if (!QCoreApplication::instance() || (app && app->isQuitting()) || !m_db.isOpen())
        return;
    if (m_sourceModel && !m_sourceModel->submitAll())
        qWarning() << NESTREL_LOC << m_sourceModel->lastError().text();
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("VACUUM")))
        qWarning() << NESTREL_LOC << query.lastError().text();
}

struct ClipboardManager::Transfer
{
    bool isImport = false;
    // The user's file.
    QString path;
    QString dbPath;
    // Where an import's private copy is made.
    QString workFolder;
    int historyLimit = 0;
    int pinLimit = 0;
    ImportRowHook rowHook;
    // GUI thread only.
    bool reportInTray = false;

    std::atomic<bool> cancelled {false};
    // Written by the worker, read on the GUI thread once it is done.
    QString error;
    bool landed = false;

    void run()
    {
        QElapsedTimer timer;
        timer.start();
        if (isImport)
            runImport();
        else
            runExport();
        if (cancelled && !landed)
            error = ClipboardManager::tr("Stopped before it was done.");
        qDebug() << "[mgr]" << (isImport ? "import" : "export") << "took" << timer.elapsed()
                 << "ms," << (error.isEmpty() ? "done" : "failed");
    }

    void cancel()
    {
        cancelled = true;
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_running)
            sqlite3_interrupt(m_running);
    }

    // Worker: tells the manager of the end unless it no longer waits for it.
    void reportEnd(const std::function<void()>& tell)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (!m_leftBehind)
            tell();
    }

    // The manager goes on without this work; it reports nothing from now on.
    void leaveBehind()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_leftBehind = true;
    }

private:
    // The connection a cancel interrupts while one of its statements runs.
    void watch(const QSqlDatabase* db)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_running = nullptr;
        if (!db)
            return;
        const QVariant handle = db->driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_running = *static_cast<sqlite3* const*>(handle.constData());
    }

    void runExport()
    {
        const QString name = QLatin1String(kExportConnection);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dbPath);
            if (!db.open()) {
                qWarning() << NESTREL_LOC << db.lastError().text() << dbPath;
                error = ClipboardManager::tr("The history could not be read.");
            } else if (!cancelled) {
                compat::applyBusyTimeout(db);
                watch(&db);
                writeSnapshot(db, path, &error);
                watch(nullptr);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    void runImport()
    {
        const QString invalidFile = invalidDataFileText();
        // The user's file is never opened by SQLite: a private copy is checked, migrated and
        // read.
        const QTemporaryDir folder(workFolder + QStringLiteral("import-XXXXXX"));
        const QString copy = folder.filePath(QStringLiteral("data.db"));
        if (!copyToPrivateFile(path, folder, copy, &error, &cancelled)
            || !copySideFiles(path, copy, &error) || cancelled)
            return;

        const QString name = QLatin1String(kImportConnection);
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
        {
            QSqlDatabase source = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            source.setDatabaseName(copy);
            QStringList tables;
            QSqlError sqlError;
            QString why;
            if (!source.open()) {
                error = invalidFile;
                qWarning() << NESTREL_LOC << source.lastError().text() << path;
            } else {
                watch(&source);
                if (!checkImportFile(source, &why)) {
                    error = invalidFile;
                    qWarning() << NESTREL_LOC << "import file check failed:" << why << path;
                } else if (probeSchema(source, &tables, &sqlError) != SchemaState::Ready) {
                    error = invalidFile;
                    qWarning() << NESTREL_LOC << tables << sqlError.text();
                } else if (QStringList missing; !hasRowColumns(source, &missing)) {
                    error = invalidFile;
                    qWarning() << NESTREL_LOC << "import file lacks item columns:" << missing;
                } else if (!compat::dropUnknownColumn(source)) {
                    error = ClipboardManager::tr("Failed to migrate imported database schema.");
                    qWarning() << NESTREL_LOC << error;
                } else if (!cancelled) {
                    error = replaceItems(source);
                }
                watch(nullptr);
            }
            source.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Replaces every item of the history by those of an opened, checked data file, in one
    // transaction on a connection of its own; the error text or "".
    QString replaceItems(QSqlDatabase& source)
    {
        const QString name = QLatin1String(kImportTargetConnection);
        QString result;
        {
            QSqlDatabase target = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            target.setDatabaseName(dbPath);
            if (!target.open()) {
                qWarning() << NESTREL_LOC << target.lastError().text() << dbPath;
                result = notWrittenText();
            } else {
                compat::applyBusyTimeout(target);
                watch(&target);
                result = copyRows(source, target);
                watch(nullptr);
            }
            target.close();
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

    QString copyRows(QSqlDatabase& source, QSqlDatabase& target)
    {
        const QString invalidFile = invalidDataFileText();
        const QString notWritten = notWrittenText();
        // Columns by name: a file with extra columns or without the newer ones still imports.
        const QStringList fileColumns = itemColumns(source);
        QStringList columns;
        QStringList selected;
        for (const QString& column : itemColumns(target)) {
            if (!fileColumns.contains(column))
                continue;
            columns.append(column);
            selected.append(importedColumnSql(column));
        }
        const QString table = QLatin1String(kItemTable);
        const int summaryColumn = int(columns.indexOf(QStringLiteral("plain_text")));
        const int textColumn = int(columns.indexOf(QStringLiteral("dt_text")));
        const int htmlColumn = int(columns.indexOf(QStringLiteral("dt_html")));

        QSqlQuery rows(source);
        rows.setForwardOnly(true);
        int n = 0;
        if (rows.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && rows.next())
            n = rows.value(0).toInt();
        if (rows.lastError().isValid()
            || !rows.exec(QStringLiteral("SELECT %1 FROM %2").arg(selected.join(", "), table))) {
            qWarning() << NESTREL_LOC << rows.lastError().text();
            return invalidFile;
        }
        qDebug() << "[mgr]"
                 << "new data file row count" << n;

        QSqlError sqlError;
        // The write lock first: another program's lock answers here, before anything changed.
        if (!execOn(target, QStringLiteral("BEGIN IMMEDIATE"), &sqlError)) {
            qWarning() << NESTREL_LOC << "Failed to start transaction:" << sqlError.text();
            return notWritten;
        }
        QString result;
        if (!execOn(target, QStringLiteral("DELETE FROM %1;").arg(table), &sqlError)) {
            result = notWritten;
            qWarning() << NESTREL_LOC
                       << "Failed to clear database before import:" << sqlError.text();
        } else {
            QSqlQuery insert(target);
            const QString placeholders = QStringList(columns.size(), QStringLiteral("?")).join(",");
            if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(table, columns.join(", "), placeholders))) {
                result = notWritten;
                qWarning() << NESTREL_LOC
                           << "Failed to insert record:" << insert.lastError().text();
            }
            int written = 0;
            while (result.isEmpty() && !cancelled && rows.next()) {
                for (int i = 0; i < columns.size(); ++i) {
                    QVariant value = rows.value(i);
                    if (i == summaryColumn)
                        value = limitedSummary(value);
                    else if (i == textColumn || i == htmlColumn)
                        value = limitedTextBlob(value);
                    insert.bindValue(i, value);
                }
                if (!insert.exec()) {
                    result = notWritten;
                    qWarning() << NESTREL_LOC
                               << "Failed to insert record:" << insert.lastError().text();
                } else if (rowHook) {
                    rowHook(++written, cancelled);
                }
            }
            if (result.isEmpty() && !cancelled && rows.lastError().isValid()) {
                result = invalidFile;
                qWarning() << NESTREL_LOC << rows.lastError().text();
            }
        }
        qDebug() << "[mgr]"
                 << "import rows written, committing";
        if (result.isEmpty() && !cancelled && execOn(target, QStringLiteral("COMMIT"), &sqlError)) {
            landed = true;
            // Both lists to their limits in one step, as at start-up, before any model loads
            // the rows: trimming through the models goes one row at a time.
            compat::pruneOverflowRows(target, historyLimit, pinLimit);
            // The log holds every imported row until a checkpoint: without one the disk use
            // doubles until some later one.
            qDebug() << "[mgr]"
                     << "import committed and trimmed";
            if (!cancelled)
                checkpoint(target);
            return QString();
        }
        if (result.isEmpty() && !cancelled) {
            result = notWritten;
            qWarning() << NESTREL_LOC << "Submit or commit failed:" << sqlError.text();
        }
        execOn(target, QStringLiteral("ROLLBACK"));
        return result;
    }

    static void checkpoint(QSqlDatabase& db)
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !query.next())
            qWarning() << NESTREL_LOC << "checkpoint failed:" << query.lastError().text();
        else if (query.value(0).toInt() != 0)
            qWarning() << NESTREL_LOC << "checkpoint incomplete, readers still busy";
    }

    static QString notWrittenText()
    {
        return ClipboardManager::tr("The history could not be replaced: the clipboard database "
                                    "cannot be written. Nothing was changed.");
    }

    std::mutex m_lock;
    sqlite3* m_running = nullptr;
    bool m_leftBehind = false;
};

QString ClipboardManager::transfer() const
{
    if (!m_transfer)
        return QString();
    return m_transfer->isImport ? QStringLiteral("import") : QStringLiteral("export");
}

bool ClipboardManager::isImporting() const
{
    return m_transfer && m_transfer->isImport;
}

bool ClipboardManager::exportDB(QString p)
{
    qDebug() << "[mgr]"
             << "export data" << p;
    if (refuseWhileTransferring())
        return false;
    // Renaming a copy over the live file (or through a link to it) would leave the open
    // connection on a deleted file: every later write would fail.
    if (isSameFile(p, dbFileName())) {
        qWarning() << NESTREL_LOC << "export target is the database itself:" << p;
        Q_EMIT QmlHelper::Instance()->sigShowToastText(
            nullptr,
            tr("The history cannot be exported onto its own database file. Choose another file."));
        return false;
    }
    if (m_sourceModel && !m_sourceModel->submitAll())
        qWarning() << NESTREL_LOC << m_sourceModel->lastError().text();
    auto work = std::make_shared<Transfer>();
    work->path = p;
    work->dbPath = dbFileName();
    startTransfer(work);
    return true;
}

bool ClipboardManager::importDB(QString p)
{
    qDebug() << "[mgr]"
             << "import data" << p;
    if (refuseWhileTransferring())
        return false;
    auto work = std::make_shared<Transfer>();
    work->isImport = true;
    work->path = p;
    work->dbPath = dbFileName();
    work->workFolder = dataDir();
    work->historyLimit = listLimit(false);
    work->pinLimit = listLimit(true);
    work->rowHook = m_importRowHook;
    startTransfer(work);
    return true;
}

bool ClipboardManager::refuseWhileTransferring()
{
    if (!m_transfer)
        return false;
    qWarning() << NESTREL_LOC << "refused, already under way:" << transfer();
    Q_EMIT QmlHelper::Instance()->sigShowToastText(
        nullptr, tr("An export or import is under way. Try again when it is done."));
    return true;
}

void ClipboardManager::startTransfer(const TransferPtr& transfer)
{
    m_transfer = transfer;
    Q_EMIT transferChanged();
    m_transferPool->start([this, transfer] {
        transfer->run();
        transfer->reportEnd([this, transfer] {
            QMetaObject::invokeMethod(
                this, [this, transfer] { finishTransfer(transfer); }, Qt::QueuedConnection);
        });
    });
}

void ClipboardManager::finishTransfer(const TransferPtr& transfer)
{
    // Already finished when a cancel waited for it.
    if (transfer != m_transfer)
        return;
    m_transfer.reset();
    QString told = transfer->error;
    if (transfer->isImport) {
        if (transfer->landed) {
            m_repository->clearCache();
            reloadAllModels();
            qDebug() << "[mgr]"
                     << "import data done";
        }
        if (told.isEmpty())
            told = QCoreApplication::translate("SettingsWnd4Stack", "Data imported successfully.");
    } else if (!transfer->error.isEmpty()) {
        qWarning() << NESTREL_LOC << "export failed:" << transfer->path << transfer->error;
        told = tr("Failed to export data: %1").arg(transfer->error);
        Q_EMIT QmlHelper::Instance()->sigShowToastText(nullptr, told);
    } else {
        told = tr("The history was exported to %1").arg(QDir::toNativeSeparators(transfer->path));
    }
    Q_EMIT transferChanged();
    // The copies kept meanwhile go into the history as it is now.
    writePendingCaptures();
    const NestrelApp* app = nestrelApp();
    if (transfer->reportInTray && !(app && app->isQuitting()))
        Q_EMIT QmlHelper::Instance()->sigShowTrayText(told);
    Q_EMIT sigTransferDone(transfer->isImport, transfer->path, transfer->error);
}

void ClipboardManager::reportTransferInTray()
{
    if (m_transfer)
        m_transfer->reportInTray = true;
}

void ClipboardManager::cancelTransfer()
{
    const TransferPtr transfer = m_transfer;
    if (!transfer)
        return;
    qDebug() << "[mgr]"
             << "stopping the" << this->transfer();
    transfer->cancel();
    if (m_transferPool->waitForDone(kTransferStopMs)) {
        finishTransfer(transfer);
        return;
    }
    // Stuck where no cancel reaches (a read of the user's file on a mount that does not answer,
    // before anything of the history was changed): the quit goes on without it.
    qWarning() << NESTREL_LOC << "the" << this->transfer() << "does not stop; left behind";
    transfer->leaveBehind();
    m_transfer.reset();
    Q_EMIT transferChanged();
    writePendingCaptures();
}

void ClipboardManager::reloadAllModels()
{
    m_sourceModel->reload();
    m_proxyMain->onRowCountChanged();
    m_proxyPin->invalidate();
    m_proxyPin->onRowCountChanged();
    reloadPagedModels();
}

bool ClipboardManager::isPaused() const
{
    return !Clipboard::Instance()->isMonitoring();
}

void ClipboardManager::setPaused(bool p)
{
    const bool was = isPaused();
    if (p)
        Clipboard::Instance()->stopMonitor();
    else
        Clipboard::Instance()->startMonitor();
    if (p != was)
        Q_EMIT QmlHelper::Instance()->sigPauseChanged(p);
    if (!p)
        flushStartupNotices();
}

void ClipboardManager::flushStartupNotices()
{
    for (const QString& notice : std::as_const(m_startupNotices))
        Q_EMIT QmlHelper::Instance()->sigShowTrayText(notice);
    m_startupNotices.clear();
    m_noticesFlushed = true;
}

void ClipboardManager::notifyUser(const QString& text)
{
    if (m_noticesFlushed)
        Q_EMIT QmlHelper::Instance()->sigShowTrayText(text);
    else
        m_startupNotices.append(text);
}

void ClipboardManager::showPlaceholder()
{
    m_pagedMain->setPlaceholder(QDateTime::currentDateTime(), foregroundProcessName());
}

void ClipboardManager::clearPlaceholder()
{
    m_pagedMain->clearPlaceholder();
}

void ClipboardManager::reloadPagedModels(bool pinFirst)
{
    if (pinFirst)
        m_pagedPin->reload();
    m_pagedMain->reload();
    if (!pinFirst)
        m_pagedPin->reload();
}
