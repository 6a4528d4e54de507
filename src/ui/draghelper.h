#pragma once

#include "data/itemmimedata.h"

#include <QColor>
#include <QFileDevice>
#include <QObject>
#include <QPixmap>
#include <QString>

class ProxyModel;
class QMimeData;

// Drags list rows out of Nestrel (QML: Dragger). The drag carries the item's own formats, two
// markers that Nestrel's own drop targets recognise, and files for targets that only take files:
// the item's local files, or one export file written to the temp folder for the drag.
class DragHelper : public QObject
{
    Q_OBJECT

public:
    // Id of the dragged item, as decimal text.
    static const QString RowFormat; // "_internal_tag_drop_row_"
    // "1" when the drag comes from the pin list, "0" from the history.
    static const QString IsPinFormat; // "_internal_tag_drop_is_pin_"

    explicit DragHelper(QObject* parent = nullptr);

    // Runs the drag of proxy row index. Starts none once the left button is up. A large item
    // (a photo) is made ready on a worker first, with the busy cursor: its drag starts then,
    // while the button is still held and no later drag was asked for.
    Q_INVOKABLE void startDrag(ProxyModel* model, int index, double dpi, QColor clr_icon,
                               QColor clr_bg, QColor clr_border, QString char_code);

    // What a drag carries (made on any thread): the item's content and the files for targets
    // that only take files, its local files or one export file written to folder (none once the
    // program quits).
    struct Content
    {
        ItemContent item;
        QList<QUrl> files;
        // The file written for the drag, when files is not the item's own.
        QString exported;
    };
    static Content contentOf(const CachedRow& row, const QString& folder);
    static QMimeData* dragData(const Content& content, bool isPin);
    // The drag data of proxy row index, made on the calling thread; null when the item has no
    // stored data. Export files go to folder.
    static QMimeData* buildDragData(ProxyModel* model, int index, const QString& folder);
    static QPixmap dragImage(double dpi, const QColor& clr_icon, const QColor& clr_bg,
                             const QColor& clr_border, const QString& char_code);

    // A free file name in folder: "Nestrel yyyy-MM-dd HH-mm-ss<ext>", " (n)" before ext when
    // taken. The name only.
    static QString makeExportFileName(const QString& folder, const QString& ext);
    // New files, by default readable by the user only (export files of drags); never replacing a
    // file. The full path, or "" on failure.
    static constexpr QFileDevice::Permissions OwnerOnly
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static QString writeTextFile(const QString& text, const QString& folder,
                                 QFileDevice::Permissions perms = OwnerOnly);
    static QString writeHtmlFile(const QString& html, const QString& folder,
                                 QFileDevice::Permissions perms = OwnerOnly);
    // png: the bytes of a PNG file.
    static QString writePngFile(const QByteArray& png, const QString& folder,
                                QFileDevice::Permissions perms = OwnerOnly);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runDrag(QMimeData* mime, const QPixmap& image);

    // Counts drag requests: only the latest one's prepared data starts a drag.
    quint64 m_request = 0;
    // The left button went up while a drag's data was being made.
    bool m_released = false;
    // The last content prepared on a worker: a drag of the same item again starts at once.
    Content m_prepared;
};
