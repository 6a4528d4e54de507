/*
 * Exposes helper methods to QML. Most of them forward directly to text, content and platform
 * utilities; a few do real work. Window placement clamps a stored rectangle to a screen's free
 * area. Image saving runs on a one-thread pool, guarded by a process-wide busy flag, and always
 * answers through sigSaveImage2FolderDone. File checks use FileProbe futures whose results are
 * combined on the GUI thread before a file is revealed or opened. The preview hand-off writes an
 * item into a private temporary folder and sends its path over a named copy-data channel,
 * rate-limited by a shared gate timer.
 */
#include "qmlhelper.h"

#include "appfolders.h"
#include "common/logger.h"
#include "common/platform/copydatachannel.h"
#include "common/platform/userdirs.h"
#include "common/platform/x11windows.h"
#include "common/winadminaccess.h"
#include "content/containeddocument.h"
#include "content/contentcost.h"
#include "content/inlineimages.h"
#include "data/clipboardrepository.h"
#include "data/itemcodec.h"
#include "desktopservices.h"
#include "disposablework.h"
#include "inihelper.h"
#include "model/proxymodel.h"
#include "model/sourcemodel.h"
#include "nestrelapp.h"
#include "qxtglobalshortcut.h"
#include "textutils.h"
#include "ui/fileprobe.h"
#include "wholefile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// The screen whose free area holds pt, or else lies nearest to it.
const QScreen* screenNearest(const QPoint& pt)
{
    // Falls back to the primary screen when no screen is listed.
    const QScreen* nearest = QGuiApplication::primaryScreen();
    int best = std::numeric_limits<int>::max();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->availableGeometry();
        // Distance is the gap to the rectangle along each axis, zero when pt lies within it. For
        // example, pt (-50, 300) against a free area spanning x 0..1919 and y 0..1039 gives dx 50
        // and dy 0, so 50.
        const int dx = std::max({0, g.left() - pt.x(), pt.x() - g.right()});
        const int dy = std::max({0, g.top() - pt.y(), pt.y() - g.bottom()});
        // The comparison is strict, so a tie keeps the earlier screen, and a point inside a screen
        // scores 0, which no later screen can beat.
        if (dx + dy < best) {
            best = dx + dy;
            nearest = screen;
        }
    }
    return nearest;
}

// One image save at a time in the whole process.
std::atomic_bool g_saveBusy {false};
// Saved images are the user's files, as an image program writes them.
constexpr QFileDevice::Permissions kSavedImagePerms = QFileDevice::ReadOwner
    | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Saves run here, one at a time; the quit does not join it.
QThreadPool* savePool()
{
    static QThreadPool* pool = DisposableWork::newPool(1);
    return pool;
}

const QString kOcellusChannel = QStringLiteral("OcellusWindowClass");
constexpr quint64 kOcellusOpen = 5000;
constexpr quint64 kOcellusIsVisible = 5004;
constexpr quint64 kOcellusHide = 5005;
constexpr int kOcellusGateMs = 300;
// Repeated key presses must not write and send the same item again and again. Not started
// before the first hand-off that passes its argument check.
QElapsedTimer g_ocellusGate;
// Edge length of the colour preview image, in pixels.
constexpr int kSwatchSize = 512;

QString downloadsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// The image folder of the settings, as written there.
QString configuredImageFolder()
{
    // Empty when there is no settings object.
    IniHelper* ini = appIni();
    return ini ? ini->getIni(ini->img_saving_path()).toString() : QString();
}

// The configured folder when it exists, else Downloads; ends with "/". It looks at the file
// system (the folder may be on a mount that does not answer), so it runs on the save's worker.
QString imageSavingFolder(const QString& configured)
{
    QString folder = configured.trimmed();
    // An empty setting, or one that is not an existing folder, falls back to Downloads, which is
    // created if needed; the setting itself is not changed.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = downloadsDir();
        QDir().mkpath(folder);
    }
    // /home/u/Pictures becomes /home/u/Pictures/, so a file name can be appended directly.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Files with clipboard content are for this user only.
