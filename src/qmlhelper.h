#pragma once

#include <QColor>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QQuickItem>
#include <QQuickWindow>

class ProxyModel;
Q_MOC_INCLUDE("model/proxymodel.h")

// The process-wide hub between the QML views (singleton Utils of KX.API) and the application's
// own objects: window, toast, tray, theme, pause, paste, restart and quit requests travel as its
// signals. It also carries the invokable utilities the views call, and the hand-off of items to
// the preview program Ocellus.
class QmlHelper : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QmlHelper)

public:
    // The one hub, created on first use and destroyed at exit. Use it from the GUI thread.
    static QmlHelper* Instance();

    explicit QmlHelper(QObject* parent = nullptr);
    ~QmlHelper() override;

    // Text, colour and key utilities (TextUtils).
    Q_INVOKABLE QString getHex(const QColor& c) const;
    Q_INVOKABLE QString getRGB(const QColor& c) const;
    Q_INVOKABLE QString getHSV(const QColor& c) const;
    Q_INVOKABLE QString getHSL(const QColor& c) const;
    Q_INVOKABLE QString getCMYK(const QColor& c) const;
    Q_INVOKABLE QString getName(const QColor& c) const;
    Q_INVOKABLE QString leftChars(const QString& text, int n) const;
    Q_INVOKABLE QString convertHtml2Plain(const QString& html) const;
    Q_INVOKABLE QString convertPlain2Html(const QString& plain) const;
    Q_INVOKABLE QString getTextHead(const QString& text, bool is_html) const;
    Q_INVOKABLE QString getTextHeadEx(const QString& text, bool is_html) const;
    // What the details pane shows of a text: {text, rich}; HTML too costly to show formatted
    // comes as its plain text (rich false), shown a bounded part at a time.
    Q_INVOKABLE QVariantMap getPaneHead(const QString& text, bool is_html) const;
    // How much of a plain text the details pane lays out at once, in `parts` steps of a
    // bounded cost; the rest is shown on demand.
    Q_INVOKABLE int textShownLength(const QString& text, int parts) const;
    Q_INVOKABLE QString containedRichText(const QString& html) const;
    Q_INVOKABLE QString decodeLocalFileUrl(const QUrl& p) const;
    Q_INVOKABLE QString elidePath(const QString& path, const QFont& font, qreal width) const;
    Q_INVOKABLE bool drawsColorBitmapGlyphs(const QString& text, const QFont& font) const;
    Q_INVOKABLE bool isUrlExists(const QUrl& p) const;
    Q_INVOKABLE bool isFilePath(const QString& text) const;
    Q_INVOKABLE bool isWebUrl(const QString& text) const;
    Q_INVOKABLE bool isEmailUrl(const QString& text) const;
    Q_INVOKABLE bool isRichText(const QString& text) const;
    Q_INVOKABLE bool isColor(const QString& text) const;
    Q_INVOKABLE QColor getColorFromText(const QString& text) const;
    Q_INVOKABLE QString urlsAsText(const QVariant& v) const;

    // Window, file and image utilities.
    // "+" when running with administrator rights, else "".
    Q_INVOKABLE QString versionEx() const;
    // Stored (or first) main-window geometry fitted to the free area of the screen it opens on.
    Q_INVOKABLE QRect getAvailableWndPos(const QPoint& src_pt, const QSize& src_sz) const;
    // A sub-window of size sz centred on the free area of the screen wnd is on, shrunk to fit it.
    Q_INVOKABLE QRect getCentredWndRect(QWindow* wnd, const QSize& sz) const;
    // Outermost visible ancestor of c (c included) that is in l, or null.
    Q_INVOKABLE QQuickItem* getParentItem(const QList<QQuickItem*>& l, QQuickItem* c) const;
    Q_INVOKABLE double getDPI(QQuickItem* obj) const;
    // Saves the item's image as "Nestrel - <id>.png" on a worker thread, one save at a time;
    // every call ends in exactly one sigSaveImage2FolderDone ("" for a failure).
    Q_INVOKABLE void saveImage2Folder(ProxyModel* proxy_model, int proxy_row);
    // A local file path (text) or a list of URLs, shown in the file manager.
    Q_INVOKABLE bool revealInExplorer(const QVariant& var) const;
    Q_INVOKABLE QString getExportPath(QQuickWindow* o, const QString& title) const;
    Q_INVOKABLE QString getImportPath(QQuickWindow* o, const QString& title) const;
    // Whether a compositing manager runs: only then can windows draw translucent margins.
    Q_INVOKABLE bool isCompositing() const;
    // Links of rich text (the details pane, release notes) take this colour: the HTML reader
    // gives links the application palette's link colour, pure blue by default.
    Q_INVOKABLE void setLinkColor(const QColor& c) const;

    // Hand-off to the preview program: the item is written to the preview folder (a file item
    // goes by the path of its first file) and the path sent over the "OcellusWindowClass"
    // copy-data channel.
    Q_INVOKABLE bool callOcellus(ProxyModel* model, int index);
    Q_INVOKABLE bool isOcellusAvailable() const;
    // A peer that does not answer in time counts as not visible.
    Q_INVOKABLE bool isOcellusVisible() const;
    Q_INVOKABLE bool hideOcellus() const;
    // Empties the preview folder unless the preview program's window is visible.
    Q_INVOKABLE bool cleanOcellusFiles() const;

    Q_INVOKABLE QString getPortableTextFromKey(int key) const;
    Q_INVOKABLE QString getSequenceFromEvent(const QJSValue& event) const;
    // Portable text of a key sequence, normalized; "" when empty or not a valid sequence.
    Q_INVOKABLE QString normalizeKeySequence(const QString& text) const;

    // Whether the X session lets the program grab this hotkey (portable text) now: false when
    // another program holds it or it names no grabbable key. Nothing stays grabbed.
    Q_INVOKABLE bool isGlobalShortcutFree(const QString& sequence) const;

    // Only http and https addresses are offered and opened in the browser; other schemes
    // would hand clipboard text to whatever program claims them.
    Q_INVOKABLE bool isBrowserUrl(const QString& text) const;
    Q_INVOKABLE bool openInBrowser(const QString& text) const;
    // One entry of an item's URL list: a web or mail link as everywhere else, a file only as
    // an existing local file; every other scheme is refused.
    Q_INVOKABLE bool openUrlEntry(const QString& text) const;

