#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

// A mount whose look-ups wait until released, as a network share gone away (the FUSE file
// system nestrel_hungfs; needs /dev/fuse and the right to mount, as root). Below it, names that
// begin with "file" are files once released, the rest missing.
class HungMount
{
public:
    HungMount();
    ~HungMount();
    HungMount(const HungMount&) = delete;
    HungMount& operator=(const HungMount&) = delete;

    // Empty when it is mounted; otherwise why not (for QSKIP).
    QString failure() const { return m_failure; }
    QString path(const QString& name) const { return m_mountPoint + QLatin1Char('/') + name; }
    QString mountPoint() const { return m_mountPoint; }
    // Every look-up held now, and later, answers.
    void release();
    // Runs `call`; should it not return within `ms` (it waits on the mount), lets the mount
    // answer so that a failing test still ends. True when it returned without that.
    bool returnsWhileHung(const std::function<void()>& call, int ms);
    // Times the file system was asked about `name` so far.
    int lookUps(const QString& name);
    // Times it was asked about any name so far. The kernel lets look-ups in one folder reach it
    // one at a time, in an order of its own: which of several held ones asks first is not known.
    int lookUps();

private:
    QTemporaryDir m_dir;
    QString m_mountPoint;
    QString m_gate;
    QString m_failure;
    QProcess m_fs;
    QByteArray m_told;
};
