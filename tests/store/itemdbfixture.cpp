/*
 * Gives each test its own SQLite database file in a temporary folder, opened on a uniquely named
 * connection that the destructor closes and removes. The constructor either runs the given
 * statements on a fresh file or copies the template resource and then builds its indexes. The
 * exec, column and insert helpers stop the program on any failed query, so a test never goes on
 * with half-built data. storedPhoto builds WEBP bytes that setStoredImage can put in an item's
 * dt_image column.
 */
#include "itemdbfixture.h"

#include "model/compat4db.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <vector>

#include <webp/encode.h>

ItemDbFixture::ItemDbFixture(const QStringList& statements)
{
    // Counting fixtures gives connection names itemdb_1, itemdb_2 and so on, so two fixtures alive
    // at once never share a connection.
    static int serial = 0;
    m_name = QStringLiteral("itemdb_%1").arg(++serial);
    if (statements.isEmpty()) {
        QFile::copy(":/db/nestrel.db", path());
        // The file copied from the resource is made writable by its owner so that tests can change
        // it.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }
    db = QSqlDatabase::addDatabase("QSQLITE", m_name);
    db.setDatabaseName(path());
    if (!db.open())
        qFatal("cannot open the test database %s", qPrintable(path()));
    exec("PRAGMA synchronous = OFF"); // test data need not survive a power cut
    for (const QString& sql : statements)
        exec(sql);
    // Indexes are built only for the template, after any statements have run.
    if (statements.isEmpty() && !compat::bootstrapIndexes(db))
        qFatal("cannot create the indexes");
}

ItemDbFixture::~ItemDbFixture()
{
    db.close();
    // The handle must be dropped before removeDatabase, which otherwise warns that the connection
    // is still in use.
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
    // An unknown index name gives an empty string rather than stopping the test.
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
    // An id of 0 or less binds NULL, so SQLite assigns one, which lastInsertId returns.
    query.bindValue(":id", item.id > 0 ? QVariant(item.id) : QVariant());
    query.bindValue(":ctime", item.ctime);
    // The md5 is derived from the text alone, so two items with the same text get equal keys.
    query.bindValue(":md5", QStringLiteral("md5-of-%1").arg(item.plain));
    // A null pin time gives -1, otherwise 0.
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

void ItemDbFixture::setStoredImage(int id, const QByteArray& bytes)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE kx_table SET dt_image = :img WHERE id = :id"));
    query.bindValue(QStringLiteral(":img"), bytes);
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec())
        qFatal("%s", qPrintable(query.lastError().text()));
}

QByteArray storedPhoto(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = bgra.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, p += 4) {
            // Grain runs from 0 to 15; for example, x=1 and y=1 give 7 XOR 13 = 10.
            const int grain = ((x * 7) ^ (y * 13)) & 15;
            p[0] = uint8_t((x * 255 / w + grain) & 255);
            p[1] = uint8_t((y * 255 / h + grain) & 255);
            p[2] = uint8_t(((x + y) * 127 / (w + h) + grain) & 255);
            p[3] = 255;
        }
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, 50) || !WebPPictureInit(&picture))
        return {};
    // Method 0 is the encoder's fastest.
    config.method = 0;
    config.thread_level = 1;
    picture.width = w;
    picture.height = h;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    QByteArray bytes;
    // If either import or encoding fails, bytes stays empty.
    if (WebPPictureImportBGRA(&picture, bgra.data(), w * 4) && WebPEncode(&config, &picture))
        bytes = QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    // The picture and writer are freed whether or not encoding succeeded.
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return bytes;
}
