/*
 * Writes and reads launcher files of the Desktop Entry format. When writing, each Exec argument is
 * quoted, then '%' is doubled, then the string-value escapes are applied, in that order. Reading
 * undoes the same layers in reverse: string escapes, then quote splitting, then "%%".
 * unescapeStringValue leaves unknown backslash pairs in place so that the Exec quoting layer still
 * sees its own escapes. Files are written through QSaveFile, and reading keeps only Exec, Name and
 * Path.
 */
#include "common/platform/desktopentry.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {
namespace {

// A group header must equal this line exactly once a trailing CR is dropped.
const QLatin1String kGroup("[Desktop Entry]");

bool isFieldCode(const QString& token)
{
    // Only an unquoted two-character token such as %f or %U counts as a field code, so a token
    // like %x or %fx stays an argument.
    return token.size() == 2 && token.at(0) == u'%'
        && QStringLiteral("fFuUdDnNickvm").contains(token.at(1));
}

// "%%" stands for one '%'; any other '%' is kept as it is.
QString undoPercentEscapes(const QString& token)
{
    QString out;
    out.reserve(token.size());
    for (int i = 0; i < token.size(); ++i) {
        out += token.at(i);
        // After a '%' that is followed by a second '%', the second one is skipped: "100%%" becomes
        // "100%", while "a%b" stays as it is.
        if (token.at(i) == u'%' && i + 1 < token.size() && token.at(i + 1) == u'%')
            ++i;
    }
    return out;
}

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

} // namespace

QString quoteExecArgument(const QString& arg)
{
    QString out;
    out.reserve(arg.size() + 2);
    out += u'"';
    for (const QChar c : arg) {
        // These are the four characters that keep a meaning inside double quotes; a space needs no
        // escape because the quotes already keep it in one argument, so say "hi" becomes "say
        // \"hi\"".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString execValue(const QStringList& args)
{
    QStringList quoted;
    quoted.reserve(args.size());
    for (const QString& arg : args)
        quoted << quoteExecArgument(arg).replace(u'%', QLatin1String("%%"));
    return escapeStringValue(quoted.join(u' '));
}

QStringList splitExecValue(const QString& value, bool* ok)
{
    const QString s = unescapeStringValue(value);
    QStringList args;
    bool valid = true;
    int i = 0;
    while (i < s.size()) {
        if (isSeparator(s.at(i))) {
            ++i;
            continue;
        }
        QString token;
        bool quotedToken = false;
        // A token runs until an unquoted separator, so quoted parts join the text around them:
        // ab"c d"e gives the single argument abc de.
        while (i < s.size() && !isSeparator(s.at(i))) {
            if (s.at(i) != u'"') {
                token += s.at(i++);
                continue;
            }
            quotedToken = true;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                const QChar c = s.at(i);
                if (c == u'"') {
                    closed = true;
                    ++i;
                    break;
                }
                // Inside quotes, a backslash is consumed only before one of the four escapable
                // characters; in any other case it is kept, so "a\b" gives a\b.
                if (c == u'\\' && i + 1 < s.size()
                    && QStringLiteral("\"`$\\").contains(s.at(i + 1))) {
                    token += s.at(i + 1);
                    i += 2;
                    continue;
                }
                token += c;
                ++i;
            }
            // An unterminated quote takes in the rest of the value and makes the whole result
            // invalid.
            if (!closed)
                valid = false;
        }
        // A quoted "%f" is kept as a literal argument.
        if (!quotedToken && isFieldCode(token))
            continue;
        // "%%" is undone only after the quotes are removed, the reverse of the order execValue
        // uses.
        args << undoPercentEscapes(token);
    }
    // A value made only of blanks or field codes names no program, so it counts as invalid.
    if (args.isEmpty())
        valid = false;
    if (ok)
        *ok = valid;
    return valid ? args : QStringList();
}

QString escapeStringValue(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // Only a blank at position 0 needs \s, because readDesktopEntry strips leading blanks
        // alone; a leading tab is already written as \t.
        const QChar c = text.at(i);
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u' ' && i == 0) // readers drop blanks after '='
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

QString unescapeStringValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end of the value is copied as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Moves i onto the escape letter, so the loop's ++i resumes after the pair: "a\sb" yields
        // "a b".
        const QChar next = value.at(++i);
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'\\')
            out += u'\\';
        else { // not a string escape: left to the next layer (Exec quoting)
            out += c;
            out += next;
        }
    }
    return out;
}

