/*
 * Turns the program's arguments into an AppContext. normalizeArguments first rewrites each
 * Windows-style spelling into the single "--" form the parser knows, and leaves argument 0
 * untouched. parseCommandLine then lets QCommandLineParser check the result and derives uninstall
 * mode from the option or from the program's file name. It reads the folder only where that
 * applies, and silent mode switches update mode off.
 */
#include "commandline.h"

#include "setupconstants.h"
#include "utilities.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// Strips one prefix ("--" is tested before "-" and "/"), compares the rest without case and
// returns the canonical form of a known name. Anything else comes back unchanged for the parser to
// accept or reject, including a bare "--", "-" or "/" and a plain word. Example: "/D=C:\x" gives
// key "D=C:\x" and lower "d=c:\x", so the result is "--dir=C:\x", with the value's case taken from
// key.
QString normalizeArgument(const QString& arg)
{
    QString key;
    if (arg.startsWith(QLatin1String("--")))
        key = arg.mid(2);
    else if (arg.startsWith(u'-') || arg.startsWith(u'/'))
        key = arg.mid(1);
    if (key.isEmpty())
        return arg;

    const QString lower = key.toLower();
    if (lower == QLatin1String("s") || lower == QLatin1String("silent"))
        return QStringLiteral("--silent");
    if (lower == QLatin1String("u") || lower == QLatin1String("uninstall"))
        return QStringLiteral("--uninstall");
    if (lower == QLatin1String("d") || lower == QLatin1String("dir"))
        return QStringLiteral("--dir");
    if (lower == QLatin1String("l") || lower == QLatin1String("log-console"))
        return QStringLiteral("--log-console");
    if (lower == QLatin1String("h") || lower == QLatin1String("help")
        || lower == QLatin1String("?"))
        return QStringLiteral("--help");
    // The parser's update option requires a value, so a bare "update" is given "1"; otherwise
    // parsing would end on a missing value.
    if (lower == QLatin1String("update"))
        return QStringLiteral("--update=1");
    // The value is cut from key, not lower, so its case survives; the offset skips "update=".
    if (lower.startsWith(QLatin1String("update=")))
        return QStringLiteral("--update=") + key.mid(7);
    if (lower.startsWith(QLatin1String("d=")))
        return QStringLiteral("--dir=") + key.mid(2);
    if (lower.startsWith(QLatin1String("dir=")))
        return QStringLiteral("--dir=") + key.mid(4);
    return arg;
}

} // namespace

// Index 0 is the program path and is copied as it is, so a program file whose name looks like an
// option is never rewritten.
QStringList normalizeArguments(const QStringList& arguments)
{
    QStringList result;
    result.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i)
        result << (i == 0 ? arguments.at(i) : normalizeArgument(arguments.at(i)));
    return result;
}

AppContext parseCommandLine()
{
    return parseCommandLine(QCoreApplication::arguments());
}

AppContext parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("%1 Installer").arg(Setup::kProductName));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption uninstallOption({QStringLiteral("u"), QStringLiteral("uninstall")},
                                             QStringLiteral("Run in uninstall mode"));
    const QCommandLineOption dirOption({QStringLiteral("d"), QStringLiteral("dir")},
                                       QStringLiteral("Target installation directory"),
                                       QStringLiteral("path"));
    const QCommandLineOption silentOption({QStringLiteral("s"), QStringLiteral("silent")},
                                          QStringLiteral("Silent mode (no UI)"));
    const QCommandLineOption logConsoleOption({QStringLiteral("l"), QStringLiteral("log-console")},
                                              QStringLiteral("Log to console instead of file"));
    const QCommandLineOption updateOption(QStringLiteral("update"),
                                          QStringLiteral("Update mode (ignored with --silent)"),
                                          QStringLiteral("value"));
    parser.addOptions({uninstallOption, dirOption, silentOption, logConsoleOption, updateOption});
    // The parser sees the normalised list, while the raw arguments are still used below for the
    // program's own path.
    parser.process(normalizeArguments(arguments));

    AppContext context;
    // Only the exact value "1" turns update mode on; "--update=0" or any other value leaves it
    // off.
    context.updateMode = parser.value(updateOption) == QLatin1String("1");
    // Only the part of the file name before the first dot is compared with Setup::kUninstExe,
    // ignoring case, so "Uninst.x.y" compares as "Uninst".
    const QString programName = QFileInfo(arguments.value(0)).fileName();
    context.uninstall = parser.isSet(uninstallOption)
        || programName.section(u'.', 0, 0).compare(Setup::kUninstExe, Qt::CaseInsensitive) == 0;
    // showHelp(1) prints the help text and ends the process with exit code 1, before any other
    // field is filled.
    if (context.updateMode && context.uninstall) {
        qDebug() << "[cli]"
                 << "error: --update and --uninstall are mutually exclusive";
        parser.showHelp(1);
    }

    // An uninstaller finds the installation itself; only a staged copy is told the folder its
    // stager was started from.
    const bool stagedCopy = isUnder(setupWorkDir(), QFileInfo(arguments.value(0)).absolutePath());
    // In uninstall mode "--dir" is honoured only for a staged copy; otherwise installDir stays
    // empty and is left for main to resolve.
    if (!context.uninstall || stagedCopy) {
        const QString dir = parser.value(dirOption);
        if (!dir.isEmpty()) {
            // Backslashes become "/" before cleaning, so "C:\a\..\b\" ends up as "C:/b".
            context.installDir = QDir::cleanPath(QString(dir).replace(u'\\', u'/'));
            qDebug() << "[cli]"
                     << "dir:" << context.installDir;
        }
    }

    context.silent = parser.isSet(silentOption);
    // Silent beats update: a silent run given "--update=1" performs a plain silent install.
    if (context.silent) {
        context.updateMode = false;
        qDebug() << "[cli]"
                 << "slient updateMode is not supported, use silent install instead";
    }
    context.logConsole = parser.isSet(logConsoleOption);
    return context;
}