bool openPrivateFile(QFile& file, QIODevice::OpenMode extra = {})
{
    // Truncate drops any older content. The owner-only permissions apply when the file is created.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | extra,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool savePrivateImage(const QImage& image, const QString& path)
{
    QFile file(path);
    if (!openPrivateFile(file))
        return false;
    // The format follows the path's suffix, so a .webp path is written as WEBP.
    QImageWriter writer(&file, QFileInfo(path).suffix().toLatin1());
    return writer.write(image);
}

// Path payload as the peer reads it: UTF-16LE with the terminating zero.
QByteArray ocellusPathPayload(const QString& path)
{
    // Two bytes per UTF-16 unit plus two for the terminator, which the zero fill already supplies.
    // A 10-unit path gives 22 bytes, the last two of them zero.
    QByteArray payload((path.size() + 1) * 2, '\0');
    // Converted to little-endian explicitly, so the byte order does not depend on the host.
    qToLittleEndian<char16_t>(path.utf16(), path.size(), payload.data());
    return payload;
}

QImage colorSwatch(const QColor& color, const QString& text)
{
    QImage image(kSwatchSize, kSwatchSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect rect(0, 0, kSwatchSize, kSwatchSize);
    painter.setPen(QPen(Qt::gray));
    painter.drawRect(rect);
    // Weighted brightness on a 0..255 scale decides the text colour. Yellow (255,255,0) gives 226,
    // so black text; pure blue gives 29, so white text.
    const int luminance
        = qRound(0.299 * color.red() + 0.587 * color.green() + 0.114 * color.blue());
    painter.setPen(luminance > 160 ? Qt::black : Qt::white);
    QFont font(QStringLiteral("Segoe UI"), 16);
    font.setWeight(QFont::Bold);
    font.setItalic(false);
    painter.setFont(font);
    // The colour's own text is drawn centred over the fill.
    painter.drawText(rect, Qt::AlignCenter, text);
    return image;
}

QString ocellusFolder()
{
    // One subfolder of the temporary folder holds all preview files; cleanOcellusFiles empties it.
    return tempDir() + QStringLiteral("ocellus/");
}

// The stored image bytes of a list item (WEBP, or PNG when too large for WEBP); empty when there
// are none. Decoding them takes seconds for a photo: never on the GUI thread.
QByteArray itemImageBytes(ProxyModel* model, int id)
{
    // Empty when the model has no source or the source has no repository. The blob is only loaded
    // here, not decoded.
    ClipboardRepository* repo = model->src() ? model->src()->repository() : nullptr;
    return repo ? repo->loadImageBlob(id) : QByteArray();
}

} // namespace

namespace qmlhelper_testing {
void resetOcellusGate()
{
    // An invalid timer skips the gate check, so a test can run hand-offs back to back.
    g_ocellusGate.invalidate();
}

bool isSavingImage()
{
    // True from the moment a save is accepted until its future finishes on the GUI thread.
    return g_saveBusy;
}
} // namespace qmlhelper_testing

QmlHelper* QmlHelper::Instance()
{
    // Function-local static, built on first use.
    static QmlHelper instance;
    return &instance;
}

QmlHelper::QmlHelper(QObject* parent)
    : QObject(parent)
    , m_inlineImages(new Content::InlineImages(this))
{
    // Forwards notices from the inline image renderer, so QML can refresh panes whose head was
    // still pending.
    connect(m_inlineImages, &Content::InlineImages::rendered, this,
            &QmlHelper::sigInlineImagesRendered);
}

QmlHelper::~QmlHelper() = default;

QString QmlHelper::getHex(const QColor& c) const
{
    return TextUtils::getHex(c);
}

QString QmlHelper::getRGB(const QColor& c) const
{
    return TextUtils::getRGB(c);
}

QString QmlHelper::getHSV(const QColor& c) const
{
    return TextUtils::getHSV(c);
}

QString QmlHelper::getHSL(const QColor& c) const
{
    return TextUtils::getHSL(c);
}

QString QmlHelper::getCMYK(const QColor& c) const
{
    return TextUtils::getCMYK(c);
}

QString QmlHelper::getName(const QColor& c) const
{
    return TextUtils::getName(c);
}

QString QmlHelper::leftChars(const QString& text, int n) const
{
    return TextUtils::leftChars(text, n);
}

QString QmlHelper::convertHtml2Plain(const QString& html) const
{
    return Content::convertHtml2Plain(html);
}

QString QmlHelper::convertPlain2Html(const QString& plain) const
{
    return TextUtils::convertPlain2Html(plain);
}

QString QmlHelper::getTextHead(const QString& text, bool is_html) const
{
    const QString head = Content::getTextHead(text, is_html);
    // A row shows a summary: as much as it can lay out at little cost.
    return is_html ? head : Content::layoutBoundedHead(head, Content::kRowLayoutBudget);
}

QString QmlHelper::getTextHeadEx(const QString& text, bool is_html) const
{
    return Content::getTextHeadEx(text, is_html);
}

QVariantMap QmlHelper::getPaneHead(const QString& text, bool is_html) const
{
    // The inline image renderer is passed in, so images can render later. QML gets the result as a
    // map with the keys text, rich and pending.
    const Content::PaneHead head = Content::paneHead(text, is_html, m_inlineImages);
    return {{QStringLiteral("text"), head.text},
            {QStringLiteral("rich"), head.rich},
            {QStringLiteral("pending"), head.pending}};
}

int QmlHelper::textShownLength(const QString& text, int parts) const
{
    // A parts value below 1 counts as 1, so the budget is never zero; parts 3 allows three pane
    // budgets.
    return int(Content::layoutBoundedLength(text, qMax(1, parts) * Content::kPaneLayoutBudget,
                                            Content::kPaneColorGlyphWeight));
}

QString QmlHelper::containedRichText(const QString& html) const
{
    return Content::containedRichText(html);
}

QString QmlHelper::decodeLocalFileUrl(const QUrl& p) const
{
    return TextUtils::decodeLocalFileUrl(p);
}

QString QmlHelper::elidePath(const QString& path, const QFont& font, qreal width) const
{
    return TextUtils::elidePath(path, font, width);
}

bool QmlHelper::drawsColorBitmapGlyphs(const QString& text, const QFont& font) const
{
    return Content::drawsColorBitmapGlyphs(text, font);
}

QUrl QmlHelper::filePathUrl(const QString& text) const
{
    const QString path = TextUtils::filePathOf(text);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

bool QmlHelper::isWebUrl(const QString& text) const
{
    return TextUtils::isWebUrl(text);
}

bool QmlHelper::isEmailUrl(const QString& text) const
{
    return TextUtils::isEmailUrl(text);
}

bool QmlHelper::isRichText(const QString& text) const
{
    return TextUtils::isRichText(text);
}

bool QmlHelper::isColor(const QString& text) const
{
    return TextUtils::isColor(text);
}

QColor QmlHelper::getColorFromText(const QString& text) const
{
    return TextUtils::getColorFromText(text);
}

QString QmlHelper::urlsAsText(const QVariant& v) const
{
    return TextUtils::urlsAsText(v);
}

QString QmlHelper::versionEx() const
{
    // A plus sign when the process has admin rights, otherwise an empty string.
    return hasAdminRights() ? QStringLiteral("+") : QString();
}

QRect QmlHelper::getAvailableWndPos(const QPoint& src_pt, const QSize& src_sz) const
{
    // Only a position that was never stored is centred; a window the user put at the very left
    // or top of a screen keeps its place.
    const bool neverStored = src_pt.isNull() && src_sz.isEmpty();
    // The free area of the screen the window opens on: the primary one at first, else the one
    // the stored position lies on or nearest to. A window larger than that area would put its
    // title bar or its edges out of reach.
    const QScreen* screen = neverStored ? QGuiApplication::primaryScreen() : screenNearest(src_pt);
    const QRect area = screen ? screen->availableGeometry() : QRect();

    QRect result(src_pt, src_sz);
    // A missing or degenerate size (invalid, or zero in either dimension) becomes 600×450 before
    // clamping.
    if (!src_sz.isValid() || src_sz.width() == 0 || src_sz.height() == 0)
        result.setSize(QSize(600, 450));
    // Each dimension is clamped on its own: 2000×1200 on a 1920×1040 area becomes 1920×1040.
    if (area.isValid())
        result.setSize(result.size().boundedTo(area.size()));
    if (result.size() != src_sz)
        qDebug() << "getAvailableWndPos: new size" << result.size() << src_sz << area;
    // Without a usable screen area, the rectangle is returned at its stored position and is not
    // clamped.
    if (!area.isValid())
        return result;

    if (neverStored) {
        // Centred in the free area: 600×450 in a 1920×1040 area at the origin lands at (660, 295).
        result.moveTo(area.x() + (area.width() - result.width()) / 2,
                      area.y() + (area.height() - result.height()) / 2);
    } else {
        // A left edge right of the area's left keeps its x unless the right edge overflows; then x
        // is pulled back until the window fits. A left edge at or left of the area's left moves
        // onto that edge. For example, x 1500 with width 600 on an area spanning 0..1919
        // overflows, so x becomes 1320.
        if (src_pt.x() > area.left()) {
            if (result.x() + result.width() > area.x() + area.width())
                result.moveLeft(area.x() + area.width() - result.width());
        } else {
            result.moveLeft(area.left());
        }
        // Vertical placement follows the same rule as horizontal, using top and height.
        if (src_pt.y() > area.top()) {
            if (result.y() + result.height() > area.y() + area.height())
                result.moveTop(area.y() + area.height() - result.height());
        } else {
            result.moveTop(area.top());
        }
    }
    if (result.topLeft() != src_pt)
        qDebug() << "getAvailableWndPos: new pos" << result.topLeft() << src_pt << area;
    return result;
}

QRect QmlHelper::getCentredWndRect(QWindow* wnd, const QSize& sz) const
{
    // Uses the window's current screen, or the primary screen when no window is given.
    const QScreen* screen = wnd ? wnd->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(), sz);
    const QRect avail = screen->availableGeometry();
    // The size is clamped first, so even an oversized window is centred fully inside the free
    // area.
    QRect result(QPoint(), sz.boundedTo(avail.size()));
    result.moveCenter(avail.center());
    return result;
}

QQuickItem* QmlHelper::getParentItem(const QList<QQuickItem*>& l, QQuickItem* c) const
{
    QQuickItem* found = nullptr;
    // The walk goes all the way to the root without stopping, so among the visible items in l the
    // one farthest up from c wins.
    for (QQuickItem* item = c; item; item = item->parentItem()) {
        if (item->isVisible() && l.contains(item))
            found = item;
    }
    return found;
}

double QmlHelper::getDPI(QQuickItem* obj) const
{
    if (obj && obj->window())
        return obj->window()->effectiveDevicePixelRatio();
    // Not shown anywhere: the ratio a new window would get.
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

void QmlHelper::saveImage2Folder(ProxyModel* proxy_model, int proxy_row)
{
    if (!proxy_model || proxy_row < 0) {
        qWarning() << NESTREL_LOC << "Invalid proxy_model or proxy_row";
        emit sigSaveImage2FolderDone(QString());
        return;
    }
    bool idle = false;
    // Atomic test-and-set: only the call that turns false into true goes on. A call made while a
    // save is queued or running returns at once with an empty path.
    if (!g_saveBusy.compare_exchange_strong(idle, true)) {
        qWarning() << NESTREL_LOC << "saveImage2Folder is_running";
        emit sigSaveImage2FolderDone(QString());
        return;
    }
    const int id = proxy_model->getID(proxy_row);
    if (id == -1) {
        qWarning() << NESTREL_LOC << "no item at" << proxy_model << proxy_row;
        // Every early exit after the flag was taken releases it again, and every failure still
        // emits the done signal, so QML always gets an answer.
        g_saveBusy = false;
        emit sigSaveImage2FolderDone(QString());
        return;
    }
    // The blob and the setting are read here on the GUI thread. Only the folder check, decoding
    // and writing go to the worker.
    const QByteArray bytes = itemImageBytes(proxy_model, id);
    const QString configured = configuredImageFolder();

    // The encode is dropped at the quit; a file being written is completed (see DisposableWork).
    auto* watcher = new QFutureWatcher<void>(this);
    // Runs on the GUI thread when the future finishes; only then can a new save start.
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher] {
        g_saveBusy = false;
        watcher->deleteLater();
    });
    // Captures copies of the bytes and the setting. The signals are emitted from the worker
    // thread.
    watcher->setFuture(QtConcurrent::run(savePool(), [this, bytes, configured, id] {
        // The file name depends only on the item id: id 42 gives a name ending in " - 42.png".
        const QString path = imageSavingFolder(configured) + QStringLiteral("Nestrel - ")
            + QString::number(id) + QStringLiteral(".png");
        // An existing file is reported as the result and is not written again.
        if (QFileInfo::exists(path)) {
            qDebug() << "saveImage2Folder existed" << path;
            if (!DisposableWork::abandoned())
                emit sigSaveImage2FolderDone(path);
            return;
        }
        QElapsedTimer timer;
        timer.start();
        const QImage image = imageFromBytes(bytes);
        QByteArray png;
        QBuffer buffer(&png);
        // Encoding happens in memory before any file exists, so an image that fails to decode or
        // encode leaves no file behind.
        const bool encoded = buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "png");
        const QFileInfo file(path);
        // The saved path, or empty on failure. The name callback hands out the file name on its
        // first call and an empty string after that.
        const QString saved = !encoded ? QString() : DisposableWork::keepFile([&png, &file] {
            return writeWholeFile(
                file.path(), [name = file.fileName()]() mutable { return std::exchange(name, {}); },
                kSavedImagePerms, [&png](QFile& out) { return out.write(png) == png.size(); });
        });
        const bool ok = !saved.isEmpty();
        qDebug() << QThread::currentThreadId() << "saving image" << ok << path << timer.elapsed()
                 << "ms";
        // Once the work has been abandoned at quit, nothing is emitted.
        if (DisposableWork::abandoned())
            return;
        if (!ok)
            qWarning() << NESTREL_LOC << ok << path << image;
        // Emits the saved path, which is empty when the save failed.
        emit sigSaveImage2FolderDone(saved);
    }));
}

