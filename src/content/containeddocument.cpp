#include "containeddocument.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <utility>
#include <vector>

namespace Content {

namespace {

// Removes every resource reference but the program's own from the document: images, and
// background images of blocks, characters, frames and table cells.
void dropForeignResources(QTextDocument& doc)
{
    const auto foreignBackground = [](const QTextFormat& format) {
        return format.hasProperty(QTextFormat::BackgroundImageUrl)
            && !isProgramResource(QUrl(format.stringProperty(QTextFormat::BackgroundImageUrl)));
    };
    std::vector<std::pair<int, int>> images;
    std::vector<std::pair<int, int>> backgrounds;
    std::vector<std::pair<int, int>> links;
    std::vector<QTextBlock> blocks;
    const QColor linkColor = QGuiApplication::palette().link().color();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (foreignBackground(block.blockFormat()))
            blocks.push_back(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() && !isProgramResource(QUrl(format.toImageFormat().name())))
                images.emplace_back(fragment.position(), fragment.length());
            else if (foreignBackground(format))
                backgrounds.emplace_back(fragment.position(), fragment.length());
            // The parser gave links the palette's colour; written out, it would beat the view's
            // own link colour.
            if (format.isAnchor() && format.foreground().color() == linkColor)
                links.emplace_back(fragment.position(), fragment.length());
        }
    }
    QTextCursor cursor(&doc);
    for (const QTextBlock& block : blocks) {
        QTextBlockFormat format = block.blockFormat();
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        QTextCursor(block).setBlockFormat(format);
    }
    const auto clearProperty
        = [&cursor](const std::vector<std::pair<int, int>>& ranges, int property) {
              for (const auto& [position, length] : ranges) {
                  cursor.setPosition(position);
                  cursor.setPosition(position + length, QTextCursor::KeepAnchor);
                  QTextCharFormat format = cursor.charFormat();
                  format.clearProperty(property);
                  cursor.setCharFormat(format);
              }
          };
    clearProperty(backgrounds, QTextFormat::BackgroundImageUrl);
    clearProperty(links, QTextFormat::ForegroundBrush);
    // From the end, so that the positions still hold.
    std::reverse(images.begin(), images.end());
    for (const auto& [position, length] : images) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    std::vector<QTextFrame*> frames {doc.rootFrame()};
    while (!frames.empty()) {
        QTextFrame* frame = frames.back();
        frames.pop_back();
        for (QTextFrame* child : frame->childFrames())
            frames.push_back(child);
        QTextFrameFormat format = frame->frameFormat();
        if (foreignBackground(format)) {
            format.clearProperty(QTextFormat::BackgroundImageUrl);
            frame->setFrameFormat(format);
        }
        auto* table = qobject_cast<QTextTable*>(frame);
        for (int row = 0; table && row < table->rows(); ++row) {
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cellFormat = cell.format();
                if (cell.row() == row && cell.column() == column && foreignBackground(cellFormat)) {
                    cellFormat.clearProperty(QTextFormat::BackgroundImageUrl);
                    cell.setFormat(cellFormat);
                }
            }
        }
    }
}

bool hasForeignImage(const QTextDocument& doc)
{
    for (const QTextFormat& format : doc.allFormats()) {
        if ((format.isImageFormat() && !isProgramResource(QUrl(format.toImageFormat().name())))
            || (format.hasProperty(QTextFormat::BackgroundImageUrl)
                && !isProgramResource(
                    QUrl(format.stringProperty(QTextFormat::BackgroundImageUrl)))))
            return true;
    }
    return false;
}

} // namespace

bool isProgramResource(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"qrc" || scheme == u"data";
}

QVariant ContainedDocument::loadResource(int type, const QUrl& name)
{
    if (isProgramResource(name))
        return QTextDocument::loadResource(type, name);
    return QByteArray(); // loaded, empty: the document does not try on its own
}

QString containedHtml(QTextDocument& doc, const QString& html)
{
    // Style sheets (linked or imported) and CSS backgrounds are read while the HTML is parsed.
    static const QRegularExpression parseTimeLoads(QStringLiteral("<link|@import|url\\s*\\("),
                                                   QRegularExpression::CaseInsensitiveOption);
    if (!hasForeignImage(doc) && !parseTimeLoads.match(html).hasMatch())
        return html;
    dropForeignResources(doc);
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
