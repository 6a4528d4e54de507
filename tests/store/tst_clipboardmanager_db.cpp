#include "appfolders.h"
#include "data/blobcodec.h"
#include "data/clipboardmanager.h"
#include "data/clipboardrepository.h"
#include "hungmount.h"
#include "inihelper.h"
#include "itemdbfixture.h"
#include "mainitemdb.h"
#include "model/compat4db.h"
#include "model/pagedclipboardmodel.h"
#include "model/pagedpinmodel.h"
#include "model/sourcemodel.h"
#include "os/clipboard.h"
#include "qmlhelper.h"
#include "testenv.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QtTest>

#include <atomic>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char& c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// Every row of kx_table on a connection, in id order, one text per row.
QStringList dumpItems(QSqlDatabase db)
{
    QStringList rows;
    QSqlQuery query(db);
    if (!query.exec("SELECT id, ctime, md5, pin_num, display_type, plain_text, dt_text, dt_html, "
                    "dt_url, dt_color, hex(dt_image), selection, pin_num_ctime, tags "
                    "FROM kx_table ORDER BY id"))
        qFatal("dump: %s", qPrintable(query.lastError().text()));
    while (query.next()) {
        QStringList cells;
        for (int i = 0; i < 14; ++i)
            cells << query.value(i).toString();
        rows << cells.join('|');
    }
    return rows;
}

// Inserts count history items (and every third one pinned) through a connection.
void insertItems(QSqlDatabase db, int count, int firstId = 1)
{
    QSqlQuery query(db);
    db.transaction();
    query.prepare("INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text, "
                  "dt_text, dt_image, selection, pin_num_ctime, tags) "
                  "VALUES(?, ?, ?, ?, 5, ?, ?, ?, '', ?, ?)");
    for (int i = 0; i < count; ++i) {
        const int id = firstId + i;
        const bool pinned = id % 3 == 0;
        query.addBindValue(id);
        query.addBindValue(QString::number(1700000000000LL + id));
        query.addBindValue(QString::number(id, 16).rightJustified(32, '0'));
        query.addBindValue(pinned ? 0 : -1);
        query.addBindValue(QStringLiteral("item %1").arg(id));
        query.addBindValue(QByteArray("text ") + QByteArray::number(id));
        query.addBindValue(QByteArray(4, char(id)));
        query.addBindValue(pinned ? QVariant(1700000000000LL + id) : QVariant());
        query.addBindValue(pinned ? QStringLiteral(R"([{"clr":"#D32F2F","tag":"x"}])") : QString());
        if (!query.exec())
            qFatal("insert: %s", qPrintable(query.lastError().text()));
    }
    db.commit();
}

// A stand-alone SQLite file made from statements, on a connection of its own.
void makeSqliteFile(const QString& path, const QStringList& statements)
{
    const QString name = "make_" + path;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot make %s", qPrintable(path));
        QSqlQuery query(db);
        for (const QString& sql : statements) {
            if (!query.exec(sql))
                qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

const char kLegacyTable[]
    = "CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime TEXT, md5 TEXT, "
      "pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, dt_html TEXT, dt_url TEXT, "
      "dt_color TEXT, dt_image BLOB, dt_unknown BLOB, selection TEXT, pin_num_ctime INT)";
const char kExtraColumnsTable[]
    = "CREATE TABLE kx_table (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ctime TEXT, md5 TEXT, "
      "pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, dt_html TEXT, dt_url TEXT, "
      "dt_color TEXT, dt_image BLOB, selection TEXT, pin_num_ctime INT, tags TEXT, extra1 TEXT, "
      "extra2 INT)";

// Another program holding the database: a connection of its own in a transaction that changed
// a row, until release().
class HeldLock
{
public:
    bool take(const QString& path, const QString& begin)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "locker");
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        m_query = std::make_unique<QSqlQuery>(db);
        return m_query->exec(begin)
            && m_query->exec("UPDATE kx_table SET selection = 'locked' WHERE id = 1");
    }
    bool release()
    {
        if (!m_query)
            return false;
        const bool rolledBack = m_query->exec("ROLLBACK");
        m_query.reset();
        QSqlDatabase::database("locker", false).close();
        QSqlDatabase::removeDatabase("locker");
        return rolledBack;
    }
    ~HeldLock() { release(); }

private:
    std::unique_ptr<QSqlQuery> m_query;
};

} // namespace

class TstClipboardManagerDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void createsDatabaseFromTemplate();
    void replacesBrokenFile_data();
    void replacesBrokenFile();
    void keepsLockedFile();
    void answersWhileAnotherProgramHoldsTheFile_data();
    void answersWhileAnotherProgramHoldsTheFile();
    void answersAtOnceRightAfterStart();
    void brokenFileGoesAsideWithItsSideFiles();
    void unusableDatabaseStopsStartup_data();
    void unusableDatabaseStopsStartup();
    void opensReadOnlyFile();
    void readOnlyFolderShowsTheHistory();
    void opensOtherLayouts_data();
    void opensOtherLayouts();
    void prunesToListLimits_data();
    void prunesToListLimits();
    void exportImportRoundTrip();
    void exportReplacesExistingFile();
    void exportFailureIsReported();
    void exportRefusesTheDatabaseItself_data();
    void exportRefusesTheDatabaseItself();
    void exportHoldsWhatTheLogHolds();
    void importRejectsBadFiles_data();
    void importRejectsBadFiles();
    void importAcceptsOtherLayouts_data();
    void importAcceptsOtherLayouts();
    void importTrimsListsAtOnce();
    void importLimitsValueSizes();
    void importCopiesBesideTheDatabase();
    void importTakesTheFilesSideFiles();
    void importChecksFreeSpace();
    void importErrorsAreWords();
    void transferRunsOffTheCallingThread_data();
    void transferRunsOffTheCallingThread();
    void copyDuringImportGoesIntoTheNewHistory();
    void quitDuringImportKeepsTheHistory();
    void quitDuringImportOfAFileOnAHungMount();
    void pauseSwitchesMonitor();

private:
    ClipboardManager* start();
    QString dbPath() const { return dataDir() + "nestrel.db"; }
    void writeUserIni(const QString& key, const QString& value);
    QString makeDataFile(const QString& insertSql);
    // Runs an export or an import on its worker and waits for its end: whether the file was
    // written, the import's error text.
    bool exportAndWait(const QString& file);
    QString importAndWait(const QString& file);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<IniHelper> m_ini;
    std::unique_ptr<ClipboardManager> m_mgr;
};