bool QmlHelper::revealInExplorer(const QVariant& var, QObject* toast_wnd)
{
    qDebug() << "revealInExplorer" << var;
    // A plain string is taken as one local path; any other variant goes through the URL-list
    // conversion.
    const QList<QUrl> urls = var.typeId() == QMetaType::QString
        ? QList<QUrl> {QUrl::fromLocalFile(var.toString())}
        : TextUtils::urlList(var);
    if (urls.isEmpty() || urls.constFirst().isEmpty()) {
        qWarning() << NESTREL_LOC << "nothing to reveal" << var;
        return false;
    }
    // The window may close before the answer comes: then the main window tells.
    const QPointer<QObject> wnd(toast_wnd);
    const auto failed = [this, wnd] {
        emit sigShowToastText(
            wnd.data(),
            QCoreApplication::translate("DetailsViewCtrls", "Failed to reveal in file manager"));
    };
    // True means the checks have started. The outcome arrives later, and only a failure shows a
    // toast.
    whenFilesThere(urls, [this, urls, failed](bool there) {
        if (!there) {
            qWarning() << NESTREL_LOC << "not revealed, files there:" << there;
            failed();
            return;
        }
        // Uses this object as the callback's context.
        revealFilesInExplorer(urls, this, [failed](bool shown) {
            if (shown)
                return;
            qWarning() << NESTREL_LOC << "not revealed by the file manager";
            failed();
        });
    });
    return true;
}

