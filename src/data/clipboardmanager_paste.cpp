// Copy back and direct paste of ClipboardManager.
#include "data/clipboardmanager.h"

#include "busycursor.h"
#include "common/logger.h"
#include "common/platform/selectionrequests.h"
#include "common/platform/x11windows.h"
#include "data/clipboardrepository.h"
#include "data/imageencoding.h"
#include "data/itemcodec.h"
#include "data/itemmimedata.h"
#include "desktopservices.h"
#include "disposablework.h"
#include "model/pagedclipboardmodel.h"
#include "model/proxymodel.h"
#include "os/clipboard.h"
#include "qmlhelper.h"
#include "textutils.h"
#include "ui/draghelper.h"
#include "ui/fileprobe.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

constexpr int kDtImage = 3;
// An image pasted into a folder is the user's file, with the permissions of any new file there.
constexpr QFileDevice::Permissions kUserFilePerms = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther;
// From putting the item on the clipboard to the keystroke, when no change report comes first.
constexpr int kKeystrokeFallbackMs = 2500;
// From the keystroke to the end step when the target window had to be raised.
constexpr int kRaisedEndDelayMs = 250;
// From the end step (or an image saved into a folder) to sigDirectPasteEnd.
constexpr int kEndSignalDelayMs = 150;
// From the target's first fetch of the pasted item to putting the previous newest item back (a
// target may ask for several formats in a row; a target that keeps polling must not hold it up).
constexpr int kRestoreDelayMs = 250;
constexpr int kRaisedRestoreDelayMs = 500;
// From the keystroke to putting the previous item back when the target fetches nothing.
constexpr int kRestoreFallbackMs = 2000;

// The window a paste with Nestrel's window open goes to: the active window, or when that is
// Nestrel's own (titled like the application), the first visible, titled window of another
// process below it that is not a panel. ownWindow gets Nestrel's window in the second case.
WId findPasteTarget(WId* ownWindow)
{
    const WId foreground = platform::activeWindow();
    if (foreground == 0) {
        qWarning() << NESTREL_LOC;
        return 0;
    }
    const QString appName = QCoreApplication::applicationName();
    const QString title = platform::windowTitle(foreground);
    if (title != appName) {
        qWarning() << NESTREL_LOC << title << appName;
        return foreground;
    }

    *ownWindow = foreground;
    const WId target = platform::pasteTargetBelow(foreground, QCoreApplication::applicationPid());
    if (target != 0) {
        qDebug() << "[mgr]"
                 << "[directPaste]"
                 << "paste to" << platform::windowTitle(target);
    }
    return target;
}

} // namespace

struct ClipboardManager::DirectPaste
{
    bool done = false;
    QMetaObject::Connection changeConnection;
    bool raiseWnd = false;
    WId ownWindow = 0;
    QString backupKey;
    // Closing steps still to come: the end signal, and the restore when one is scheduled.
    int openSteps = 1;
    // The pasted data while the clipboard holds it, and the target's fetches of it.
    QPointer<QMimeData> pasted;
    int fetches = 0;
    bool restored = false;
    // Requests for the pasted data, from the keystroke until the restore.
    std::unique_ptr<platform::ClipboardRequestWatch> requests;
};

void ClipboardManager::syncModel2Clipboard()
{
    qDebug() << "[mgr]"
             << "syncModel2Clipboard";
    if (!m_proxyMain || m_proxyMain->rowCount() == 0)
        return;
    if (m_pagedMain)
        m_pagedMain->clearPlaceholder();
    m_proxyMain->activateItem(0);
}

void ClipboardManager::copyColor(QColor text)
{
    Clipboard::Instance()->setColor(text);
}

void ClipboardManager::copyPlainText(QString text)
{
    Clipboard::Instance()->setText(text);
}

void ClipboardManager::selectPlainText(QString text)
{
    Clipboard::Instance()->setSelectionText(text);
}

void ClipboardManager::copyHtml(QString text)
{
    Clipboard::Instance()->setHtml(text);
}

void ClipboardManager::copyUrl(QString v)
{
    Clipboard::Instance()->setUrls({QUrl::fromLocalFile(v)});
}