void TstClipboardManagerDb::init()
{
    m_env = std::make_unique<TestEnv>();
    QVERIFY(m_env->isValid());
    QVERIFY(QDir().mkpath(dataDir()));
}

void TstClipboardManagerDb::cleanup()
{
    m_mgr.reset();
    m_ini.reset();
    m_env.reset();
}

ClipboardManager* TstClipboardManagerDb::start()
{
    if (!m_ini) {
        m_ini = std::make_unique<IniHelper>(qApp);
        m_ini->loadDefaults();
    }
    m_mgr = std::make_unique<ClipboardManager>(qApp);
    return m_mgr.get();
}

bool TstClipboardManagerDb::exportAndWait(const QString& file)
{
    QSignalSpy done(m_mgr.get(), &ClipboardManager::sigTransferDone);
    if (!m_mgr->exportDB(file))
        return false;
    if (!waitUntil([&] { return !done.isEmpty(); }, 60000))
        qFatal("the export never ended");
    return done.first().at(2).toString().isEmpty();
}

QString TstClipboardManagerDb::importAndWait(const QString& file)
{
    QSignalSpy done(m_mgr.get(), &ClipboardManager::sigTransferDone);
    if (!m_mgr->importDB(file))
        return QStringLiteral("refused");
    if (!waitUntil([&] { return !done.isEmpty(); }, 60000))
        qFatal("the import never ended");
    return done.first().at(2).toString();
}

void TstClipboardManagerDb::writeUserIni(const QString& key, const QString& value)
{
    m_ini = std::make_unique<IniHelper>(qApp);
    m_ini->loadDefaults();
    {
        QSettings user(m_ini->userPath(), QSettings::IniFormat);
        user.setValue(key, value);
    }
    m_ini = std::make_unique<IniHelper>(qApp);
    m_ini->loadDefaults();
}

void TstClipboardManagerDb::createsDatabaseFromTemplate()
{
    QVERIFY(!QFileInfo::exists(dbPath()));
    ClipboardManager* mgr = start();
    QCOMPARE(mgr->dbFileName(), dbPath());
    QVERIFY(mainDb().isOpen());
    QVERIFY(mainDb().tables().contains("kx_table"));
    // The history is the user's alone, whatever the umask.
    QCOMPARE(fileMode(dbPath()), 0600);
    QSqlQuery query(mainDb());
    QVERIFY(query.exec("PRAGMA busy_timeout") && query.next());
    QVERIFY(query.value(0).toInt() > 0);
}

void TstClipboardManagerDb::replacesBrokenFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("random bytes") << randomBytes(64 * 1024) << QStringList();
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("text file") << QByteArray("just some notes\nnot a database\n") << QStringList();
    QTest::newRow("no kx_table") << QByteArray()
                                 << QStringList {"CREATE TABLE other (a TEXT)",
                                                 "INSERT INTO other VALUES ('keep me')"};
}

void TstClipboardManagerDb::replacesBrokenFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, statements);
    if (statements.isEmpty())
        QVERIFY(writeFile(dbPath(), content));
    else
        makeSqliteFile(dbPath(), statements);
    const QByteArray before = fileHash(dbPath());
    const qint64 from = QDateTime::currentSecsSinceEpoch();

    start();
    const qint64 to = QDateTime::currentSecsSinceEpoch();

    // The old file sits beside the new one, byte for byte, under its set-aside name.
    QStringList kept;
    for (qint64 s = from; s <= to; ++s) {
        const QString name = ClipboardManager::brokenFileName(dbPath(), s);
        if (QFileInfo::exists(name))
            kept << name;
    }
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept.first().startsWith(dbPath() + ".broken."));
    QCOMPARE(fileHash(kept.first()), before);
    QVERIFY(mainDb().isOpen());
    QVERIFY(mainDb().tables().contains("kx_table"));
    QCOMPARE(countItems(), 0);

    // The user learns where the old file went once the tray can show it (monitoring starts
    // after the main window exists).
    QSignalSpy tray(QmlHelper::Instance(), &QmlHelper::sigShowTrayText);
    m_mgr->setPaused(false);
    m_mgr->setPaused(true);
    QCOMPARE(tray.count(), 1);
    QVERIFY(tray.first().first().toString().contains(kept.first()));
    m_mgr->setPaused(false);
    QCOMPARE(tray.count(), 1);
    m_mgr->setPaused(true);
}

void TstClipboardManagerDb::keepsLockedFile()
{
    // A live database another connection holds locked: start-up waits its busy time, then
    // leaves the file alone instead of taking it for broken.
    QVERIFY(QFile::copy(":/db/nestrel.db", dbPath()));
    QFile::setPermissions(dbPath(), QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(dbPath());
        QVERIFY(db.open());
        insertItems(db, 5);
        db.close();
    }
    QSqlDatabase::removeDatabase("seed");

    HeldLock lock;
    QVERIFY(lock.take(dbPath(), "BEGIN EXCLUSIVE"));
    const QByteArray before = fileHash(dbPath());

    QElapsedTimer startTime;
    startTime.start();
    start();
    // One wait for the lock, not one per query of the models.
    QVERIFY(startTime.elapsed() < 15000);

    QCOMPARE(fileHash(dbPath()), before);
    QCOMPARE(QDir(dataDir()).entryList({"nestrel.db.broken.*"}).size(), 0);
    QVERIFY(mainDb().isOpen());
    QVERIFY(lock.release());

    // Once the lock is gone the history is there, in the lists too.
    QCOMPARE(countItems(), 5);
    QVERIFY(waitUntil([&] { return m_mgr->pagedMain()->getTotalCount() == 5; }, 10000));
    QCOMPARE(m_mgr->sourceModel()->rowCount(), 5);
}

void TstClipboardManagerDb::answersWhileAnotherProgramHoldsTheFile_data()
{
    QTest::addColumn<QString>("begin");
    QTest::newRow("exclusive transaction") << "BEGIN EXCLUSIVE";
    QTest::newRow("write lock") << "BEGIN IMMEDIATE";
}

