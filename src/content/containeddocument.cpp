#include "containeddocument.h"

#include "inlineimages.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>

#include <utility>
#include <vector>

namespace Content {

namespace {

bool hasScheme(const QString& name, QLatin1StringView scheme)
{
    return name.startsWith(scheme, Qt::CaseInsensitive) && name.mid(scheme.size(), 1) == u":";
}

// Images inline in the HTML shown in one view: at most this many, of this many pixels in all,
// decoded to PNGs of at most kMaxShownSide (a few ms to load each); the rest are placeholders.
constexpr int kMaxShownImages = 64;
constexpr qint64 kMaxShownPixels = qint64(2) * kMaxShownSide * kMaxShownSide;
// An image whose size neither its HTML nor its decoding gives yet.
constexpr int kPlaceholderSide = 16;

// A grey of one pixel that a view stretches over the place of an image it does not show.
const QString& placeholderUrl()
{
    static const QString url = [] {
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(QColor(128, 128, 128, 64));
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        pixel.save(&png, "png");
        return QStringLiteral("data:image/png;base64,")
            + QString::fromLatin1(png.data().toBase64());
    }();
    return url;
}

// What a view loads of the resources a document names: the program's own as they are, inline
// images as InlineImages decodes them, within a budget for the view; nothing else.
class ResourceChoice
{
public:
    explicit ResourceChoice(InlineImages* images)
        : m_images(images)
    { }

    bool pending() const { return m_pending; }

    static bool isInline(const QString& name) { return hasScheme(name, QLatin1StringView("data")); }
    // Whether a view must not load name as it stands.
    static bool isForeign(const QString& name) { return !isProgramResource(name); }

    // An inline image as a view shows it in the place of an <img> (count of them in a row):
    // decoded, else a placeholder, at its declared size or its own, fitted to kMaxShownSide.
    QTextImageFormat image(QTextImageFormat format, int count)
    {
        const QSizeF declared(format.hasProperty(QTextFormat::ImageWidth) ? format.width() : 0,
                              format.hasProperty(QTextFormat::ImageHeight) ? format.height() : 0);
        const InlineImages::Shown decoded = inlineImage(format.name(), count);
        QSizeF size = decoded.size.isEmpty() ? QSizeF(kPlaceholderSide, kPlaceholderSide)
                                             : QSizeF(decoded.size);
        if (declared.width() > 0 && declared.height() > 0)
            size = declared;
        else if (declared.width() > 0)
            size = QSizeF(declared.width(), declared.width() * size.height() / size.width());
        else if (declared.height() > 0)
            size = QSizeF(declared.height() * size.width() / size.height(), declared.height());
        if (size.width() > kMaxShownSide || size.height() > kMaxShownSide)
            size.scale(kMaxShownSide, kMaxShownSide, Qt::KeepAspectRatio);
        format.setName(decoded.url.isEmpty() ? placeholderUrl() : decoded.url);
        format.setWidth(size.width());
        format.setHeight(size.height());
        return format;
    }
    // An inline background image as a view shows it: decoded, else none ("").
    QString background(const QString& name) { return inlineImage(name, 1).url; }

private:
    InlineImages::Shown inlineImage(const QString& name, int count)
    {
        if (!m_images || !isInline(name) || m_shown + count > kMaxShownImages)
            return {};
        m_shown += count;
        const InlineImages::Shown decoded = m_images->shown(name);
        m_pending = m_pending || decoded.pending;
        if (decoded.url.isEmpty())
            return {};
        const qint64 pixels = qint64(decoded.size.width()) * decoded.size.height() * count;
        if (m_pixels + pixels > kMaxShownPixels)
            return {};
        m_pixels += pixels;
        return decoded;
    }

