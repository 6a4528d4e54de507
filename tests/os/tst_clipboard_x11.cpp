// The clipboard monitor against a real X server: changes made by other programs (xclip), Nestrel's
// own writes as others see them, and the Ctrl+V keystroke typed into another program's window.
#include "os/clipboard.h"

#include "common/platform/clipboardsequence.h"
#include "testenv.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace {

// Runs a program to its end while this process keeps serving the clipboard it may own.
bool run(QProcess& proc, const QString& program, const QStringList& args,
         const QByteArray& input = {})
{
    proc.start(program, args);
    if (!proc.waitForStarted(5000))
        return false;
    if (!input.isNull())
        proc.write(input);
    proc.closeWriteChannel();
    return waitUntil([&] { return proc.state() == QProcess::NotRunning; }, 10000)
        && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

// Counts the takes of the clipboard that Qt's own connection has handled (XFixes). Qt sets a
// selection with the last server time it has seen; a write of ours before Qt has heard of another
// program's take carries an older time than that take, and the server refuses it.
class QtHeardTakes : public QAbstractNativeEventFilter
{
public:
    QtHeardTakes()
    {
        xcb_connection_t* connection
            = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        if (const auto* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
            xfixes && xfixes->present)
            m_ownerEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        if (auto* atom = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, false, 9, "CLIPBOARD"), nullptr)) {
            m_clipboard = atom->atom;
            std::free(atom);
        }
        qGuiApp->installNativeEventFilter(this);
    }
    ~QtHeardTakes() override
    {
        if (qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        // Qt hears of the owners of CLIPBOARD and PRIMARY.
        const auto* event = static_cast<xcb_xfixes_selection_notify_event_t*>(message);
        if ((event->response_type & 0x7f) == m_ownerEvent && event->selection == m_clipboard)
            ++m_count;
        return false;
    }

    int count() const { return m_count; }

private:
    uint8_t m_ownerEvent = 0;
    xcb_atom_t m_clipboard = XCB_NONE;
    int m_count = 0;
};

// xclip stays in the background as the owner until someone else takes the clipboard. It takes
// the clipboard from there, after the command has returned: done once Qt has heard of the take.
bool xclipSet(const QString& text)
{
    static QtHeardTakes heard;
    const int before = heard.count();
    QProcess proc;
    return run(proc, QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
               text.toUtf8())
        && waitUntil([&] { return heard.count() > before; }, 10000);
}

QString xclipGet()
{
    QProcess proc;
    if (!run(proc, QStringLiteral("xclip"),
             {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")}))
        return QStringLiteral("<xclip failed>");
    return QString::fromUtf8(proc.readAllStandardOutput());
}

bool xdotool(const QStringList& args)
{
    QProcess proc;
    return run(proc, QStringLiteral("xdotool"), args);
}

// The line-edit window of pastetarget, in a process of its own.
class PasteTarget
{
public:
    ~PasteTarget()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
    }

    bool start()
    {
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput,
                         [this] { m_out += m_proc.readAllStandardOutput(); });
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(binPath(QStringLiteral("nestrel_paste_target")), {});
        return m_proc.waitForStarted(5000)
            && waitUntil([this] { return !windowId().isEmpty(); }, 10000);
    }

    bool activate()
    {
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                        QString::fromLatin1(windowId())})
            && waitForLine("active");
    }

    bool waitForLine(const QByteArray& line)
    {
        return waitUntil([&] { return m_out.split('\n').contains(line); }, 10000);
    }

    QByteArray output() const { return m_out; }

private:
    QByteArray windowId() const
    {
        for (const QByteArray& line : m_out.split('\n')) {
            if (line.startsWith("window:"))
                return line.mid(7);
        }
        return {};
    }

    QProcess m_proc;
    QByteArray m_out;
};

} // namespace

class TstClipboardX11 : public QObject
{
    Q_OBJECT

private:
    TestEnv m_env;
    QStringList m_reports;
    QMetaObject::Connection m_recorder;

    bool waitForReport(const QString& text)
    {
        return waitUntil([&] { return !m_reports.isEmpty() && m_reports.last() == text; }, 10000);
    }

private Q_SLOTS:
    void init()
    {
        m_reports.clear();
        m_recorder = connect(Clipboard::Instance(), &Clipboard::changed, this,
                             [this] { m_reports << QGuiApplication::clipboard()->text(); });
    }

    void cleanup()
    {
        disconnect(m_recorder);
        if (Clipboard::Instance()->isMonitoring())
            Clipboard::Instance()->stopMonitor();
    }

    void cleanupTestCase()
    {
        // Taking the clipboard back ends the last xclip owner.
        Clipboard::Instance()->setText(QString());
    }