namespace {

// No image file larger than the pixels of the largest image the store keeps is read.
constexpr qint64 kMaxImageFileBytes = qint64(kCaptureImageAllocationMb) << 20;

struct ImageFile
{
    QByteArray bytes;
    QString error;
};

// The bytes of a copied image file, read on its mount's lane (the file may be a pipe, huge, or
// on a mount that stopped answering). An image too large to store is refused from its header.
ImageFile readImageFile(const QString& path)
{
    QFile file;
    if (!FileProbe::openRegularFile(path, file))
        return {QByteArray(), QStringLiteral("not a regular file")};
    {
        QImageReader reader(&file, QByteArray());
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead())
            return {QByteArray(), reader.errorString()};
        const QSize size = reader.size();
        if (qint64(size.width()) * size.height() > kMaxStoredImagePixels)
            return {QByteArray(),
                    QStringLiteral("too large: %1x%2").arg(size.width()).arg(size.height())};
    }
    if (file.size() > kMaxImageFileBytes)
        return {QByteArray(), QStringLiteral("file too large: %1 bytes").arg(file.size())};
    if (!file.seek(0))
        return {QByteArray(), file.errorString()};
    ImageFile read;
    read.bytes = file.readAll();
    if (read.bytes.isEmpty())
        read.error = file.errorString();
    return read;
}

// What "Copy image" puts on the clipboard: the image at most `available` large as shown, as the
// bytes of a PNG file; on a worker. A PNG file shown as it is stored is its own bytes, once it
// decodes. Empty, with a warning, when the file holds no image.
ItemContent imageFileContent(const ImageFile& file, const QSize& available, const QString& name)
{
    ItemContent content;
    QString error = file.error;
    if (!file.bytes.isEmpty()) {
        QBuffer buffer;
        buffer.setData(file.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, QByteArray());
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        QSize size = reader.size();
        // The size as shown: a quarter turn swaps the sides.
        const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
        if (quarterTurn)
            size.transpose();
        const bool fits = !available.isValid() || !size.isValid()
            || (size.height() <= available.height() && size.width() <= available.width());
        if (!fits) {
            QSize scaled = size.scaled(available, Qt::KeepAspectRatio);
            // The reader scales the image as stored, before it turns it.
            if (quarterTurn)
                scaled.transpose();
            reader.setScaledSize(scaled);
        }
        // Known only before the read.
        const bool png = reader.format() == "png";
        const QImage image = reader.read();
        if (image.isNull()) {
            error = reader.errorString();
        } else if (fits && png && reader.transformation() == QImageIOHandler::TransformationNone) {
            content.png = file.bytes;
        } else {
            content.png = pngFileOf(image);
        }
    }
    // A file that no longer reads as an image must not empty the clipboard.
    if (content.png.isEmpty())
        qWarning().noquote() << NESTREL_LOC << "not an image:" << name << error;
    return content;
}

} // namespace

void ClipboardManager::copyImageContent(QVariant v)
{
    qDebug() << "[mgr]"
             << "copyImageContent" << v;
    const QList<QUrl> urls = TextUtils::urlList(v);
    if (urls.isEmpty())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize();
    const QUrl url = urls.first();
    const QString path = url.toLocalFile();
    const QString name = urlForLog(url);
    // The file is read on its mount's lane; decoding and encoding take the item pool, as a
    // stored image's do.
    QFuture<ImageFile> read = FileProbe::lookUp(path, [path] { return readImageFile(path); });
    const QFuture<ItemContent> made
        = read.then(itemContentPool(), [available, name](const ImageFile& file) {
              return imageFileContent(file, available, name);
          });
    // Qt 6.4 hands the cancel of a finished future on to its continuation's state, which may be
    // gone by then.
    writeContentToClipboard(made, this, [read]() mutable {
        if (!read.isFinished())
            read.cancel();
    });
}

