#pragma once

#include <QString>
#include <QTextDocument>
#include <QUrl>

// Rich text that reads nothing the user did not ask for: a view shows copied HTML without
// loading the files and places it names.
namespace Content {

class InlineImages;

// Whether a resource name (as HTML gives it) names the program's own resources: the only ones a
// rich-text view loads as they stand.
bool isProgramResource(const QString& name);

// A document that loads no resource its HTML names: parsing, pricing and converting HTML read
// the HTML alone. A copied <img>, background or style sheet naming a local file must not read it
// (nor wait on it when it is a pipe), nothing is fetched from elsewhere, and an inline image is
// not decoded (Qt would decode it at its declared size).
class ContainedDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// HTML for a rich-text view that names no resource but the program's own: images, backgrounds
// and style sheets naming local files or other places are left out, and inline images are
// placeholders. HTML that names none comes back unchanged. Every rich-text view shows its HTML
// through this.
QString containedRichText(const QString& html);
// containedRichText of html, parsed into doc (which it changes). With images, inline images are
// shown as it decodes them, a bounded number of bounded size; pending tells whether one of them
// is still being decoded (images signals when).
QString containedHtml(QTextDocument& doc, const QString& html, InlineImages* images = nullptr,
                      bool* pending = nullptr);

} // namespace Content