// Another program holds the database: the lists and the content still read at once, a pin and a
// removal are refused at once (the user is told the history is busy, nothing changes), and both
// work once the lock is gone.
void TstClipboardManagerDb::answersWhileAnotherProgramHoldsTheFile()
{
    QFETCH(QString, begin);
    start();
    insertItems(mainDb(), 5);
    m_mgr->sourceModel()->reload();
    const QStringList before = dumpItems(mainDb());

    HeldLock lock;
    QVERIFY(lock.take(dbPath(), begin));

    QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
    QElapsedTimer elapsed;
    elapsed.start();
    m_mgr->repository()->clearCache();
    QCOMPARE(m_mgr->repository()->loadFullRow(5).id, 5);
    m_mgr->pagedMain()->reload();
    m_mgr->pagedPin()->reload();
    QCOMPARE(m_mgr->pagedMain()->getTotalCount(), 5);
    QCOMPARE(m_mgr->pagedPin()->getTotalCount(), 1);
    Q_EMIT m_mgr->pagedMain()->sigPinItemRequested(5);
    Q_EMIT m_mgr->pagedMain()->sigRmItemRequested(4);
    Q_EMIT m_mgr->pagedPin()->sigRmAllItemsRequested();
    // Far below one wait for the lock (5 s), even on a loaded machine.
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(toasts.count(), 3);
    for (const QList<QVariant>& toast : std::as_const(toasts))
        QCOMPARE(toast.at(1).toString(), SourceModel::busyText());
    QCOMPARE(dumpItems(mainDb()), before);
    QCOMPARE(m_mgr->sourceModel()->rowCount(), 5);

    QVERIFY(lock.release());

    Q_EMIT m_mgr->pagedMain()->sigPinItemRequested(5);
    Q_EMIT m_mgr->pagedMain()->sigRmItemRequested(4);
    QCOMPARE(countItems("id = 5 AND CAST(pin_num_ctime AS INTEGER) > 0"), 1);
    QCOMPARE(countItems("id = 4"), 0);
    QCOMPARE(m_mgr->pagedPin()->getTotalCount(), 2);
    QCOMPARE(toasts.count(), 3);
    // Readers pass another connection's write lock only with the write-ahead log.
    QCOMPARE(itemCell("PRAGMA journal_mode").toString(), QString("wal"));
}

// Right after start-up, before any pin, removal or copy has set a short wait of its own, another
// program holds the database: a tag (a write of its own) is refused after a moment, not after the
// start-up's long wait for the lock.
void TstClipboardManagerDb::answersAtOnceRightAfterStart()
{
    {
        ItemDbFixture seed;
        insertItems(seed.db, 5);
        QVERIFY(QFile::copy(seed.path(), dbPath()));
    }
    start();
    HeldLock lock;
    QVERIFY(lock.take(dbPath(), "BEGIN IMMEDIATE"));

    QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!m_mgr->pagedMain()->addTagById(5, "#D32F2F", "x"));
    // Far below one wait for the lock (5 s), even on a loaded machine.
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(toasts.count(), 1);
    QCOMPARE(toasts.first().at(1).toString(), SourceModel::busyText());

    QVERIFY(lock.release());
    QVERIFY(m_mgr->pagedMain()->addTagById(5, "#D32F2F", "x"));
    QCOMPARE(countItems("id = 5 AND tags LIKE '%\"x\"%'"), 1);
}

// A file without the item table is set aside with its write-ahead log: the log holds its newest
// rows, and left beside the new database it would be played into it.
void TstClipboardManagerDb::brokenFileGoesAsideWithItsSideFiles()
{
    // Another program has the file open; its last rows are only in the log.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
    other.setDatabaseName(dbPath());
    QVERIFY(other.open());
    QVERIFY(compat::useWriteAheadLog(other));
    QSqlQuery write(other);
    QVERIFY(write.exec("CREATE TABLE notes(text TEXT)"));
    QVERIFY(write.exec("INSERT INTO notes VALUES('kept')"));
    QVERIFY(QFileInfo(dbPath() + "-wal").size() > 0);

    const qint64 from = QDateTime::currentSecsSinceEpoch();
    start();
    const qint64 to = QDateTime::currentSecsSinceEpoch();
    QString aside;
    for (qint64 s = from; s <= to; ++s) {
        if (QFileInfo::exists(ClipboardManager::brokenFileName(dbPath(), s)))
            aside = ClipboardManager::brokenFileName(dbPath(), s);
    }
    QVERIFY(!aside.isEmpty());
    QVERIFY(QFileInfo::exists(aside + "-wal"));
    // The new database took nothing from the old log.
    QVERIFY(mainDb().isOpen());
    QCOMPARE(mainDb().tables(), QStringList({"info", "kx_table", "sqlite_sequence"}));
    QCOMPARE(countItems(), 0);

    write.finish();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other");
    // The file set aside, read with its log, holds every row.
    {
        QSqlDatabase kept = QSqlDatabase::addDatabase("QSQLITE", "aside");
        kept.setDatabaseName(aside);
        QVERIFY(kept.open());
        QSqlQuery read(kept);
        QVERIFY(read.exec("SELECT text FROM notes") && read.next());
        QCOMPARE(read.value(0).toString(), QString("kept"));
        read.finish();
        kept.close();
    }
    QSqlDatabase::removeDatabase("aside");
}

void TstClipboardManagerDb::unusableDatabaseStopsStartup_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder in place of the file") << "folder"
                                                   << "It is a folder, not a file.";
    QTest::newRow("read-only data folder") << "read-only"
                                           << "Its folder cannot be written to.";
}

// Nothing can be stored: no abort, but a reason in words for the user and no models.
void TstClipboardManagerDb::unusableDatabaseStopsStartup()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    if (how == "folder") {
        QVERIFY(QDir().mkpath(dbPath()));
    } else {
        if (::geteuid() == 0)
            QSKIP("root writes to read-only folders");
        QVERIFY(QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::ExeOwner));
    }
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Database is not open"));
    ClipboardManager* mgr = start();
    QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(mgr->startupError().contains(reason), qPrintable(mgr->startupError()));
    QVERIFY(mgr->startupError().contains(dbPath()));
    QCOMPARE(mgr->pagedMain(), nullptr);
    QVERIFY(!QSqlDatabase::contains(QSqlDatabase::defaultConnection));
}