void ClipboardManager::directPaste(ProxyModel* model, int index, bool raise_wnd)
{
    // A second paste would put its item on the clipboard between the first one's write and
    // keystroke, or be overwritten by the first one's restore.
    if (m_directPasteRunning) {
        qDebug() << "[mgr]"
                 << "[directPaste]"
                 << "ignored: a direct paste is running";
        return;
    }
    m_directPasteRunning = true;
    qDebug() << "[mgr]"
             << "[directPaste]"
             << ">>> enter";
    emit QmlHelper::Instance()->sigDirectPasteStart();
    qDebug() << "[mgr]"
             << "[directPaste]" << (model ? model->isPin() : false) << index << raise_wnd;
    if (!model)
        qWarning() << NESTREL_LOC << "no model";
    const int id = model ? model->getID(index) : -1;

    auto state = std::make_shared<DirectPaste>();
    state->raiseWnd = raise_wnd;

    if (model && model->getType(index) == kDtImage && m_repository) {
        const QString folder = foregroundExplorerFolder();
        if (!folder.isEmpty()) {
            saveIntoFolder(state, id, folder);
            return;
        }
    }
    pasteItem(state, id);
}

void ClipboardManager::saveIntoFolder(const std::shared_ptr<DirectPaste>& state, int id,
                                      const QString& folder)
{
    // Decoding and encoding a photo takes seconds: a worker writes the file.
    const CachedRow row = m_repository->loadFullRow(id);
    auto busy = std::make_shared<BusyCursor>();
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, busy, state, id]() mutable {
                busy.reset();
                watcher->deleteLater();
                // The encode stopped at the quit: nothing to paste any more.
                if (DisposableWork::abandoned())
                    return;
                const QString path = watcher->result();
                // An image that does not decode or a failed save falls through to the ordinary
                // paste.
                if (path.isEmpty()) {
                    pasteItem(state, id);
                    return;
                }
                qDebug() << "[mgr]"
                         << "[directPaste]"
                         << "image saved to" << path;
                if (state->raiseWnd)
                    emit QmlHelper::Instance()->sigShowWnd(false);
                QPointer<ClipboardManager> self(this);
                QTimer::singleShot(kEndSignalDelayMs, QmlHelper::Instance(), [self, state] {
                    emit QmlHelper::Instance()->sigDirectPasteEnd();
                    if (self)
                        self->leaveDirectPaste(state);
                });
            });
    watcher->setFuture(QtConcurrent::run(itemContentPool(), [row, folder] {
        const QByteArray png = itemContentOf(row).png;
        if (png.isEmpty())
            return QString();
        // The quit drops an encode, but lets a file being written be completed.
        return DisposableWork::keepFile(
            [&png, &folder] { return DragHelper::writePngFile(png, folder, kUserFilePerms); });
    }));
}

void ClipboardManager::pasteItem(const std::shared_ptr<DirectPaste>& state, int id)
{
    if (state->raiseWnd) {
        qDebug() << "[mgr]"
                 << "[directPaste]"
                 << "raising wnd";
        const WId target = findPasteTarget(&state->ownWindow);
        if (target == 0) {
            qWarning() << NESTREL_LOC << "No suitable window found";
        } else if (forceForegroundWindow(target)) {
            qDebug() << "[mgr]"
                     << "[directPaste]"
                     << "bring to top" << target;
        } else {
            qWarning() << NESTREL_LOC << "Failed to bring window to foreground";
        }
    }

    state->backupKey = m_proxyMain ? m_proxyMain->getMd5(0) : QString();

    const CachedRow row = id == -1 || !m_repository ? CachedRow() : m_repository->loadFullRow(id);
    if (row.id == -1) {
        // Typing Ctrl+V now would paste whatever the clipboard holds instead of the item.
        qDebug() << "[mgr]"
                 << "[directPaste]"
                 << "item no longer exists" << id;
        endDirectPaste(state);
        return;
    }

    // Also with an empty history (no backup to restore), the chosen item is what gets pasted:
    // the keystroke follows once it is on the clipboard.
    writeItemToClipboard(row, false, true, this, [this, state](QMimeData* mime) {
        if (!mime) {
            qDebug() << "[mgr]"
                     << "[directPaste]"
                     << "not pasted: a later copy came first";
            endDirectPaste(state);
            return;
        }
        // Made after capture's connection: capture has filtered the write before the keystroke.
        state->changeConnection = connect(Clipboard::Instance(), &Clipboard::changed, this,
                                          [this, state] { finishDirectPaste(state); });
        QTimer::singleShot(kKeystrokeFallbackMs, this, [this, state] { finishDirectPaste(state); });
        state->pasted = mime;
    });
}