void QmlHelper::whenFilesThere(const QList<QUrl>& urls, std::function<void(bool)> done)
{
    // Each file on the lane of its own mount; the answer when the last one is in.
    auto left = std::make_shared<int>(int(urls.size()));
    auto there = std::make_shared<bool>(true);
    for (const QUrl& url : urls) {
        // A URL that is not local is probed with an empty path.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        auto* watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [watcher, left, there, done] {
            watcher->deleteLater();
            *there = *there && watcher->future().resultCount() > 0 && watcher->result();
            if (--*left == 0)
                done(*there);
        });
        watcher->setFuture(FileProbe::lookUp(
            path, [path] { return FileProbe::kindOf(path) != FileProbe::Kind::Missing; }));
    }
}

QString QmlHelper::getExportPath(QQuickWindow* o, const QString& title) const
{
    Q_UNUSED(o)
    const QString proposed = downloadsDir() + QStringLiteral("/Nestrel - ")
        + QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral(".dat");
    // Modal dialog; an empty string means the user cancelled.
    return QFileDialog::getSaveFileName(nullptr, title, proposed, tr("Data file (*.dat)"));
}

QString QmlHelper::getImportPath(QQuickWindow* o, const QString& title) const
{
    Q_UNUSED(o)
    return QFileDialog::getOpenFileName(nullptr, title, downloadsDir(), tr("Data file (*.dat)"));
}