bool writeDesktopEntry(const QString& path, const DesktopEntry& entry)
{
    // An entry with no program is refused before anything is opened, so any existing file at path
    // stays untouched.
    if (entry.exec.isEmpty() || entry.exec.constFirst().isEmpty())
        return false;
    QString text = kGroup + u'\n';
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Name=") + escapeStringValue(entry.name) + u'\n';
    text += QLatin1String("Exec=") + execValue(entry.exec) + u'\n';
    if (!entry.workingDir.isEmpty())
        text += QLatin1String("Path=") + escapeStringValue(entry.workingDir) + u'\n';
    if (!entry.icon.isEmpty())
        text += QLatin1String("Icon=") + escapeStringValue(entry.icon) + u'\n';
    if (!entry.categories.isEmpty())
        text += QLatin1String("Categories=") + entry.categories.join(u';') + u';' + u'\n';
    text += QLatin1String("Terminal=false\n");

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    // A short write discards the temporary file, and only commit replaces the file at path.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeLauncher(const QString& linkPath, const QString& targetPath, const QString& icon,
                   const QStringList& categories)
{
    DesktopEntry entry;
    entry.icon = icon;
    entry.categories = categories;
    // completeBaseName drops only the last suffix, so a link at My.App.desktop gets the name
    // My.App.
    entry.name = QFileInfo(linkPath).completeBaseName();
    entry.exec = QStringList {targetPath};
    entry.workingDir = QFileInfo(targetPath).absolutePath();
    return writeDesktopEntry(linkPath, entry);
}

bool readDesktopEntry(const QString& path, DesktopEntry* entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());

    DesktopEntry read;
    bool inGroup = false;
    bool haveExec = false, haveName = false, havePath = false;
    // One trailing '\r' is dropped from each line, so files with CRLF line ends read the same.
    for (const QString& rawLine : text.split(u'\n')) {
        QString line = rawLine;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'[')) {
            // Every header line switches groups, so keys under any other group, such as an action
            // group, are ignored until [Desktop Entry] comes back.
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup || line.isEmpty() || line.startsWith(u'#'))
            continue;
        const int eq = line.indexOf(u'=');
        // Lines without '=', or with '=' as their first character (an empty key), are skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1);
        int lead = 0;
        // Only blanks after '=' are stripped; a leading blank meant to stay was written as \s and
        // survives this step.
        while (lead < value.size() && (value.at(lead) == u' ' || value.at(lead) == u'\t'))
            ++lead;
        value.remove(0, lead);
        // The first of a repeated key counts, as in the common readers.
        if (key == QLatin1String("Exec") && !haveExec) {
            bool ok = false;
            read.exec = splitExecValue(value, &ok);
            haveExec = ok;
            // A malformed first Exec fails the whole read and leaves *entry untouched, even when a
            // valid Exec comes later.
            if (!ok)
                return false;
        } else if (key == QLatin1String("Name") && !haveName) {
            read.name = unescapeStringValue(value);
            haveName = true;
        } else if (key == QLatin1String("Path") && !havePath) {
            read.workingDir = unescapeStringValue(value);
            havePath = true;
        }
    }
    if (!haveExec)
        return false;
    // entry may be null, which lets a caller only check whether the file is a usable launcher.
    if (entry)
        *entry = read;
    return true;
}

} // namespace platform
