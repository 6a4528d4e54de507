#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// A launcher file of the freedesktop.org Desktop Entry format (type Application): what stands in
// for a shell link. Only the keys a link needs are kept.
struct DesktopEntry
{
    QString name;
    QStringList exec; // program and arguments, unquoted
    QString workingDir; // key "Path"; may be empty
    QString icon; // key "Icon": an image file or a theme icon name; may be empty
    QStringList categories; // key "Categories" (menu placement); may be empty
};

// One Exec argument quoted by the Desktop Entry rules: in double quotes, with '"', '`', '$' and
// '\' escaped by a backslash. Always quoted, so a path never splits or expands.
QString quoteExecArgument(const QString& arg);

// The Exec value as it stands in the file: each argument quoted, literal '%' doubled (no field
// code is ever written), then escaped as a string value.
QString execValue(const QStringList& args);

// The inverse of execValue for any valid Exec value: the arguments with quoting, string escapes
// and "%%" undone. Field codes ("%f", "%U", ...) are dropped. ok is false for an unterminated
// quote or an empty value.
QStringList splitExecValue(const QString& value, bool* ok = nullptr);

// String-type value escapes: "\\", "\n", "\t", "\r" (and "\s" for a leading blank).
QString escapeStringValue(const QString& text);
QString unescapeStringValue(const QString& value);

// Writes the file atomically (its folder must exist). Type=Application, Terminal=false.
bool writeDesktopEntry(const QString& path, const DesktopEntry& entry);

// A launcher at linkPath, named after the file, that starts targetPath in targetPath's folder.
bool writeLauncher(const QString& linkPath, const QString& targetPath, const QString& icon = {},
                   const QStringList& categories = {});

// Reads the "Desktop Entry" group of the file. False when it cannot be read or has no Exec.
bool readDesktopEntry(const QString& path, DesktopEntry* entry);

} // namespace platform