void QmlHelper::setLinkColor(const QColor& c) const
{
    QPalette pal = QGuiApplication::palette();
    // When both link roles already have this colour, the application-wide palette change is
    // skipped.
    if (pal.color(QPalette::Link) == c && pal.color(QPalette::LinkVisited) == c)
        return;
    pal.setColor(QPalette::Link, c);
    pal.setColor(QPalette::LinkVisited, c);
    QGuiApplication::setPalette(pal);
}

bool QmlHelper::isCompositing() const
{
    return platform::isCompositing();
}

bool QmlHelper::callOcellus(ProxyModel* model, int index)
{
    if (!model || index < 0 || index >= model->rowCount()) {
        qWarning() << NESTREL_LOC << "Invalid model or index" << model << index;
        return false;
    }
    // A call within 300 ms of the last accepted start returns false without restarting the gate.
    // The gate restarts before the availability check, so even a call that finds no peer blocks
    // the next 300 ms.
    if (g_ocellusGate.isValid() && g_ocellusGate.elapsed() < kOcellusGateMs)
        return false;
    g_ocellusGate.start();

    if (!isOcellusAvailable())
        return false;
    const QVariant value = model->getVal(index);
    if (!value.isValid()) {
        qWarning() << NESTREL_LOC << "Invalid value" << model << index;
        return false;
    }
    const QString folder = ocellusFolder();
    QString why;
    // Both the temporary root and its preview subfolder must be private folders before anything is
    // written.
    if (!platform::ensurePrivateDir(tempDir(), &why) || !platform::ensurePrivateDir(folder, &why)) {
        qWarning() << NESTREL_LOC << "no private preview folder" << folder << why;
        return false;
    }

    // Files are named by item id, so showing the same item again overwrites its file.
    const QString base = folder + QString::number(model->getID(index));
    QString path;
    switch (const int type = model->getType(index)) {
    case dt_urls: {
        const QList<QUrl> urls = TextUtils::urlList(value);
        if (urls.isEmpty()) {
            qWarning() << NESTREL_LOC << "Empty url list" << model << index;
            return false;
        }
        // A URL item is sent as its first URL's local path, and nothing is written. A non-local
        // URL gives an empty path and ends in false below.
        path = urls.first().toLocalFile();
        break;
    }
    case dt_html:
    case dt_txt: {
        const QString text = value.toString();
        if (text.isEmpty()) {
            qWarning() << NESTREL_LOC << "Empty plain text";
            return false;
        }
        path = base + (type == dt_html ? QStringLiteral(".html") : QStringLiteral(".txt"));
        const QByteArray bytes = text.toUtf8();
        QFile file(path);
        // Text mode writes the platform's line endings.
        if (!openPrivateFile(file, QIODevice::Text) || file.write(bytes) != bytes.size()) {
            qWarning() << NESTREL_LOC << "Failed to write txt preview" << path;
            return false;
        }
        break;
    }
    case dt_img: {
        // The stored file as it is: the peer decodes it itself.
        const QByteArray bytes = itemImageBytes(model, model->getID(index));
        QBuffer buffer;
        buffer.setData(bytes);
        // Only the header is sniffed to find the format; nothing is decoded. Any format other than
        // WEBP or PNG is refused.
        const QByteArray format = QImageReader(&buffer).format();
        if (format != "webp" && format != "png") {
            qWarning() << NESTREL_LOC << "Null image" << model << index;
            return false;
        }
        path = base + QLatin1Char('.') + QString::fromLatin1(format);
        QFile file(path);
        if (!openPrivateFile(file) || file.write(bytes) != bytes.size()) {
            qWarning() << NESTREL_LOC << "Image preview save failed" << path;
            return false;
        }
        break;
    }
    case dt_clr: {
        const QString text = value.toString().trimmed();
        const QColor color = QColor::fromString(text);
        if (!color.isValid()) {
            // Logs only the length of the colour text, not its content.
            qWarning() << NESTREL_LOC << "Invalid color, length" << text.size();
            return false;
        }
        path = base + QStringLiteral(".webp");
        // The swatch is saved as WEBP because of the path's suffix.
        if (!savePrivateImage(colorSwatch(color, text), path)) {
            qWarning() << NESTREL_LOC << "Color preview save failed" << path;
            return false;
        }
        break;
    }
    // Any other type leaves path empty, so the call returns false below.
    default:
        break;
    }
    if (path.isEmpty())
        return false;

    // The reply only feeds the debug line. Once a file has been written, the call returns true
    // whether or not the peer answered.
    const std::optional<int> reply
        = platform::CopyDataChannel::send(kOcellusChannel, kOcellusOpen, ocellusPathPayload(path));
    qDebug() << "calling ocellus" << path << (reply.value_or(0) != 0);
    return true;
}