void TstClipboardManagerDb::opensReadOnlyFile()
{
    // A history the user made read-only opens as it is: it is neither replaced nor changed.
    {
        ItemDbFixture seed;
        insertItems(seed.db, 400);
        QVERIFY(QFile::copy(seed.path(), dbPath()));
    }
    QVERIFY(QFile::setPermissions(dbPath(), QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray before = fileHash(dbPath());
    // root may write any file: the check runs in a child that is not root.
    const int code = m_env->runUnprivileged([] {
        ClipboardManager mgr;
        return mainDb().isOpen() && countItems() == 400 ? 0 : 3;
    });
    QCOMPARE(code, 0);
    QCOMPARE(fileHash(dbPath()), before);
    QCOMPARE(QDir(dataDir()).entryList({"nestrel.db.broken.*"}).size(), 0);
}

// A data folder that cannot be written (the write-ahead log's index cannot be made, so SQLite will
// not even read the file) is said to be what it is, not a lock of another program; the history
// shows what the file holds, and a copy is stored once the folder can be written again.
void TstClipboardManagerDb::readOnlyFolderShowsTheHistory()
{
    start();
    insertItems(mainDb(), 23);
    // A file from before the list indexes: only bringing it up to date makes them.
    const QString indexes = "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
                            "'idx_kx_%' ORDER BY name";
    const QVariantList made = itemColumn(indexes);
    QVERIFY(!made.isEmpty());
    for (const QVariant& name : made)
        QVERIFY(QSqlQuery(mainDb()).exec("DROP INDEX " + name.toString()));
    m_mgr.reset();
    QVERIFY(!QFileInfo::exists(dbPath() + "-shm"));
    QVERIFY(QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::ExeOwner));
    const int code = m_env->runUnprivileged([&] {
        ClipboardManager mgr;
        QSignalSpy tray(QmlHelper::Instance(), &QmlHelper::sigShowTrayText);
        mgr.setPaused(false);
        mgr.setPaused(true);
        if (tray.count() != 1)
            return 3;
        const QString notice = tray.first().first().toString();
        if (!notice.contains("cannot write to the folder") || notice.contains("another program"))
            return 4;
        if (mgr.pagedMain()->getTotalCount() != 23 || mgr.pagedPin()->getTotalCount() != 7
            || mgr.sourceModel()->rowCount() != 23)
            return 5;
        if (mgr.pagedMain()->getPlain(0) != "item 23")
            return 6;
        QGuiApplication::clipboard()->setText("copied meanwhile");
        Clipboard::Instance()->checkClipboard();
        if (mgr.pendingCaptureCount() != 1)
            return 7;
        if (!QFile::setPermissions(dataDir(),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return 8;
        if (!waitUntil([&] { return mgr.pendingCaptureCount() == 0; }, 15000))
            return 9;
        if (countItems() != 24
            || !waitUntil([&] { return mgr.pagedMain()->getPlain(0) == "copied meanwhile"; }))
            return 10;
        // Brought up to date once writable.
        return itemColumn(indexes) == made ? 0 : 11;
    });
    QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(code, 0);
}

void TstClipboardManagerDb::opensOtherLayouts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columnsAfter");
    const QStringList current {
        "id",      "ctime",  "md5",      "pin_num",  "display_type", "plain_text",    "dt_text",
        "dt_html", "dt_url", "dt_color", "dt_image", "selection",    "pin_num_ctime", "tags"};
    QTest::newRow("legacy dt_unknown") << QString(kLegacyTable) << current;
    QTest::newRow("extra columns") << QString(kExtraColumnsTable)
                                   << (QStringList(current) << "extra1"
                                                            << "extra2");
}

void TstClipboardManagerDb::opensOtherLayouts()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columnsAfter);
    makeSqliteFile(dbPath(),
                   {table,
                    "INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text) "
                    "VALUES (3, '1700000000003', 'a', -1, 5, 'three'), "
                    "(8, '1700000000008', 'b', -1, 5, 'eight')"});
    start();
    QCOMPARE(QDir(dataDir()).entryList({"nestrel.db.broken.*"}).size(), 0);
    QStringList columns;
    const QSqlRecord record = mainDb().record("kx_table");
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    QCOMPARE(columns, columnsAfter);
    QCOMPARE(itemColumn("SELECT id FROM kx_table ORDER BY id"), QVariantList({3, 8}));
    QCOMPARE(m_mgr->pagedMain()->getTotalCount(), 2);
    QCOMPARE(m_mgr->pagedMain()->getPlain(0), QString("eight"));
}

void TstClipboardManagerDb::prunesToListLimits_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("pinLimit");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("expectedPins");
    QTest::newRow("default") << QString() << QString() << 250 << 99;
    QTest::newRow("raised") << "280" << QString() << 280 << 99;
    QTest::newRow("lowered") << "10" << QString() << 10 << 99;
    // A typo must not empty the history: it counts as the default.
    QTest::newRow("not a number") << "25O" << QString() << 250 << 99;
    QTest::newRow("text") << "many" << QString() << 250 << 99;
    QTest::newRow("explicit zero") << "0" << QString() << 0 << 99;
    // Meant as "unlimited": counts as the default instead of emptying the list.
    QTest::newRow("negative") << "-1" << QString() << 250 << 99;
    QTest::newRow("negative pins") << QString() << "-1" << 250 << 99;
    QTest::newRow("pins lowered") << QString() << "7" << 250 << 7;
}

void TstClipboardManagerDb::prunesToListLimits()
{
    QFETCH(QString, limit);
    QFETCH(QString, pinLimit);
    QFETCH(int, expected);
    QFETCH(int, expectedPins);
    {
        ItemDbFixture seed;
        insertItems(seed.db, 300);
        QVERIFY(QFile::copy(seed.path(), dbPath()));
    }
    if (!limit.isNull())
        writeUserIni("list_item_max_count", limit);
    if (!pinLimit.isNull())
        writeUserIni("list_item_max_count_pin", pinLimit);
    if (limit.startsWith('-') || pinLimit.startsWith('-'))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("negative, default used"));

    start();
    QCOMPARE(countItems("CAST(ctime AS INTEGER) > 0"), expected);
    // The pins (every third item, 100 of them) are trimmed on their own limit.
    QCOMPARE(countItems("CAST(pin_num_ctime AS INTEGER) > 0"), expectedPins);
    // The history model's own trim at start-up agrees.
    QTest::qWait(0);
    QCOMPARE(countItems("CAST(ctime AS INTEGER) > 0"), expected);
    QCOMPARE(m_mgr->pagedMain()->getTotalCount(), expected);
}

