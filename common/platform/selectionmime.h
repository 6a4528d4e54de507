#pragma once

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QStringList>

#include <functional>

namespace platform {

// Another program's clipboard as Qt's X11 clipboard presents it: the same format names for the
// offered targets (UTF8_STRING, STRING and TEXT are text/plain, text/x-moz-url is a URL list,
// images under application/x-qt-image), the same target chosen for each format and the same
// conversions of the bytes, so that QMimeData's accessors give what QClipboard would. The bytes
// of a target come from fetch, asked once per target.
class SelectionMime : public QMimeData
{
public:
    // fetch: the data of one offered target (named as on the X server), null when it could not
    // be had.
    using Fetch = std::function<QByteArray(const QByteArray& target)>;
    SelectionMime(const QList<QByteArray>& targets, Fetch fetch);

    QStringList formats() const override;
    bool hasFormat(const QString& format) const override;

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override;

private:
    QByteArray targetFor(const QString& format, QMetaType type, bool* utf8) const;
    QVariant retrieveOffered(const QString& format, QMetaType type) const;
    QVariant convert(const QByteArray& target, QByteArray data, const QString& format,
                     QMetaType type, bool utf8) const;

    QList<QByteArray> m_targets;
    QStringList m_formats;
    Fetch m_fetch;
};

// The MIME type Qt gives an X target name.
QString formatOfTarget(const QByteArray& target);

} // namespace platform