signals:
    // Emitted from the image-saving thread; QML handlers get it queued.
    void sigSaveImage2FolderDone(QString path);
    void sigDirectPasteStart();
    void sigDirectPasteEnd();
    void sigUpdateAppTheme(bool is_dark_theme);
    void sigUpdateTrayIcon(bool is_visible);
    void sigUpdateGShortcutEnable(bool enable);
    void sigRestart();
    void sigQuitApp();
    void sigPauseChanged(bool is_paused);
    void sigUpdateDetails();
    void sigPreviewWithOcellus();
    void sigGotoFirstIndex();
    void sigCurItemMd5Changed(QString md5);
    void sigShowTrayText(QString text);
    // A null obj means the main window.
    void sigShowToastText(QObject* obj, QString msg);
    void sigShowWnd(bool hide_when_match);
    void sigShowWndMain(bool hide_when_match = true);
    void sigShowWndPin(bool hide_when_match = true);
    void sigHideWnd();
    void sigCloseWnd();
    void sigWndVisibleChanged(bool is_visible, QObject* obj);
    void sigShowSubWnd(QString qml_url, QString title, QString key);
    void sigMenuStayOnTop(bool c);
    void sigMenuSettings();
    void sigMenuReport();
    void sigMenuAbout();
    void sigMenuOcellus();
    void sigMenuCheckUpdate();
};

namespace qmlhelper_testing {
// Lets the next hand-off pass without waiting out the gate.
void resetOcellusGate();
// Whether an image save is under way (its worker thread has not finished).
bool isSavingImage();
} // namespace qmlhelper_testing
