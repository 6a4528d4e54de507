/*
 * Tests the desktop-entry helpers both ways: execValue quotes arguments into an Exec value, and
 * splitExecValue splits such values, including ones written by other tools, reporting validity
 * through an out flag. writeDesktopEntry and readDesktopEntry round-trip a DesktopEntry through a
 * file, and desktopFileValidates checks that file with desktop-file-validate, which initTestCase
 * requires. execLine reads a written file raw to see the Exec line exactly as stored.
 */
#include "common/platform/desktopentry.h"

#include "desktopfilecheck.h"
#include "testenv.h"

#include <QStandardPaths>
#include <QTest>

using platform::DesktopEntry;

class TestDesktopEntry : public QObject
{
    Q_OBJECT

private:
    // Returns what follows "Exec=" on the first line that starts with it, or an empty array when
    // no line does; groups are ignored, so this suits files with a single Exec line.
    static QByteArray execLine(const QString& path)
    {
        for (const QByteArray& line : readAll(path).split('\n')) {
            if (line.startsWith("Exec="))
                return line.mid(5);
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A missing validator fails the run rather than letting the written files go unchecked.
        if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
            QFAIL("desktop-file-validate (package desktop-file-utils) is needed");
    }

    // What the file holds for one program path: quoted as an argument, '%' doubled, and the
    // backslashes of the quoting doubled again by the string escapes.
    void execValueOfOneProgram_data()
    {
        // program is the argument as given; inFile is exactly the text expected in the file, with
        // this source's C++ escaping on top.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("inFile");
        QTest::newRow("plain") << "/opt/Nestrel/Nestrel"
                               << "\"/opt/Nestrel/Nestrel\"";
        QTest::newRow("blanks") << "/home/a b/My Apps/Nestrel"
                                << "\"/home/a b/My Apps/Nestrel\"";
        // The quote gets one backslash from the argument quoting, which the string escape doubles,
        // so the file holds two backslashes before each quote.
        QTest::newRow("double quote") << "/x/say \"hi\"/N"
                                      << "\"/x/say \\\\\"hi\\\\\"/N\"";
        QTest::newRow("single quote") << "/x/it's/N"
                                      << "\"/x/it's/N\"";
        // One backslash in the path becomes two through quoting and four through the string
        // escape.
        QTest::newRow("backslash") << "/x/a\\b/N"
                                   << "\"/x/a\\\\\\\\b/N\"";
        QTest::newRow("dollar") << "/x/$HOME/N"
                                << "\"/x/\\\\$HOME/N\"";
        QTest::newRow("backtick") << "/x/`id`/N"
                                  << "\"/x/\\\\`id\\\\`/N\"";
        // Percent signs are doubled rather than backslashed, so "%f" inside the path is not read
        // as a field code.
        QTest::newRow("percent") << "/x/100%/N%f"
                                 << "\"/x/100%%/N%%f\"";
        QTest::newRow("shell chars") << "/x/a;b&c|d>e<f*g?h#i(j)~k/N"
                                     << "\"/x/a;b&c|d>e<f*g?h#i(j)~k/N\"";
        QTest::newRow("tab and newline") << "/x/a\tb\nc/N"
                                         << "\"/x/a\\tb\\nc/N\"";
        QTest::newRow("leading blank") << " /x/N"
                                       << "\" /x/N\"";
        QTest::newRow("non-ASCII") << "/home/zoë/Nestrel"
                                   << "\"/home/zoë/Nestrel\"";
    }
    void execValueOfOneProgram()
    {
        QFETCH(QString, program);
        QFETCH(QString, inFile);
        // The parser must give back exactly the one argument the writer quoted, and set ok.
        QCOMPARE(platform::execValue({program}), inFile);

        bool ok = false;
        QCOMPARE(platform::splitExecValue(inFile, &ok), QStringList {program});
        QVERIFY(ok);
    }

    // Every such file is valid, and reading it back gives the same program and folder.
    void writtenFileValidatesAndReadsBack_data() { execValueOfOneProgram_data(); }
    void writtenFileValidatesAndReadsBack()
    {
        QFETCH(QString, program);
        if (!program.startsWith(u'/'))
            QSKIP("the validator wants an absolute working folder");
        TestEnv env;
        const QString path = env.root() + "/Nestrel.desktop";
        DesktopEntry entry;
        entry.name = QStringLiteral("Nestrel");
        entry.exec = QStringList {program, QStringLiteral("--arg with blank")};
        // Drops the last path part: "/opt/Nestrel/Nestrel" gives "/opt/Nestrel".
        entry.workingDir = program.section(u'/', 0, -2);
        QVERIFY(platform::writeDesktopEntry(path, entry));

        QString complaints;
        QVERIFY2(desktopFileValidates(path, &complaints), qPrintable(complaints + readAll(path)));

        DesktopEntry read;
        QVERIFY(platform::readDesktopEntry(path, &read));
        QCOMPARE(read.exec, entry.exec);
        QCOMPARE(read.workingDir, entry.workingDir);
        QCOMPARE(read.name, entry.name);
        // Even the "plain" row, which needs no quoting, must be written quoted.
        QVERIFY(execLine(path).startsWith('"'));
    }

    // Entries written by other tools: unquoted programs, field codes, escapes in quotes.
    void splitsForeignExecValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("valid");
        QTest::newRow("unquoted") << "/usr/bin/Nestrel --hidden"
                                  << QStringList {"/usr/bin/Nestrel", "--hidden"} << true;
        // Unquoted %U and %f are removed as whole arguments, and the rest keep their order.
        QTest::newRow("field codes dropped")
            << "nestrel %U --x %f" << QStringList {"nestrel", "--x"} << true;
        // Inside quotes "%%f" collapses to the literal "%f", which is kept.
        QTest::newRow("quoted field code kept") << "\"%%f\"" << QStringList {"%f"} << true;
        QTest::newRow("extra blanks") << "  a   b  " << QStringList {"a", "b"} << true;
        // The value is \s followed by a quoted path: the string escape becomes a blank before
        // splitting, so it only separates and yields no argument.
        QTest::newRow("escaped blank") << "\\s\"/a b/c\"" << QStringList {"/a b/c"} << true;
        QTest::newRow("unterminated quote") << "\"/a b" << QStringList {} << false;
        QTest::newRow("empty") << "" << QStringList {} << false;
    }
    void splitsForeignExecValues()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, args);
        QFETCH(bool, valid);
        // ok starts as the opposite of the expected value, so a parser that never writes ok fails
        // the last check.
        bool ok = !valid;
        QCOMPARE(platform::splitExecValue(value, &ok), args);
        QCOMPARE(ok, valid);
    }

    // Only keys of [Desktop Entry] count: the action group's earlier Exec is skipped, the header
    // still matches with a CRLF ending, Name[de] does not fill Name, blanks around "=" are
    // trimmed, the first of two Exec keys wins and %u is dropped.
    void readsOnlyTheDesktopEntryGroup()
    {
        TestEnv env;
        const QString path = env.root() + "/other.desktop";
        QVERIFY(writeFile(path,
                          "# comment\n"
                          "[Desktop Action New]\nExec=/wrong/action\n"
                          "[Desktop Entry]\r\nName[de]=Falsch\nName = Right One\n"
                          "Exec = \"/opt/my app/run\" %u\nExec=/second\nPath=/opt/my app\n"));
        DesktopEntry entry;
        QVERIFY(platform::readDesktopEntry(path, &entry));
        QCOMPARE(entry.name, QStringLiteral("Right One"));
        QCOMPARE(entry.exec, QStringList {"/opt/my app/run"});
        QCOMPARE(entry.workingDir, QStringLiteral("/opt/my app"));
    }

    // Reading fails for a missing file, a group without Exec and an unterminated quote; writing
    // fails for an empty entry, leaving no file, and for a folder that does not exist.
    void failures()
    {
        TestEnv env;
        DesktopEntry entry;
        QVERIFY(!platform::readDesktopEntry(env.root() + "/missing.desktop", &entry));

        const QString noExec = env.root() + "/noexec.desktop";
        QVERIFY(writeFile(noExec, "[Desktop Entry]\nType=Application\nName=X\n"));
        QVERIFY(!platform::readDesktopEntry(noExec, &entry));

        const QString broken = env.root() + "/broken.desktop";
        QVERIFY(writeFile(broken, "[Desktop Entry]\nExec=\"/a b\nName=X\n"));
        QVERIFY(!platform::readDesktopEntry(broken, &entry));

        // Nothing to start, or a folder that does not exist: no file.
        QVERIFY(!platform::writeDesktopEntry(env.root() + "/empty.desktop", {}));
        QVERIFY(!QFileInfo::exists(env.root() + "/empty.desktop"));
        DesktopEntry ok;
        ok.name = "X";
        ok.exec = QStringList {"/bin/true"};
        QVERIFY(!platform::writeDesktopEntry(env.root() + "/no/such/dir/x.desktop", ok));
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntry)
#include "tst_desktopentry.moc"