    void changeByAnotherProgramIsReportedOnce()
    {
        QVERIFY(xclipSet(QStringLiteral("present before start")));
        Clipboard::Instance()->startMonitor();
        QVERIFY(xclipSet(QStringLiteral("copied in xclip")));
        QVERIFY(waitForReport(QStringLiteral("copied in xclip")));
        QVERIFY(xclipSet(QStringLiteral("copied again")));
        QVERIFY(waitForReport(QStringLiteral("copied again")));
        QCOMPARE(m_reports,
                 (QStringList {QStringLiteral("copied in xclip"), QStringLiteral("copied again")}));
    }

    void twoChangesBetweenPollsAreReportedOnce()
    {
        Clipboard* cb = Clipboard::Instance();
        cb->startMonitor();
        cb->stopMonitor(); // polls by hand from here
        const quint32 before = platform::clipboardSequenceNumber();
        QVERIFY(xclipSet(QStringLiteral("first of two")));
        QVERIFY(waitUntil([&] { return platform::clipboardSequenceNumber() != before; }));
        const quint32 between = platform::clipboardSequenceNumber();
        QVERIFY(xclipSet(QStringLiteral("second of two")));
        QVERIFY(waitUntil([&] { return platform::clipboardSequenceNumber() != between; }));

        cb->checkClipboard();
        cb->checkClipboard();
        QCOMPARE(m_reports, QStringList {QStringLiteral("second of two")});
    }

    void ownWriteCarriesItsMarks()
    {
        Clipboard* cb = Clipboard::Instance();
        cb->startMonitor();
        auto* data = new QMimeData;
        data->setText(QStringLiteral("written by Nestrel"));
        data->setProperty(Clipboard::FilterMark, QStringLiteral("true"));
        cb->setMimeData(data, true, true);

        // Reported like any other change, and readable by other programs.
        QVERIFY(waitForReport(QStringLiteral("written by Nestrel")));
        QCOMPARE(xclipGet(), QStringLiteral("written by Nestrel"));
        const QMimeData* current = cb->mimeData();
        QVERIFY(current);
        QCOMPARE(current, static_cast<const QMimeData*>(cb->ownData().data()));
        QCOMPARE(current->property(Clipboard::FilterMark).toString(), QStringLiteral("true"));
        QCOMPARE(current->property(Clipboard::Roll2TopMark).toString(), QStringLiteral("true"));
        QVERIFY(cb->takeRoll2Top());

        // Another program's copy carries no marks, and Nestrel's data is gone with its ownership.
        QVERIFY(xclipSet(QStringLiteral("copied by the user")));
        QVERIFY(waitForReport(QStringLiteral("copied by the user")));
        QVERIFY(!cb->ownData());
        QVERIFY(cb->mimeData());
        QVERIFY(cb->mimeData()->property(Clipboard::FilterMark).isNull());
        QCOMPARE(m_reports,
                 (QStringList {QStringLiteral("written by Nestrel"),
                               QStringLiteral("copied by the user")}));
    }

    void pasteTypesIntoTheFocusedWindow_data()
    {
        QTest::addColumn<QString>("heldKey");
        QTest::addColumn<QString>("text");
        QTest::newRow("no key held") << QString() << QStringLiteral("pasted by Nestrel ✓");
        QTest::newRow("Shift still held")
            << QStringLiteral("Shift_L") << QStringLiteral("pasted with Shift held");
        QTest::newRow("Alt still held")
            << QStringLiteral("Alt_L") << QStringLiteral("pasted with Alt held");
    }

    void pasteTypesIntoTheFocusedWindow()
    {
        QFETCH(QString, heldKey);
        QFETCH(QString, text);
        PasteTarget target;
        QVERIFY(target.start());
        QVERIFY(target.activate());

        Clipboard::Instance()->setText(text, false, true);
        if (!heldKey.isEmpty())
            QVERIFY(xdotool({QStringLiteral("keydown"), heldKey}));
        Clipboard::Instance()->paste();
        QVERIFY2(target.waitForLine("text:" + text.toUtf8()), target.output().constData());
    }

    void pasteWithoutXTestIsOnlyLogged()
    {
        // The same check in a display of its own that lacks the extension.
        QProcess proc;
        proc.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NESTREL_TEST_NO_XTEST"), QStringLiteral("1"));
        proc.setProcessEnvironment(env);
        QVERIFY(run(proc, QStringLiteral("xvfb-run"),
                    {QStringLiteral("-a"), QStringLiteral("-s"),
                     QStringLiteral("-extension XTEST -nolisten tcp"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("pasteReportsMissingXTest")}));
        QVERIFY2(proc.readAll().contains("PASS   : TstClipboardX11::pasteReportsMissingXTest()"),
                 "the run without XTest did not pass");
    }

    void pasteReportsMissingXTest()
    {
        if (qEnvironmentVariableIsEmpty("NESTREL_TEST_NO_XTEST"))
            QSKIP("runs inside pasteWithoutXTestIsOnlyLogged");
        // ENOTSUP as the log reports system errors.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"SendInput failed: 0x8007005f\"$"));
        Clipboard::Instance()->paste();
    }
};

QTEST_MAIN(TstClipboardX11)
#include "tst_clipboard_x11.moc"
