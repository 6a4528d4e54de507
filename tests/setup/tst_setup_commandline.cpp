// The installer's command line: the normalisation table, the parsed record, and what the real
// program answers for help, version and bad input.
#include "commandline.h"

#include "setupsandbox.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

// Qt Test runs each private slot as a test and feeds each slot ending in _data as the row table
// for the slot of the same name without that suffix.
class TestSetupCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalization_data()
    {
        // Each row pairs one raw argument with the exact text normalisation must give for it, or
        // the same text where it must pass through untouched.
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        // Short letters map to long names, and a "/" or "-" prefix becomes "--", so "/S", "-s" and
        // "-silent" all give "--silent".
        QTest::newRow("/S") << "/S"
                            << "--silent";
        QTest::newRow("-silent") << "-silent"
                                 << "--silent";
        QTest::newRow("--SILENT") << "--SILENT"
                                  << "--silent";
        QTest::newRow("-s") << "-s"
                            << "--silent";
        QTest::newRow("/u") << "/u"
                            << "--uninstall";
        QTest::newRow("-Uninstall") << "-Uninstall"
                                    << "--uninstall";
        QTest::newRow("/d") << "/d"
                            << "--dir";
        QTest::newRow("--DIR") << "--DIR"
                               << "--dir";
        QTest::newRow("/l") << "/l"
                            << "--log-console";
        QTest::newRow("-Log-Console") << "-Log-Console"
                                      << "--log-console";
        QTest::newRow("/?") << "/?"
                            << "--help";
        QTest::newRow("-h") << "-h"
                            << "--help";
        QTest::newRow("/HELP") << "/HELP"
                               << "--help";
        // A bare update gains an explicit value of 1, while a given value after "=" keeps its
        // case, as with "/UPDATE=Yes" giving "--update=Yes".
        QTest::newRow("-update") << "-update"
                                 << "--update=1";
        QTest::newRow("/UPDATE=Yes") << "/UPDATE=Yes"
                                     << "--update=Yes";
        // Only the option name is lowered and expanded: the path after "=" stays as typed, so
        // "/D=/opt/Apps" gives "--dir=/opt/Apps".
        QTest::newRow("/D=/opt/Apps") << "/D=/opt/Apps"
                                      << "--dir=/opt/Apps";
        QTest::newRow("-dir=/Opt/X") << "-dir=/Opt/X"
                                     << "--dir=/Opt/X";
        // A colon is no separator, so "/dir:/x" is kept whole and later read as a positional
        // argument.
        QTest::newRow("/dir:/x kept") << "/dir:/x"
                                      << "/dir:/x";
        // Plain paths, bare prefixes and unknown options are returned unchanged rather than
        // rejected here.
        QTest::newRow("plain path") << "/opt/Nestrel"
                                    << "/opt/Nestrel";
        QTest::newRow("no prefix") << "opt"
                                   << "opt";
        QTest::newRow("dash alone") << "-"
                                    << "-";
        QTest::newRow("slash alone") << "/"
                                     << "/";
        QTest::newRow("double dash") << "--"
                                     << "--";
        QTest::newRow("unknown") << "-xyz"
                                 << "-xyz";
        // Even an argument that already starts with "--" has its name lowered: "--Update=ABC"
        // gives "--update=ABC".
        QTest::newRow("prefix case") << "--Update=ABC"
                                     << "--update=ABC";
    }
    void normalization()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        // The program path comes first, as in a real argument list, to check that normalisation
        // leaves index 0 alone.
        const QStringList result
            = normalizeArguments({QStringLiteral("/x/NestrelSetup"), argument});
        // value() gives an empty string past the end, so a dropped element fails the comparison
        // instead of crashing the test.
        QCOMPARE(result.value(0), QStringLiteral("/x/NestrelSetup"));
        QCOMPARE(result.value(1), expected);
    }

    // What parsing makes of the options that do not end the process.
    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("updateMode");
        QTest::addColumn<bool>("uninstall");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("logConsole");
        QTest::addColumn<QString>("installDir");
        const QString setup = QStringLiteral("/x/NestrelSetup");
        // Columns are update mode, uninstall, silent, console logging and the cleaned install
        // folder, in that order.
        QTest::newRow("nothing") << QStringList {setup} << false << false << false << false << "";
        QTest::newRow("/S") << QStringList {setup, "/S"} << false << false << true << false << "";
        // In these rows only a bare "/update" sets update mode; the values 0 and yes, and
        // "--update=1" given with "--silent", leave it false.
        QTest::newRow("/update") << QStringList {setup, "/update"} << true << false << false
                                 << false << "";
        QTest::newRow("--update=0")
            << QStringList {setup, "--update=0"} << false << false << false << false << "";
        QTest::newRow("--update=yes")
            << QStringList {setup, "--update=yes"} << false << false << false << false << "";
        QTest::newRow("--update=1 --silent") << QStringList {setup, "--update=1", "--silent"}
                                             << false << false << true << false << "";
        QTest::newRow("-l") << QStringList {setup, "-l"} << false << false << false << true << "";
        // "/D" takes the next argument as its value, and the path is cleaned: backslashes become
        // slashes and the trailing separator goes, giving "/opt/Apps/Nestrel".
        QTest::newRow("/D path with backslashes")
            << QStringList {setup, "/D", "\\opt\\Apps\\Nestrel\\"} << false << false << false
            << false << "/opt/Apps/Nestrel";
        // Doubled slashes, "." parts and the trailing slash are dropped, so "/srv//x/./Nestrel/"
        // gives "/srv/x/Nestrel".
        QTest::newRow("/D=path") << QStringList {setup, "/D=/srv//x/./Nestrel/"} << false << false
                                 << false << false << "/srv/x/Nestrel";
        // In uninstall mode the folder option is dropped, so installDir stays empty.
        QTest::newRow("-u ignores the folder") << QStringList {setup, "-u", "--dir=/srv/Nestrel"}
                                               << false << true << false << false << "";
        // The program's own file name turns on uninstall, in any case and with or without ".exe",
        // and a given folder is ignored then too.
        QTest::newRow("program named Uninst") << QStringList {"/x/Uninst", "/D=/srv/Nestrel"}
                                              << false << true << false << false << "";
        QTest::newRow("program named uninst.exe")
            << QStringList {"/x/uninst.exe"} << false << true << false << false << "";
        QTest::newRow("/dir:/x is positional")
            << QStringList {setup, "/dir:/x"} << false << false << false << false << "";
    }
    void parsing()
    {
        QFETCH(QStringList, arguments);
        // Only options that let the run go on are listed, since help, version and errors end the
        // process and are checked in endingOptions instead.
        const AppContext context = parseCommandLine(arguments);
        // QTEST compares the value with the column of the same name in the current row.
        QTEST(context.updateMode, "updateMode");
        QTEST(context.uninstall, "uninstall");
        QTEST(context.silent, "silent");
        QTEST(context.logConsole, "logConsole");
        QTEST(context.installDir, "installDir");
        // No row sets a working folder, so parsing must leave it empty.
        QVERIFY(context.workDir.isEmpty());
    }

    // Options that end the process, answered by the real program as root.
    void endingOptions_data()
    {
        QTest::addColumn<QString>("programName");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        // Help and version end with 0 and errors with 1; each row names a piece of text the merged
        // output must contain.
        QTest::newRow("--help") << "NestrelSetup" << QStringList {"--help"} << 0
                                << "Nestrel Installer";
        QTest::newRow("/?") << "NestrelSetup" << QStringList {"/?"} << 0 << "Nestrel Installer";
        QTest::newRow("--version") << "NestrelSetup" << QStringList {"--version"} << 0 << "2.1.0";
        QTest::newRow("unknown option")
            << "NestrelSetup" << QStringList {"-x"} << 1 << "Unknown option";
        QTest::newRow("-d without value")
            << "NestrelSetup" << QStringList {"/S", "-d"} << 1 << "Missing value after";
        QTest::newRow("-u with --update")
            << "NestrelSetup" << QStringList {"-u", "--update"} << 1 << "mutually exclusive";
        // Run under the uninstaller's name, an update request still ends with 1.
        QTest::newRow("Uninst with /update")
            << "Uninst" << QStringList {"/update"} << 1 << "Nestrel Installer";
    }
    void endingOptions()
    {
        QFETCH(QString, programName);
        QFETCH(QStringList, arguments);
        SetupSandbox box;
        // The staged installer's folder is kept and only the file name changes, since the program
        // reads its mode from its own name.
        const QString program = QFileInfo(box.stageInstaller()).absolutePath() + "/" + programName;
        // A program name other than NestrelSetup is made by renaming the staged file, so the same
        // binary answers as that name.
        if (programName != "NestrelSetup")
            QVERIFY(QFile::rename(QFileInfo(program).absolutePath() + "/NestrelSetup", program));
        const SetupSandbox::Run run = box.run(program, arguments);
        QVERIFY(run.finished);
        QTEST(run.exitCode, "exitCode");
        QFETCH(QString, output);
        // Output is compared as bytes; on failure the whole output becomes the message.
        QVERIFY2(run.output.contains(output.toUtf8()), run.output.constData());
        // Nothing ran: no log file, no installation.
        QVERIFY(!QFileInfo::exists(box.logPath()));
        QVERIFY(!QFileInfo::exists(box.installDir()));
    }

    void logConsoleWritesNoLogFile()
    {
        SetupSandbox box;
        // Without the archive tool the install fails at once, so the test sees an error quickly
        // without a full install.
        QVERIFY(box.removeTool("7zz")); // the run fails fast
        const SetupSandbox::Run run = box.run(box.stageInstaller(), {"/l", "/S"});
        QCOMPARE(run.exitCode, 1);
        // With console logging the error goes to the merged output rather than to the log file.
        QVERIFY(run.output.contains("onInstallError:"));
        QVERIFY(!QFileInfo::exists(box.logPath()));
    }

    // A silent run works where there is no display at all (a root shell, CI).
    void silentRunNeedsNoDisplay()
    {
        SetupSandbox box;
        QProcessEnvironment env = box.environment();
        // Without these variables Qt has no display or platform to fall back on, so a silent run
        // must not need a window at all.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(box.stageInstaller(), {"/S"});
        // A full install with extraction gets up to 60 seconds.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFileInfo(box.installDir() + "Nestrel").isExecutable());
    }
};

// QTEST_GUILESS_MAIN gives the test a QCoreApplication, so the test process itself needs no
// display either.
QTEST_GUILESS_MAIN(TestSetupCommandLine)
#include "tst_setup_commandline.moc"
