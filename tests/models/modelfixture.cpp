/*
 * Helpers for the model tests. ModelSettings sets up a test environment and a settings helper
 * whose defaults are loaded. ModelFixture wires one item database, a repository, a table model and
 * two proxies attached to that table. Its capture helpers store rows through the table model and
 * return their ids; the query helpers read the database directly. settle() pumps the event loop.
 */
#include "modelfixture.h"

#include "data/itemcodec.h"
#include "inihelper.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QSettings>
#include <QSqlQuery>

ModelSettings::ModelSettings()
    : m_env(std::make_unique<TestEnv>())
{
    QCoreApplication::setOrganizationName(QStringLiteral("Maelor"));
    QCoreApplication::setApplicationName(QStringLiteral("Nestrel"));
    // Parented to the application object, yet the destructor deletes it; deleting a QObject
    // removes it from its parent's children, so the application does not delete it a second time.
    m_ini = new IniHelper(QCoreApplication::instance());
    m_ini->loadDefaults();
}

ModelSettings::~ModelSettings()
{
    delete m_ini;
}

void ModelSettings::setUserValue(const QString& key, const QVariant& value)
{
    QSettings user(m_ini->userPath(), QSettings::IniFormat);
    user.setValue(key, value);
    // Flushed to disk before the signal, so a listener that rereads the file sees the new value.
    user.sync();
    Q_EMIT m_ini->settingChanged(key);
}

// Members are built in declaration order, so db, repo and source exist before this body attaches
// the repository and points both proxies at the same table.
ModelFixture::ModelFixture()
{
    source.setTable(QStringLiteral("kx_table"));
    source.setEditStrategy(QSqlTableModel::OnFieldChange);
    source.setRepository(&repo);
    main.attachSource(&source);
    pin.attachSource(&source);
}

void ModelFixture::load()
{
    if (!source.select())
        qFatal("select failed");
}

int ModelFixture::capture(const QMimeData& mime)
{
    // The row is found again by this md5 key, so the id returned is the repository's row for the
    // key; -1 only when addRow refuses.
    const QString key = mimeDataMd5(&mime);
    if (!source.addRow(&mime, key))
        return -1;
    return repo.findIdByMd5(key);
}

int ModelFixture::captureText(const QString& text)
{
    QMimeData mime;
    mime.setText(text);
    return capture(mime);
}

int ModelFixture::dbCount(const QString& where)
{
    // An empty where counts every row; otherwise it is appended as raw SQL, e.g. "pin_num >= 0"
    // gives "SELECT COUNT(*) FROM kx_table WHERE pin_num >= 0".
    return db
        .column(QStringLiteral("SELECT COUNT(*) FROM kx_table")
                + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .value(0)
        .toInt();
}

QVariant ModelFixture::dbValue(int id, const QString& column)
{
    return db.column(QStringLiteral("SELECT %1 FROM kx_table WHERE id = %2").arg(column).arg(id))
        .value(0);
}

QList<int> ModelFixture::ids(const ProxyModel& proxy)
{
    QList<int> out;
    for (int row = 0; row < proxy.rowCount(); ++row)
        out << proxy.getID(row);
    return out;
}

QList<int> ModelFixture::sourceIds() const
{
    QList<int> out;
    for (int row = 0; row < source.rowCount(); ++row) {
        // Rows whose id cell is null are left out.
        const QVariant id = source.cellValue(row, ItemColumn::id);
        if (!id.isNull())
            out << id.toInt();
    }
    return out;
}

void settle()
{
    // Three rounds, so that events posted while one round runs are handled by the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