void TstClipboardManagerDb::exportImportRoundTrip()
{
    start();
    insertItems(mainDb(), 120);
    const QStringList exported = dumpItems(mainDb());
    const QString file = m_env->root() + "/backup.dat";
    QVERIFY(exportAndWait(file));
    const QByteArray fileBefore = fileHash(file);

    // Change the live data: remove some, add others, so the import has something to undo.
    QSqlQuery(mainDb()).exec("DELETE FROM kx_table WHERE id < 50");
    insertItems(mainDb(), 10, 500);
    QVERIFY(dumpItems(mainDb()) != exported);

    QCOMPARE(importAndWait(file), QString());
    QCOMPARE(dumpItems(mainDb()), exported);
    // The models show the imported items.
    QCOMPARE(m_mgr->pagedMain()->getTotalCount(), countItems("CAST(ctime AS INTEGER) > 0"));
    QCOMPARE(fileHash(file), fileBefore);
    QCOMPARE(QSqlDatabase::contains("Import"), false);
    // No private copy stays behind.
    QCOMPARE(QDir(tempDir()).entryList({"import-*"}).size(), 0);
}

void TstClipboardManagerDb::exportReplacesExistingFile()
{
    start();
    insertItems(mainDb(), 3);
    const QString file = m_env->root() + "/backup.dat";
    QVERIFY(writeFile(file, "an older export"));
    QVERIFY(exportAndWait(file));
    {
        QSqlDatabase exported = QSqlDatabase::addDatabase("QSQLITE", "exported");
        exported.setDatabaseName(file);
        QVERIFY(exported.open());
        QCOMPARE(dumpItems(exported), dumpItems(mainDb()));
        exported.close();
    }
    QSqlDatabase::removeDatabase("exported");
    // Only the target remains: the temporary file was renamed over it.
    QCOMPARE(QDir(m_env->root()).entryList({"backup.dat*"}), QStringList {"backup.dat"});
}

void TstClipboardManagerDb::exportFailureIsReported()
{
    start();
    const QString file = m_env->root() + "/missing-folder/backup.dat";
    QSignalSpy toast(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("export failed"));
    QVERIFY(!exportAndWait(file));
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(toast.count(), 1);
    QVERIFY(!toast.first().at(1).toString().isEmpty());
}

void TstClipboardManagerDb::exportRefusesTheDatabaseItself_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the file") << "file";
    QTest::newRow("a symbolic link") << "symlink";
    QTest::newRow("a hard link") << "hardlink";
}

void TstClipboardManagerDb::exportRefusesTheDatabaseItself()
{
    QFETCH(QString, how);
    start();
    insertItems(mainDb(), 5);
    QString target = dbPath();
    if (how == "symlink") {
        target = m_env->root() + "/link.dat";
        QVERIFY(QFile::link(dbPath(), target));
    } else if (how == "hardlink") {
        target = m_env->root() + "/hard.dat";
        QCOMPARE(
            ::link(QFile::encodeName(dbPath()).constData(), QFile::encodeName(target).constData()),
            0);
    }
    const QStringList before = dumpItems(mainDb());

    QSignalSpy toast(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("export target is the database itself"));
    QVERIFY(!exportAndWait(target));
    QCOMPARE(toast.count(), 1);
    QVERIFY(toast.first().at(1).toString().contains("own database file"));
    QCOMPARE(dumpItems(mainDb()), before);
    // The live database still takes writes.
    QSqlQuery write(mainDb());
    QVERIFY2(write.exec("UPDATE kx_table SET plain_text = 'changed' WHERE id = 1"),
             qPrintable(write.lastError().text()));
    QCOMPARE(countItems("plain_text = 'changed'"), 1);
}

// The newest rows sit in the write-ahead log until a checkpoint: the data file holds them all the
// same, in one file without side files.
void TstClipboardManagerDb::exportHoldsWhatTheLogHolds()
{
    start();
    insertItems(mainDb(), 30);
    QVERIFY(QFileInfo(dbPath() + "-wal").size() > 0);
    const QStringList live = dumpItems(mainDb());
    const QString file = m_env->root() + "/backup.dat";
    QVERIFY(exportAndWait(file));
    QVERIFY(!QFileInfo::exists(file + "-wal"));

    // Read elsewhere, alone.
    const QString moved = m_env->root() + "/moved.dat";
    QVERIFY(QFile::copy(file, moved));
    {
        QSqlDatabase exported = QSqlDatabase::addDatabase("QSQLITE", "exported");
        exported.setDatabaseName(moved);
        QVERIFY(exported.open());
        QCOMPARE(dumpItems(exported), live);
        QSqlQuery mode(exported);
        QVERIFY(mode.exec("PRAGMA journal_mode") && mode.next());
        QCOMPARE(mode.value(0).toString(), QString("delete"));
        mode.finish();
        exported.close();
    }
    QSqlDatabase::removeDatabase("exported");
    QCOMPARE(QDir(m_env->root()).entryList({"backup.dat*"}), QStringList {"backup.dat"});
}

void TstClipboardManagerDb::importRejectsBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("answer");
    const QString invalid = "It's not a valid data file.";
    QTest::newRow("text file") << QByteArray("name,value\nfoo,1\n") << QStringList() << invalid;
    QTest::newRow("random bytes") << randomBytes(8192) << QStringList() << invalid;
    QTest::newRow("empty file") << QByteArray() << QStringList() << invalid;
    QTest::newRow("no kx_table") << QByteArray() << QStringList {"CREATE TABLE t (a)"} << invalid;
    QTest::newRow("kx_table is a view") << QByteArray()
                                        << QStringList {"CREATE TABLE t (id)",
                                                        "CREATE VIEW kx_table AS "
                                                        "SELECT * FROM t"}
                                        << invalid;
    // A table of that name is no history when rows could not be listed or shown from it.
    QTest::newRow("kx_table with other columns")
        << QByteArray()
        << QStringList {"CREATE TABLE kx_table (id INTEGER PRIMARY KEY, foo TEXT)",
                        "INSERT INTO kx_table VALUES (1, 'a'), (2, 'b')"}
        << invalid;
    QTest::newRow("kx_table without its images")
        << QByteArray()
        << QStringList {"CREATE TABLE kx_table (id INTEGER PRIMARY KEY AUTOINCREMENT, ctime TEXT, "
                        "md5 TEXT, pin_num INT, display_type INT, plain_text TEXT, dt_text TEXT, "
                        "dt_html TEXT, dt_url TEXT, dt_color TEXT, pin_num_ctime INT, tags TEXT)",
                        "INSERT INTO kx_table (ctime, md5, display_type, plain_text) VALUES "
                        "('1700000000001', 'k', 1, 'Image')"}
        << invalid;
}

void TstClipboardManagerDb::importRejectsBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, statements);
    QFETCH(QString, answer);
    start();
    insertItems(mainDb(), 20);
    const QStringList live = dumpItems(mainDb());

    const QString file = m_env->root() + "/chosen.dat";
    if (statements.isEmpty())
        QVERIFY(writeFile(file, content));
    else
        makeSqliteFile(file, statements);
    const QByteArray before = fileHash(file);

    QCOMPARE(importAndWait(file), answer);
    QCOMPARE(dumpItems(mainDb()), live);
    QCOMPARE(fileHash(file), before);
}