void ClipboardManager::finishDirectPaste(const std::shared_ptr<DirectPaste>& state)
{
    if (state->done)
        return;
    state->done = true;
    if (state->changeConnection)
        disconnect(state->changeConnection);

    const WId target = Clipboard::Instance()->paste();

    if (!state->backupKey.isEmpty())
        ++state->openSteps;
    if (state->raiseWnd) {
        qDebug() << "[mgr]"
                 << "[directPaste]"
                 << "delay";
        QTimer::singleShot(kRaisedEndDelayMs, this, [this, state] { endDirectPaste(state); });
    } else {
        endDirectPaste(state);
    }
    if (state->backupKey.isEmpty())
        return;

    qDebug() << "[mgr]"
             << "[directPaste]"
             << "restore item";
    // The previous item goes back once the paste target itself has fetched the pasted one: a
    // target that reads late would otherwise paste the previous item. Programs that read every
    // new clipboard (other clipboard managers, sync tools) ask from windows of another X client;
    // their fetches do not count. Without a known target, the first fetch counts.
    if (state->pasted) {
        std::weak_ptr<DirectPaste> weak = state;
        state->requests = std::make_unique<platform::ClipboardRequestWatch>(
            [this, weak, target](WId requestor) {
                const std::shared_ptr<DirectPaste> state = weak.lock();
                if (!state || state->restored)
                    return;
                if (target != 0 && !platform::isSameClient(requestor, target)) {
                    qDebug() << "[mgr]"
                             << "[directPaste]"
                             << "another program fetched the item";
                    return;
                }
                if (++state->fetches > 1)
                    return;
                qDebug() << "[mgr]"
                         << "[directPaste]"
                         << "target fetched the item";
                QTimer::singleShot(state->raiseWnd ? kRaisedRestoreDelayMs : kRestoreDelayMs, this,
                                   [this, state] { restoreBackupItem(state); });
            });
    }
    QTimer::singleShot(kRestoreFallbackMs, this, [this, state] {
        if (state->fetches == 0)
            restoreBackupItem(state);
    });
}

void ClipboardManager::endDirectPaste(const std::shared_ptr<DirectPaste>& state)
{
    if (state->raiseWnd && state->ownWindow != 0)
        emit QmlHelper::Instance()->sigShowWnd(false);
    qDebug() << "[mgr]"
             << "[directPaste]"
             << "<<< exit";
    QPointer<ClipboardManager> self(this);
    QTimer::singleShot(kEndSignalDelayMs, QmlHelper::Instance(), [self, state] {
        emit QmlHelper::Instance()->sigDirectPasteEnd();
        if (self)
            self->leaveDirectPaste(state);
    });
}

void ClipboardManager::restoreBackupItem(const std::shared_ptr<DirectPaste>& state)
{
    if (state->restored)
        return;
    state->restored = true;
    state->requests.reset();
    const int id = m_repository ? m_repository->findIdByMd5(state->backupKey) : -1;
    const CachedRow row = id == -1 ? CachedRow() : m_repository->loadFullRow(id);
    if (!state->pasted) {
        // Something else took the clipboard meanwhile: that copy stays.
        qDebug() << "[mgr]"
                 << "[directPaste]"
                 << "restore item aborted: the clipboard changed meanwhile";
    } else if (row.id == -1) {
        qDebug() << "[mgr]"
                 << "[directPaste]"
                 << "restore item aborted: backup item no longer exists";
    } else {
        writeItemToClipboard(row, false, true, this, [this, state](QMimeData* mime) {
            if (mime)
                qDebug() << "[mgr]"
                         << "[directPaste]"
                         << "restore item done";
            leaveDirectPaste(state);
        });
        return;
    }
    leaveDirectPaste(state);
}

void ClipboardManager::leaveDirectPaste(const std::shared_ptr<DirectPaste>& state)
{
    if (--state->openSteps > 0)
        return;
    m_directPasteRunning = false;
}
