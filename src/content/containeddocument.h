#pragma once

#include <QString>
#include <QTextDocument>
#include <QUrl>

// Rich text that reads nothing the user did not ask for: a view shows copied HTML without
// loading the files and places it names.
namespace Content {

// Program resources and inline data: the only resources rich text may load.
bool isProgramResource(const QUrl& url);

// A document that loads no resource its HTML names but the program's own and inline data:
// a copied <img>, background or style sheet naming a local file must not read it (nor wait on
// it when it is a pipe), and nothing is fetched from elsewhere.
class ContainedDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// HTML for a rich-text view that names no resource but the program's own: images, backgrounds
// and style sheets naming local files or other places are left out. HTML that names none comes
// back unchanged. Every rich-text view shows its HTML through this.
QString containedRichText(const QString& html);
// containedRichText of html, parsed into doc (which it changes).
QString containedHtml(QTextDocument& doc, const QString& html);

} // namespace Content
