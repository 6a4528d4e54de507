#pragma once

#include <QByteArray>
#include <QSize>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A clipboard database in a temporary folder on its own connection, removed with the object.
// Made from the given statements, or, without any, from the template resource with the indexes
// created as at start-up.
class ItemDbFixture
{
public:
    explicit ItemDbFixture(const QStringList& statements = {});
    ~ItemDbFixture();
    ItemDbFixture(const ItemDbFixture&) = delete;
    ItemDbFixture& operator=(const ItemDbFixture&) = delete;

    // Runs sql; a failure stops the test program.
    void exec(const QString& sql);
    // First column of every result row of sql.
    QVariantList column(const QString& sql);
    QStringList columnNames();
    QString indexSql(const QString& name);

    // Inserts an item; a null time leaves the item off that list. Returns its id.
    struct Item
    {
        QVariant ctime;
        QVariant pinTime;
        QString plain = {};
        QString tags = {};
        int id = 0; // 0: assigned by the database
    };
    int insert(const Item& item);

    // Stores bytes as the item's image (column dt_image).
    void setStoredImage(int id, const QByteArray& bytes);

    QString path() const;
    QSqlDatabase db;

private:
    QTemporaryDir m_dir;
    QString m_name;
};

QStringList toStrings(const QVariantList& values);

// The stored WEBP of a photo of size (a gradient with fine grain), made quickly: lossy at the
// encoder's fastest method. Decoding it at 8000 x 6000 takes about as long as a phone's photo.
QByteArray storedPhoto(const QSize& size);
