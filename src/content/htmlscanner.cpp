/*
 * Resolves named entities through Qt for HtmlScanner, and turns HTML into plain text in one pass
 * of the scanner. plainTextOf reads text and tags in turn, folds white space, starts a new line at
 * each block tag and drops hidden elements, carrying hiddenBy and the pre depth from tag to tag.
 */
#include "htmlscanner.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTextDocumentFragment>

namespace Content {

QString HtmlScanner::namedEntity(QStringView name)
{
    // Every scanner shares this cache, so a mutex guards it; each distinct name costs one Qt
    // parse, then only a lookup.
    static QMutex mutex;
    static QHash<QString, QString> known;
    const QMutexLocker lock(&mutex);
    const QString key = name.toString();
    const auto found = known.constFind(key);
    if (found != known.cend())
        return *found;
    const QString alone = QLatin1Char('&') + key + QLatin1Char(';');
    QString text = QTextDocumentFragment::fromHtml(alone).toPlainText();
    // Qt gives an unknown entity back unchanged; the empty result makes entity() keep a plain '&'.
    if (text == alone)
        text.clear();
    known.insert(key, text);
    return text;
}

QString plainTextOf(const QString& html)
{
    static const QSet<QString> blocks
        = {"address", "blockquote", "br",    "caption", "center", "dd", "div", "dl", "dt",
           "h1",      "h2",         "h3",    "h4",      "h5",     "h6", "hr",  "li", "ol",
           "p",       "pre",        "table", "td",      "th",     "tr", "ul"};
    static const QSet<QString> hidden = {"head", "title", "style", "script"};
    QString result;
    QString hiddenBy;
    int pre = 0;
    const auto append = [&](const QString& text) {
        if (pre > 0) {
            result += text;
            return;
        }
        for (const QChar c : text) {
            if (!c.isSpace())
                result += c;
            else if (!result.isEmpty() && !result.back().isSpace())
                result += QLatin1Char(' ');
        }
    };
    HtmlScanner scanner(html);
    QString text;
    HtmlScanner::Tag tag;
    for (;;) {
        const bool more = scanner.next(text, tag);
        // Text is appended before its tag is judged, so the last stretch, read when more is false,
        // is kept too.
        if (hiddenBy.isEmpty())
            append(text);
        if (!more)
            break;
        const bool end = tag.name.startsWith(QLatin1Char('/'));
        const QString name = end ? tag.name.mid(1) : tag.name;
        // Inside head, title, style or script, all tags are skipped until the first end tag of
        // that name.
        if (!hiddenBy.isEmpty()) {
            if (end && name == hiddenBy)
                hiddenBy.clear();
            continue;
        }
        if (!end && hidden.contains(name)) {
            hiddenBy = name;
            continue;
        }
        if (name == u"pre")
            pre = qMax(0, pre + (end ? -1 : 1));
        if (blocks.contains(name)) {
            // A block tag drops the trailing folded space and starts a new line unless the result
            // is empty or already ends in one, so "<p>a </p><p>b" gives "a\nb".
            if (result.endsWith(QLatin1Char(' ')))
                result.chop(1);
            if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')))
                result += QLatin1Char('\n');
        }
    }
    return result.trimmed();
}

} // namespace Content
