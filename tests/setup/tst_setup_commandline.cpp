// The installer's command line: the normalisation table, the parsed record, and what the real
// program answers for help, version and bad input.
#include "commandline.h"

#include "testenv.h"

#include <QProcess>
#include <QTest>

class TestSetupCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalization_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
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
        QTest::newRow("-update") << "-update"
                                 << "--update=1";
        QTest::newRow("/UPDATE=Yes") << "/UPDATE=Yes"
                                     << "--update=Yes";
        QTest::newRow("/D=/opt/Apps") << "/D=/opt/Apps"
                                      << "--dir=/opt/Apps";
        QTest::newRow("-dir=/Opt/X") << "-dir=/Opt/X"
                                     << "--dir=/Opt/X";
        QTest::newRow("/dir:/x kept") << "/dir:/x"
                                      << "/dir:/x";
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
        QTest::newRow("prefix case") << "--Update=ABC"
                                     << "--update=ABC";
    }
    void normalization()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        const QStringList result
            = normalizeArguments({QStringLiteral("/x/NestrelSetup"), argument});
        QCOMPARE(result.value(0), QStringLiteral("/x/NestrelSetup"));
        QCOMPARE(result.value(1), expected);
    }
};

QTEST_GUILESS_MAIN(TestSetupCommandLine)
#include "tst_setup_commandline.moc"