bool QmlHelper::isOcellusAvailable() const
{
    return platform::CopyDataChannel::exists(kOcellusChannel);
}

bool QmlHelper::isOcellusVisible() const
{
    // No peer, or no reply, counts as not visible.
    return platform::CopyDataChannel::send(kOcellusChannel, kOcellusIsVisible).value_or(0) != 0;
}

bool QmlHelper::hideOcellus() const
{
    // True whenever the send got a reply, whatever its value.
    return platform::CopyDataChannel::send(kOcellusChannel, kOcellusHide).has_value();
}

bool QmlHelper::cleanOcellusFiles() const
{
    // Files are left in place while the peer is visible, because it may be showing one of them.
    if (isOcellusVisible()) {
        qDebug() << "skip ocellus temp cleanup while Ocellus is visible";
        return false;
    }
    QDir dir(ocellusFolder());
    if (!dir.exists())
        return false;
    const QStringList files
        = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : files) {
        // A file that cannot be removed is logged and skipped; the call still returns true.
        if (!dir.remove(name))
            qWarning() << NESTREL_LOC << "Failed to remove" << name;
    }
    return true;
}

QString QmlHelper::getPortableTextFromKey(int key) const
{
    return TextUtils::getPortableTextFromKey(key);
}

QString QmlHelper::getSequenceFromEvent(const QJSValue& event) const
{
    return TextUtils::getSequenceFromEvent(event);
}

