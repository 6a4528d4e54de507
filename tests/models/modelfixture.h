#pragma once

#include "data/clipboardrepository.h"
#include "itemdbfixture.h"
#include "model/proxymodel.h"
#include "model/proxymodelpin.h"
#include "model/sourcemodel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class IniHelper;
class QMimeData;
class TestEnv;

// Settings of a fresh test home: an IniHelper with its defaults, owned by the application object
// as Nestrel's own is, so the proxies find it themselves.
class ModelSettings
{
public:
    ModelSettings();
    ~ModelSettings();

    IniHelper* ini() const { return m_ini; }
    // Writes a user.ini key (those are never written by setIni) and announces it.
    void setUserValue(const QString& key, const QVariant& value);

private:
    std::unique_ptr<TestEnv> m_env;
    IniHelper* m_ini = nullptr;
};

// An item database with the table model and both proxies over it, as the clipboard manager
// wires them.
class ModelFixture
{
public:
    ModelFixture();

    ItemDbFixture db;
    ClipboardRepository repo {db.db};
    SourceModel source {nullptr, db.db};
    ProxyModel main;
    ProxyModelPin pin;

    // Selects the table; items inserted into db before are loaded.
    void load();
    // Stores clipboard data as the capture does (a new row through the table model); its id.
    int capture(const QMimeData& mime);
    int captureText(const QString& text);
    int dbCount(const QString& where = QString());
    QVariant dbValue(int id, const QString& column);
    // Item ids of a proxy, in row order.
    static QList<int> ids(const ProxyModel& proxy);
    // Ids of the table model's rows that are not blank.
    QList<int> sourceIds() const;
};

// Runs the zero-delay steps that edits queued (history trimming).
void settle();