void TstClipboardManagerDb::importAcceptsOtherLayouts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::newRow("legacy dt_unknown") << QString(kLegacyTable) << 30;
    QTest::newRow("extra columns") << QString(kExtraColumnsTable) << 30;
    QTest::newRow("10000 rows") << QString() << 10000;
}

void TstClipboardManagerDb::importAcceptsOtherLayouts()
{
    QFETCH(QString, table);
    QFETCH(int, rows);
    // Every imported row stays in the history.
    writeUserIni("list_item_max_count", "20000");
    start();
    insertItems(mainDb(), 5, 90000);

    const QString file = m_env->root() + "/chosen.dat";
    if (table.isEmpty()) {
        QVERIFY(QFile::copy(":/db/nestrel.db", file));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    } else {
        makeSqliteFile(file, {table});
    }
    QStringList columns;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "chosen");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(
            "INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text, dt_text) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + QString::number(rows)
            + ") SELECT i * 7, 1700000000000 + i, printf('%032x', i), -1, 5, 'row ' || i, "
              "'text ' || i FROM n"));
        const QSqlRecord record = db.record("kx_table");
        for (int i = 0; i < record.count(); ++i)
            columns << record.fieldName(i);
        db.close();
    }
    QSqlDatabase::removeDatabase("chosen");
    const QByteArray before = fileHash(file);

    QCOMPARE(importAndWait(file), QString());
    QCOMPARE(countItems(), rows);
    QCOMPARE(countItems("id = 7 AND plain_text = 'row 1' AND dt_text = 'text 1'"), 1);
    QCOMPARE(countItems(QString("id = %1").arg(rows * 7)), 1);
    QCOMPARE(countItems("id >= 90000"), 0);
    // The user's file itself is not migrated: the private copy is.
    QCOMPARE(fileHash(file), before);
}

// A data file made from the template with rows inserted by one statement.
QString TstClipboardManagerDb::makeDataFile(const QString& insertSql)
{
    const QString file = m_env->root() + "/chosen.dat";
    QFile::remove(file);
    if (!QFile::copy(":/db/nestrel.db", file))
        return {};
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "chosen");
        db.setDatabaseName(file);
        ok = db.open() && QSqlQuery(db).exec(insertSql);
        db.close();
    }
    QSqlDatabase::removeDatabase("chosen");
    return ok ? file : QString();
}

// The surplus over both limits is gone when the import returns (one SQL step, not a row at a
// time through the model afterwards); the newest of each list stay.
void TstClipboardManagerDb::importTrimsListsAtOnce()
{
    writeUserIni("list_item_max_count", "250");
    writeUserIni("list_item_max_count_pin", "10");
    start();
    const QString file = makeDataFile(
        "INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text, pin_num_ctime) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "SELECT i, 1700000000000 + i, printf('%032x', i), CASE WHEN i % 100 = 0 THEN 0 ELSE -1 "
        "END, 5, 'row ' || i, CASE WHEN i % 100 = 0 THEN 1700000000000 + i END FROM n");
    QVERIFY(!file.isEmpty());

    QCOMPARE(importAndWait(file), QString());
    QCOMPARE(countItems("CAST(ctime AS INTEGER) > 0"), 250);
    QCOMPARE(countItems("CAST(ctime AS INTEGER) > 0 AND id > 1750"), 250);
    QCOMPARE(countItems("CAST(pin_num_ctime AS INTEGER) > 0"), 10);
    QCOMPARE(countItems("CAST(pin_num_ctime AS INTEGER) > 0 AND id > 1000"), 10);
    // Pinned rows beyond the history limit stay as pins; nothing else is left.
    QCOMPARE(countItems(), 250 + 7);
    QCOMPARE(m_mgr->pagedMain()->getTotalCount(), 250);
    QCOMPARE(m_mgr->pagedMain()->getPlain(0), QString("row 2000"));
    // The models have nothing left to trim.
    QTest::qWait(0);
    QCOMPARE(countItems(), 250 + 7);
}

// Imported values obey the limits of captured ones: the summary length and the text cut, for
// raw and compressed blobs alike. Values within the limits are kept byte for byte.
void TstClipboardManagerDb::importLimitsValueSizes()
{
    start();
    const QString longText = QString("0123456789").repeated(100000); // 1,000,000 characters
    const QByteArray html = compressBlob(("<p>" + longText + "</p>").toUtf8());
    const QString file = makeDataFile(
        QString("INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text, dt_text, "
                "dt_html) VALUES (1, '1700000000001', 'a', -1, 5, '%1', CAST('%1' AS BLOB), "
                "X'%2'), (2, '1700000000002', 'b', -1, 5, 'short', CAST('short' AS BLOB), "
                "X'%3')")
            .arg(longText, QString::fromLatin1(html.toHex()),
                 QString::fromLatin1(compressBlob("<b>short</b>").toHex())));
    QVERIFY(!file.isEmpty());

    QCOMPARE(importAndWait(file), QString());
    QCOMPARE(itemColumn("SELECT length(plain_text) FROM kx_table ORDER BY id"),
             QVariantList({256, 5}));
    QSqlQuery query(mainDb());
    QVERIFY(query.exec("SELECT dt_text, dt_html FROM kx_table ORDER BY id"));
    QVERIFY(query.next());
    const QByteArray text = query.value(0).toByteArray();
    QVERIFY(isCompressedBlob(text));
    QCOMPARE(QString::fromUtf8(decompressBlob(text)), longText.left(10000));
    QCOMPARE(QString::fromUtf8(decompressBlob(query.value(1).toByteArray())),
             ("<p>" + longText).left(10000));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toByteArray(), QByteArray("short"));
    QCOMPARE(query.value(1).toByteArray(), compressBlob("<b>short</b>"));
}