bool QmlHelper::isGlobalShortcutFree(const QString& sequence) const
{
    const QKeySequence seq = QKeySequence::fromString(sequence, QKeySequence::PortableText);
    // An empty sequence, or one whose first key is unknown, is never reported as free.
    if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown)
        return false;
    // Probes by actually registering the shortcut on a temporary object that lives only for this
    // call.
    QxtGlobalShortcut probe;
    const bool free = probe.setShortcut(seq);
    qDebug() << "[main]"
             << "hotkey probe" << sequence << free;
    return free;
}

QString QmlHelper::normalizeKeySequence(const QString& text) const
{
    return TextUtils::normalizeKeySequence(text);
}

bool QmlHelper::isBrowserUrl(const QString& text) const
{
    const QString s = text.trimmed();
    // Any whitespace inside the text rejects it outright.
    if (s.isEmpty() || s.contains(QRegularExpression(QStringLiteral("\\s"))))
        return false;
    const QUrl url(s, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Requires a valid strict parse, an http or https scheme and a non-empty host.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

bool QmlHelper::openInBrowser(const QString& text) const
{
    if (!isBrowserUrl(text)) {
        qWarning() << NESTREL_LOC << "not an http or https address";
        return false;
    }
    // Opens the same trimmed, strictly parsed form that was just validated.
    return QDesktopServices::openUrl(QUrl(text.trimmed(), QUrl::StrictMode));
}

bool QmlHelper::openUrlEntry(const QString& text)
{
    // Tolerant: the views hand over the decoded form, blanks and all.
    const QUrl url(text.trimmed());
    const QString scheme = url.scheme().toLower();
    // http and https go through the strict check, so a decoded address that contains blanks is
    // refused there.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return openInBrowser(text);
    // A mailto link needs a path, otherwise it has no recipient to open.
    if (url.isValid() && scheme == QLatin1String("mailto") && !url.path().isEmpty())
        return QDesktopServices::openUrl(url);
    // A file of the item itself, on this machine (no host: another machine's share is not it).
    if (url.isValid() && url.isLocalFile() && url.host().isEmpty()) {
        // The file check runs asynchronously and the call returns true at once. A missing file
        // later shows a toast with no window given.
        whenFilesThere({url}, [this, url](bool there) {
            if (there) {
                QDesktopServices::openUrl(url);
                return;
            }
            qWarning() << NESTREL_LOC << "url entry not opened: the file is not there";
            emit sigShowToastText(nullptr, tr("The file is not there"));
        });
        return true;
    }
    // The scheme only: the rest is clipboard content.
    qWarning() << NESTREL_LOC << "url entry not opened, scheme" << scheme;
    return false;
}
