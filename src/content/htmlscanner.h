#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <utility>

namespace Content {

// Walks HTML as Qt's parser reads it: tags (names and attribute values with entities resolved,
// quoted values kept whole, comments and declarations skipped) and the text between them.
// One pass, no tree: cheap on any input.
class HtmlScanner
{
public:
    struct Tag
    {
        QString name; // lower case, with a leading '/' for an end tag
        QList<std::pair<QString, QString>> attributes; // keys lower case
        bool closed = false; // written as "<name ... />"
    };

    explicit HtmlScanner(QStringView html)
        : m_html(html)
    { }

    // The text up to the next tag (entities resolved), then that tag; false at the end, with
    // the last stretch of text.
    bool next(QString& text, Tag& tag)
    {
        text.clear();
        while (m_pos < m_html.size()) {
            const QChar c = m_html[m_pos++];
            if (c == u'<') {
                if (readTag(tag))
                    return true;
            } else if (c == u'&') {
                text += entity();
            } else {
                text += c;
            }
        }
        return false;
    }

private:
    bool atEnd() const { return m_pos >= m_html.size(); }
    bool at(QChar c) const { return !atEnd() && m_html[m_pos] == c; }
    void eatSpace()
    {
        while (!atEnd() && m_html[m_pos].isSpace())
            ++m_pos;
    }
    void skipPast(QChar c)
    {
        while (!atEnd() && m_html[m_pos++] != c) { }
    }

    // After the '&'. Qt resolves entities of up to 8 characters ending in ';', in text as in
    // tag names and attributes; anything else is a plain '&'.
    QString entity()
    {
        const qsizetype semicolon = m_html.mid(m_pos, 9).indexOf(u';');
        const QStringView name = semicolon > 0 ? m_html.mid(m_pos, semicolon) : QStringView();
        if (name.isEmpty()
            || std::any_of(name.begin(), name.end(), [](QChar c) { return c.isSpace(); }))
            return QStringLiteral("&");
        QString resolved;
        if (name.size() > 1 && name[0] == u'#') {
            bool ok = false;
            const bool hex = name.size() > 2 && name[1].toLower() == u'x';
            const char32_t code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && code > 0 && code <= 0x10ffff)
                resolved = QString::fromUcs4(&code, 1);
        } else {
            resolved = namedEntity(name);
        }
        if (resolved.isEmpty())
            return QStringLiteral("&");
        m_pos += name.size() + 1;
        return resolved;
    }

    // The characters Qt gives a named entity ("" for none), asked of Qt once per name on the
    // entity alone, which costs nothing.
    static QString namedEntity(QStringView name);

    // A quoted value up to its quote, else a run up to a space, '=', '<', '>' or "/>".
    QString word()
    {
        QString result;
        if (at(u'"') || at(u'\'')) {
            const QChar quote = m_html[m_pos++];
            while (!atEnd()) {
                const QChar c = m_html[m_pos++];
                if (c == quote)
                    break;
                result += c == u'&' ? entity() : QString(c);
            }
            return result;
        }
        while (!atEnd()) {
            const QChar c = m_html[m_pos];
            if (c == u'>' || c == u'<' || c == u'=' || c.isSpace()
                || (c == u'/' && m_html.mid(m_pos + 1, 1) == u">"))
                break;
            ++m_pos;
            result += c == u'&' ? entity() : QString(c);
        }
        return result;
    }

    // After the '<'; false for a comment or declaration, which is skipped.
    bool readTag(Tag& tag)
    {
        tag.name.clear();
        tag.attributes.clear();
        tag.closed = false;
        eatSpace();
        if (at(u'!')) {
            if (m_html.mid(m_pos, 3) == u"!--") {
                const qsizetype end = m_html.indexOf(u"-->", m_pos + 3);
                m_pos = end < 0 ? m_html.size() : end + 3;
            } else {
                skipPast(u'>');
            }
            return false;
        }
        if (at(u'/')) {
            ++m_pos;
            tag.name = QLatin1Char('/') + word().toLower();
            skipPast(u'>');
            return true;
        }
        tag.name = word().toLower();
        for (;;) {
            eatSpace();
            if (atEnd() || at(u'>') || at(u'/'))
                break;
            const QString key = word().toLower();
            if (key.isEmpty())
                break;
            QString value = QStringLiteral("1");
            eatSpace();
            if (at(u'=')) {
                ++m_pos;
                eatSpace();
                value = word();
            }
            if (!value.isEmpty())
                tag.attributes.append({key, value});
        }
        // Qt closes the element for a '/' anywhere before the '>'.
        while (!atEnd()) {
            const QChar c = m_html[m_pos++];
            if (c == u'>')
                break;
            tag.closed = tag.closed || c == u'/';
        }
        return true;
    }

    QStringView m_html;
    qsizetype m_pos = 0;
};

// The text of HTML too costly to hand to Qt: the text between the tags, blocks, rows and cells
// on lines of their own, white space folded as HTML does (kept in <pre>), the content of head,
// title, style and script left out.
QString plainTextOf(const QString& html);

} // namespace Content