// The working copy is made beside the database, not in the temp folder (often a small RAM disk,
// here one that cannot be used at all), and removed afterwards.
void TstClipboardManagerDb::importCopiesBesideTheDatabase()
{
    start();
    const QString file
        = makeDataFile("INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text) "
                       "VALUES (4, '1700000000004', 'd', -1, 5, 'four')");
    QVERIFY(!file.isEmpty());
    QDir(tempDir()).removeRecursively();
    QVERIFY(writeFile(QDir::cleanPath(tempDir()), "not a folder"));

    QCOMPARE(importAndWait(file), QString());
    QCOMPARE(itemColumn("SELECT plain_text FROM kx_table"), QVariantList({"four"}));
    QCOMPARE(QDir(dataDir()).entryList({"import-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

// A file chosen while another program has it open in write-ahead-log mode: its newest rows are
// only in its log, which the import takes along.
void TstClipboardManagerDb::importTakesTheFilesSideFiles()
{
    start();
    insertItems(mainDb(), 3);
    const QString file = m_env->root() + "/live.dat";
    QVERIFY(QFile::copy(":/db/nestrel.db", file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(file);
        QVERIFY(other.open());
        QVERIFY(compat::useWriteAheadLog(other));
        insertItems(other, 7, 100);
        QVERIFY(QFileInfo(file + "-wal").size() > 0);
        const QStringList expected = dumpItems(other);

        QCOMPARE(importAndWait(file), QString());
        QCOMPARE(dumpItems(mainDb()), expected);
        QCOMPARE(countItems(), 7);
        other.close();
    }
    QSqlDatabase::removeDatabase("other");
}

// A file larger than the free space is refused before anything is copied.
void TstClipboardManagerDb::importChecksFreeSpace()
{
    start();
    insertItems(mainDb(), 3);
    const QStringList live = dumpItems(mainDb());
    const QString file = m_env->root() + "/huge.dat";
    QFile huge(file);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // Sparse: takes no space itself.
    if (!huge.resize(QStorageInfo(dataDir()).bytesAvailable() + (qint64(1) << 20)))
        QSKIP("the file system holds no file that large");
    huge.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no space for import"));
    const QString answer = importAndWait(file);
    QVERIFY2(answer.startsWith("There is not enough free disk space"), qPrintable(answer));
    QCOMPARE(dumpItems(mainDb()), live);
    QCOMPARE(QDir(dataDir()).entryList({"import-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
}

// What goes wrong is said in words, never in SQLite's own text.
void TstClipboardManagerDb::importErrorsAreWords()
{
    start();
    insertItems(mainDb(), 3);
    const QString file
        = makeDataFile("INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text) "
                       "VALUES (1, '1700000000001', 'a', -1, 5, 'one')");
    QVERIFY(!file.isEmpty());

    // The database cannot take the rows: another connection holds it locked.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "locker");
    other.setDatabaseName(dbPath());
    QVERIFY(other.open());
    QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
    QSqlQuery(mainDb()).exec("PRAGMA busy_timeout = 100");
    const QString locked = importAndWait(file);
    QSqlQuery(other).exec("ROLLBACK");
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("locker");
    QVERIFY2(locked.startsWith("The history could not be replaced"), qPrintable(locked));
    QCOMPARE(countItems(), 3);

    // A missing file.
    const QString missing = m_env->root() + "/nowhere.dat";
    const QString unread = importAndWait(missing);
    QVERIFY2(unread.startsWith("The file cannot be read"), qPrintable(unread));
    for (const QString& answer : {locked, unread}) {
        for (const char* raw : {"database is locked", "Unable to", "SQL", "sqlite"})
            QVERIFY2(!answer.contains(QLatin1String(raw), Qt::CaseInsensitive), qPrintable(answer));
    }
}

// Rows of incompressible images, so that their export or import takes a while.
const char kBulkRowsSql[]
    = "INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text, dt_image) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
      "SELECT i, 1700000000000 + i, printf('%032x', i), -1, 3, 'image ' || i, randomblob(%2) "
      "FROM n";

// Text rows "row 1" to "row %1" (ids alike); every %2th one also pinned.
const char kTextRowsSql[]
    = "INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text, pin_num_ctime) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
      "SELECT i, 1700000000000 + i, printf('%032x', i), CASE WHEN i % %2 = 0 THEN 0 ELSE -1 END, "
      "5, 'row ' || i, CASE WHEN i % %2 = 0 THEN 1700000000000 + i END FROM n";

void TstClipboardManagerDb::transferRunsOffTheCallingThread_data()
{
    QTest::addColumn<bool>("isImport");
    QTest::newRow("export") << false;
    QTest::newRow("import") << true;
}

// The call only starts the work: the event loop turns while it runs on a connection of its own,
// and the end is told by a signal. An import leaves the write-ahead log at its usual size.
void TstClipboardManagerDb::transferRunsOffTheCallingThread()
{
    QFETCH(bool, isImport);
    start();
    const int rows = 48;
    const int bytes = 256 * 1024;
    if (isImport)
        insertItems(mainDb(), 5, 90000);
    else
        QVERIFY(QSqlQuery(mainDb()).exec(QString(kBulkRowsSql).arg(rows).arg(bytes)));
    const QStringList live = dumpItems(mainDb());
    const QString file = isImport ? makeDataFile(QString(kBulkRowsSql).arg(rows).arg(bytes))
                                  : m_env->root() + "/backup.dat";
    QVERIFY(!file.isEmpty());

    const auto tick = std::make_shared<TickCounter>();
    // The import waits on its first row until the loop has turned (bounded: a call that blocks
    // the loop must fail, not hang).
    const auto ticksSeen = std::make_shared<std::atomic<int>>(-1);
    m_mgr->setImportRowHook([tick, ticksSeen](int written, const std::atomic<bool>& cancelled) {
        if (written == 1) {
            QDeadlineTimer deadline(10000);
            while (tick->ticks() < 2 && !cancelled && !deadline.hasExpired())
                QThread::msleep(1);
            *ticksSeen = tick->ticks();
        }
    });
    QSignalSpy done(m_mgr.get(), &ClipboardManager::sigTransferDone);
    QVERIFY(isImport ? m_mgr->importDB(file) : m_mgr->exportDB(file));
    QCOMPARE(m_mgr->transfer(), QString(isImport ? "import" : "export"));
    QVERIFY(done.isEmpty());
    QCOMPARE(dumpItems(mainDb()), live);
    QVERIFY(waitUntil([&] { return !done.isEmpty(); }, 60000));
    QVERIFY2(tick->ticks() > 0, "the event loop stood still during the work");
    QCOMPARE(done.first().at(0).toBool(), isImport);
    QCOMPARE(done.first().at(1).toString(), file);
    QCOMPARE(done.first().at(2).toString(), QString());
    QCOMPARE(m_mgr->transfer(), QString());
    if (!isImport) {
        QSqlDatabase exported = QSqlDatabase::addDatabase("QSQLITE", "exported");
        exported.setDatabaseName(file);
        QVERIFY(exported.open());
        QCOMPARE(dumpItems(exported), live);
        exported.close();
        exported = QSqlDatabase();
        QSqlDatabase::removeDatabase("exported");
        return;
    }
    QVERIFY2(*ticksSeen >= 2, "the event loop stood still during the import");
    QCOMPARE(countItems(), rows);
    QCOMPARE(countItems("length(dt_image) = " + QString::number(bytes)), rows);
    QCOMPARE(m_mgr->pagedMain()->getTotalCount(), rows);
    QCOMPARE(m_mgr->pagedMain()->getPlain(0), QString("image %1").arg(rows));
    // The rows are in the database file, not only in its log.
    QVERIFY(QFileInfo(dbPath()).size() > qint64(rows) * bytes);
    QVERIFY2(QFileInfo(dbPath() + "-wal").size() < 1024 * 1024,
             qPrintable(QString::number(QFileInfo(dbPath() + "-wal").size())));
}

// A copy made while an import runs is kept and stored on top of the history the import brings,
// as soon as it lands; the lists show the imported rows. A second export or import is refused
// meanwhile.
void TstClipboardManagerDb::copyDuringImportGoesIntoTheNewHistory()
{
    start();
    insertItems(mainDb(), 20, 90000);
    const QString file = makeDataFile(QString(kTextRowsSql).arg(200).arg(50));
    QVERIFY(!file.isEmpty());
    const auto gate = std::make_shared<WorkerGate>();
    m_mgr->setImportRowHook(gateAt(gate, 1));
    QSignalSpy done(m_mgr.get(), &ClipboardManager::sigTransferDone);
    QSignalSpy toast(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
    QVERIFY(m_mgr->importDB(file));
    QVERIFY(waitUntil([&] { return gate->reached(); }));

    QGuiApplication::clipboard()->setText("copied during the import");
    Clipboard::Instance()->checkClipboard();
    QVERIFY(waitUntil([&] { return m_mgr->pendingCaptureCount() == 1; }));
    QCOMPARE(countItems("plain_text = 'copied during the import'"), 0);
    const QString other = m_env->root() + "/other.dat";
    QVERIFY(!m_mgr->exportDB(other));
    QVERIFY(!m_mgr->importDB(file));
    QCOMPARE(toast.count(), 2);
    QVERIFY(toast.at(0).at(1).toString().contains("under way"));
    QVERIFY(!QFileInfo::exists(other));

    gate->open();
    QVERIFY(waitUntil([&] { return !done.isEmpty(); }, 60000));
    QCOMPARE(done.first().at(2).toString(), QString());
    // Stored at once, in the new history.
    QCOMPARE(m_mgr->pendingCaptureCount(), 0);
    QCOMPARE(countItems("plain_text = 'copied during the import'"), 1);
    QCOMPARE(countItems("plain_text LIKE 'item %'"), 0);
    QCOMPARE(countItems(), 201);
    QCOMPARE(m_mgr->sourceModel()->rowCount(), 201);
    QVERIFY(waitUntil(
        [&] { return m_mgr->pagedMain()->getPlain(0) == QString("copied during the import"); }));
    QCOMPARE(m_mgr->pagedMain()->getTotalCount(), 201);
    QCOMPARE(m_mgr->pagedMain()->getPlain(1), QString("row 200"));
    QCOMPARE(m_mgr->pagedPin()->getTotalCount(), 4);
    QCOMPARE(m_mgr->pagedPin()->getPlain(0), QString("row 200"));
}

// Quitting stops an import midway: the history is the one before it, with the copy made
// meanwhile; nothing of the import is left behind.
void TstClipboardManagerDb::quitDuringImportKeepsTheHistory()
{
    start();
    insertItems(mainDb(), 20, 90000);
    const QString file = makeDataFile(QString(kTextRowsSql).arg(300).arg(1000));
    QVERIFY(!file.isEmpty());
    // Held until the quit asks it to stop.
    const auto gate = std::make_shared<WorkerGate>();
    m_mgr->setImportRowHook(gateAt(gate, 100));
    QVERIFY(m_mgr->importDB(file));
    QVERIFY(waitUntil([&] { return gate->reached(); }));
    QGuiApplication::clipboard()->setText("copied before the quit");
    Clipboard::Instance()->checkClipboard();
    QVERIFY(waitUntil([&] { return m_mgr->pendingCaptureCount() == 1; }));

    m_mgr.reset();
    QCOMPARE(QSqlDatabase::contains("Import"), false);
    QCOMPARE(QDir(dataDir()).entryList({"import-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    start();
    QCOMPARE(countItems("plain_text LIKE 'item %'"), 20);
    QCOMPARE(countItems("plain_text LIKE 'row %'"), 0);
    QCOMPARE(countItems("plain_text = 'copied before the quit'"), 1);
    QCOMPARE(countItems(), 21);
}

// The file chosen for import is on a mount that does not answer: the quit leaves the stuck
// worker behind, and the history stays as it was.
void TstClipboardManagerDb::quitDuringImportOfAFileOnAHungMount()
{
    HungMount share;
    if (!share.failure().isEmpty())
        QSKIP(qPrintable(share.failure()));
    start();
    insertItems(mainDb(), 20, 90000);
    QVERIFY(m_mgr->importDB(share.path("file-data.db")));
    QVERIFY(waitUntil([&] { return share.lookUps() > 0; }));

    QVERIFY2(share.returnsWhileHung([&] { m_mgr.reset(); }, 8000), "the quit waited for the mount");
    QCOMPARE(QSqlDatabase::contains("Import"), false);
    // Once the mount answers, the worker left behind ends without touching the history.
    share.release();
    QVERIFY(waitUntil([&] {
        return QDir(dataDir()).entryList({"import-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
    }));
    start();
    QCOMPARE(countItems(), 20);
}

void TstClipboardManagerDb::pauseSwitchesMonitor()
{
    start();
    QSignalSpy paused(QmlHelper::Instance(), &QmlHelper::sigPauseChanged);
    m_mgr->setPaused(false);
    QVERIFY(!m_mgr->isPaused());
    m_mgr->setPaused(true);
    m_mgr->setPaused(true);
    QVERIFY(m_mgr->isPaused());
    QCOMPARE(paused.count(), 2);
    QCOMPARE(paused.at(0).first().toBool(), false);
    QCOMPARE(paused.at(1).first().toBool(), true);
}

QTEST_MAIN(TstClipboardManagerDb)
#include "tst_clipboardmanager_db.moc"