    InlineImages* m_images;
    int m_shown = 0;
    qint64 m_pixels = 0;
    bool m_pending = false;
};

QString backgroundOf(const QTextFormat& format)
{
    return format.stringProperty(QTextFormat::BackgroundImageUrl);
}

bool foreignBackground(const QTextFormat& format)
{
    return format.hasProperty(QTextFormat::BackgroundImageUrl)
        && ResourceChoice::isForeign(backgroundOf(format));
}

// format with its background as choice shows it: an inline image decoded, else none.
template<typename Format> Format withBackground(Format format, ResourceChoice& choice)
{
    const QString shown = choice.background(backgroundOf(format));
    if (shown.isEmpty())
        format.clearProperty(QTextFormat::BackgroundImageUrl);
    else
        format.setProperty(QTextFormat::BackgroundImageUrl, shown);
    return format;
}

// Gives every resource reference of the document but the program's own what choice shows of
// it: images and background images of blocks, characters, frames and table cells. The text's
// images and backgrounds are chosen in reading order, so that the budget goes to those the user
// sees first.
void containResources(QTextDocument& doc, ResourceChoice& choice)
{
    struct Change
    {
        int position;
        int length;
        QTextCharFormat format; // for images: one without a name is removed
    };
    std::vector<std::pair<QTextBlock, QTextBlockFormat>> blocks;
    std::vector<Change> formats;
    std::vector<Change> images;
    const QColor linkColor = QGuiApplication::palette().link().color();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (foreignBackground(block.blockFormat()))
            blocks.emplace_back(block, withBackground(block.blockFormat(), choice));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            bool changed = false;
            // The parser gave links the palette's colour; written out, it would beat the view's
            // own link colour.
            if (format.isAnchor() && format.foreground().color() == linkColor) {
                format.clearProperty(QTextFormat::ForegroundBrush);
                changed = true;
            }
            const Change change {fragment.position(), fragment.length(), format};
            if (format.isImageFormat()
                && ResourceChoice::isForeign(format.toImageFormat().name())) {
                const QTextImageFormat image = format.toImageFormat();
                images.push_back({change.position, change.length,
                                  ResourceChoice::isInline(image.name())
                                      ? choice.image(image, change.length)
                                      : QTextImageFormat()});
            } else if (foreignBackground(format)) {
                formats.push_back({change.position, change.length, withBackground(format, choice)});
            } else if (changed) {
                formats.push_back(change);
            }
        }
    }
    for (const auto& [block, format] : blocks)
        QTextCursor(block).setBlockFormat(format);
    QTextCursor cursor(&doc);
    const auto select = [&cursor](const Change& change) {
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
    };
    for (const Change& change : formats) {
        select(change);
        cursor.setCharFormat(change.format);
    }
    // From the end, so that the positions still hold.
    for (auto image = images.rbegin(); image != images.rend(); ++image) {
        select(*image);
        if (image->format.toImageFormat().name().isEmpty())
            cursor.removeSelectedText();
        else
            cursor.setCharFormat(image->format);
    }
    std::vector<QTextFrame*> frames {doc.rootFrame()};
    while (!frames.empty()) {
        QTextFrame* frame = frames.back();
        frames.pop_back();
        for (QTextFrame* child : frame->childFrames())
            frames.push_back(child);
        if (foreignBackground(frame->frameFormat()))
            frame->setFrameFormat(withBackground(frame->frameFormat(), choice));
        auto* table = qobject_cast<QTextTable*>(frame);
        for (int row = 0; table && row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() == row && cell.column() == column
                    && foreignBackground(cell.format()))
                    cell.setFormat(withBackground(cell.format(), choice));
            }
        }
    }
}

bool hasForeignImage(const QTextDocument& doc)
{
    for (const QTextFormat& format : doc.allFormats()) {
        if ((format.isImageFormat() && ResourceChoice::isForeign(format.toImageFormat().name()))
            || foreignBackground(format))
            return true;
    }
    return false;
}

} // namespace

bool isProgramResource(const QString& name)
{
    return hasScheme(name, QLatin1StringView("qrc"));
}

QVariant ContainedDocument::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    return QByteArray(); // loaded, empty: the document does not try on its own
}

QString containedHtml(QTextDocument& doc, const QString& html, InlineImages* images, bool* pending)
{
    // Style sheets (linked or imported) and CSS backgrounds are read while the HTML is parsed.
    static const QRegularExpression parseTimeLoads(QStringLiteral("<link|@import|url\\s*\\("),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (pending)
        *pending = false;
    if (!hasForeignImage(doc) && !parseTimeLoads.match(html).hasMatch())
        return html;
    ResourceChoice choice(images);
    containResources(doc, choice);
    if (pending)
        *pending = choice.pending();
    // Qt writes its own default font on the body; the view's font must hold instead.
    static const QRegularExpression body(QStringLiteral("<body style=\"[^\"]*\">"));
    return doc.toHtml().replace(body, QStringLiteral("<body>"));
}

QString containedRichText(const QString& html)
{
    ContainedDocument doc;
    doc.setHtml(html);
    return containedHtml(doc, html);
}

} // namespace Content
