#include "itemdbfixture.h"

#include "model/compat4db.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

ItemDbFixture::ItemDbFixture(const QStringList& statements)
{
    static int serial = 0;
    m_name = QStringLiteral("itemdb_%1").arg(++serial);
    if (statements.isEmpty()) {
        QFile::copy(":/db/nestrel.db", path());
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }
    db = QSqlDatabase::addDatabase("QSQLITE", m_name);
    db.setDatabaseName(path());
    if (!db.open())
        qFatal("cannot open the test database %s", qPrintable(path()));
    exec("PRAGMA synchronous = OFF"); // test data need not survive a power cut
    for (const QString& sql : statements)
        exec(sql);
    if (statements.isEmpty() && !compat::bootstrapIndexes(db))
        qFatal("cannot create the indexes");
}

ItemDbFixture::~ItemDbFixture()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QString ItemDbFixture::path() const
{
    return m_dir.filePath("nestrel.db");
}

void ItemDbFixture::exec(const QString& sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
}

QVariantList ItemDbFixture::column(const QString& sql)
{
    QVariantList values;
    QSqlQuery query(db);
    if (!query.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    while (query.next())
        values << query.value(0);
    return values;
}

QStringList ItemDbFixture::columnNames()
{
    return toStrings(column("SELECT name FROM pragma_table_info('kx_table')"));
}

QString ItemDbFixture::indexSql(const QString& name)
{
    QSqlQuery query(db);
    query.prepare("SELECT sql FROM sqlite_master WHERE type='index' AND name=:name");
    query.bindValue(":name", name);
    if (!query.exec() || !query.next())
        return QString();
    return query.value(0).toString();
}

int ItemDbFixture::insert(const Item& item)
{
    QSqlQuery query(db);
    query.prepare("INSERT INTO kx_table(id, ctime, md5, pin_num, display_type, plain_text, "
                  "pin_num_ctime, tags, selection) VALUES(:id, :ctime, :md5, :pin_num, 5, "
                  ":plain, :pin, :tags, '')");
    query.bindValue(":id", item.id > 0 ? QVariant(item.id) : QVariant());
    query.bindValue(":ctime", item.ctime);
    query.bindValue(":md5", QStringLiteral("md5-of-%1").arg(item.plain));
    query.bindValue(":pin_num", item.pinTime.isNull() ? -1 : 0);
    query.bindValue(":plain", item.plain);
    query.bindValue(":pin", item.pinTime);
    query.bindValue(":tags", item.tags);
    if (!query.exec())
        qFatal("insert: %s", qPrintable(query.lastError().text()));
    return query.lastInsertId().toInt();
}

QStringList toStrings(const QVariantList& values)
{
    QStringList out;
    for (const QVariant& v : values)
        out << v.toString();
    return out;
}
