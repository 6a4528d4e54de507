// The clipboard monitor's logic, on the in-process clipboard of the offscreen platform.
#include "os/clipboard.h"

#include "testenv.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

// Qt runs init before and cleanup after each test function, so every test meets the process-wide
// Clipboard unmonitored and with only its own recorder connected.
class TstClipboard : public QObject
{
    Q_OBJECT

private:
    // Clipboard text seen by each changed signal, in order.
    QStringList m_reports;
    // Kept so cleanup can disconnect this test's recorder alone; otherwise recorders from earlier
    // tests would stay on the singleton and append every change several times.
    QMetaObject::Connection m_recorder;

    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    // Looks only at the newest report, so a test that must rule out extra reports compares the
    // whole list afterwards.
    bool waitForReport(const QString& text)
    {
        return waitUntil([&] { return !m_reports.isEmpty() && m_reports.last() == text; });
    }

private Q_SLOTS:
    void init()
    {
        m_reports.clear();
        m_recorder = connect(Clipboard::Instance(), &Clipboard::changed, this,
                             [this](QClipboard::Mode mode) {
                                 // A failed QCOMPARE here marks the test failed but returns only
                                 // from the lambda, not from the test function.
                                 QCOMPARE(mode, QClipboard::Clipboard);
                                 // Records the clipboard's text as read when the signal arrives.
                                 m_reports << clipboardText();
                             });
    }

    void cleanup()
    {
        disconnect(m_recorder);
        // Leaves monitoring off, which switchingLogsAndTogglesPolling checks before its first
        // start.
        if (Clipboard::Instance()->isMonitoring())
            Clipboard::Instance()->stopMonitor();
    }

    void instanceIsProcessWide()
    {
        QVERIFY(Clipboard::Instance());
        QCOMPARE(Clipboard::Instance(), Clipboard::Instance());
        QVERIFY(!Clipboard::Instance()->parent());
    }

    void switchingLogsAndTogglesPolling()
    {
        Clipboard* cb = Clipboard::Instance();
        QVERIFY(!cb->isMonitoring());
        // The exact debug line must be logged before the test ends, or the test fails.
        QTest::ignoreMessage(QtDebugMsg, "+++++++++++++++++++++++++++++++++++++ startMonitor");
        cb->startMonitor();
        QVERIFY(cb->isMonitoring());
        QTest::ignoreMessage(QtDebugMsg, "+++++++++++++++++++++++++++++++++++++ stopMonitor");
        cb->stopMonitor();
        QVERIFY(!cb->isMonitoring());
    }

    void contentPresentAtStartIsNotReported()
    {
        Clipboard* cb = Clipboard::Instance();
        cb->setText(QStringLiteral("before start"));
        // Text present at start forms the baseline, so this immediate manual poll finds no change.
        cb->startMonitor();
        cb->checkClipboard();
        QVERIFY(m_reports.isEmpty());
        cb->setText(QStringLiteral("after start"));
        QVERIFY(waitForReport(QStringLiteral("after start")));
        QCOMPARE(m_reports, QStringList {QStringLiteral("after start")});
    }

    void changesBetweenTwoPollsAreReportedOnce()
    {
        Clipboard* cb = Clipboard::Instance();
        cb->startMonitor();
        // No event loop runs between the two writes, so no poll can fall between them.
        cb->setText(QStringLiteral("one"));
        // Both writes fall within one poll, so only the last text, "two", is ever reported,
        // whatever the flags of either write.
        cb->setText(QStringLiteral("two"), false, true);
        QVERIFY(waitForReport(QStringLiteral("two")));
        // Written straight through QClipboard, bypassing the wrapper; the monitor still sees it.
        QGuiApplication::clipboard()->setText(QStringLiteral("three"));
        QVERIFY(waitForReport(QStringLiteral("three")));
        QCOMPARE(m_reports, (QStringList {QStringLiteral("two"), QStringLiteral("three")}));
    }

    void changesWhilePausedAreForgotten()
    {
        Clipboard* cb = Clipboard::Instance();
        cb->startMonitor();
        cb->stopMonitor();
        // Written while stopped, so the restart takes it as the new baseline and never reports it.
        cb->setText(QStringLiteral("while paused"));
        cb->startMonitor();
        cb->setText(QStringLiteral("resumed"));
        QVERIFY(waitForReport(QStringLiteral("resumed")));
        QCOMPARE(m_reports, QStringList {QStringLiteral("resumed")});
    }

    void writeFlags_data()
    {
        QTest::addColumn<bool>("roll");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("rollMark");
        // Ownership follows remember alone; the roll mark needs both roll and remember, as the
        // last row shows.
        QTest::newRow("activation: roll and remember") << true << true << true << true;
        QTest::newRow("direct paste: remember") << false << true << true << false;
        QTest::newRow("copy: neither") << false << false << false << false;
        QTest::newRow("roll alone is ignored") << true << false << false << false;
    }

    void writeFlags()
    {
        QFETCH(bool, roll);
        QFETCH(bool, remember);
        QFETCH(bool, owned);
        QFETCH(bool, rollMark);
        Clipboard* cb = Clipboard::Instance();
        // An earlier own write with roll, which every write must replace or forget.
        cb->setText(QStringLiteral("earlier"), true, true);
        QVERIFY(cb->ownData());

        auto* data = new QMimeData;
        data->setText(QStringLiteral("written"));
        // The mark survives because the clipboard keeps this very object, as the pointer
        // comparison below shows.
        data->setProperty(Clipboard::FilterMark, QStringLiteral("true"));
        cb->setMimeData(data, roll, remember);

        QCOMPARE(cb->mimeData(), static_cast<const QMimeData*>(data));
        QCOMPARE(cb->mimeData()->text(), QStringLiteral("written"));
        QCOMPARE(cb->mimeData()->property(Clipboard::FilterMark).toString(),
                 QStringLiteral("true"));
        // Null unless the write was remembered.
        QCOMPARE(cb->ownData().data(), owned ? data : nullptr);
        QCOMPARE(data->property(Clipboard::Roll2TopMark).toString(),
                 rollMark ? QStringLiteral("true") : QString());
        // takeRoll2Top reports the flag and clears it, so the second call is always false.
        QCOMPARE(cb->takeRoll2Top(), rollMark);
        QCOMPARE(cb->takeRoll2Top(), false);
    }

    void ownDataIsForgottenWhenTheClipboardDropsIt()
    {
        Clipboard* cb = Clipboard::Instance();
        cb->setText(QStringLiteral("mine"), false, true);
        QVERIFY(cb->ownData());
        // A write by anyone else through QClipboard drops the remembered data.
        QGuiApplication::clipboard()->setText(QStringLiteral("someone else's"));
        QVERIFY(!cb->ownData());
    }

    void writers()
    {
        Clipboard* cb = Clipboard::Instance();

        cb->setText(QStringLiteral("plain ünï"));
        QCOMPARE(cb->mimeData()->text(), QStringLiteral("plain ünï"));

        cb->setHtml(QStringLiteral("<p><b>Bold</b> &amp; <i>more</i></p>"));
        QCOMPARE(cb->mimeData()->html(), QStringLiteral("<p><b>Bold</b> &amp; <i>more</i></p>"));
        // Plain text derived from the HTML: tags stripped and &amp; decoded, giving "Bold & more".
        QCOMPARE(cb->mimeData()->text(), QStringLiteral("Bold & more"));

        cb->setColor(QColor(255, 0, 0));
        QCOMPARE(cb->mimeData()->text(), QStringLiteral("#ff0000"));
        QCOMPARE(cb->mimeData()->colorData().value<QColor>(), QColor(255, 0, 0));
        cb->setColor(QColor(0x12, 0xAB, 0xCD, 0x80));
        // The alpha of 0x80 is left out of the text, which keeps six hex digits.
        QCOMPARE(cb->mimeData()->text(), QStringLiteral("#12abcd"));

        const QList<QUrl> urls {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                                QUrl(QStringLiteral("https://example.org/x"))};
        cb->setUrls(urls);
        QCOMPARE(cb->mimeData()->urls(), urls);

        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // Roll and remember are both on, so the roll flag is set and taken at the end.
        cb->setImage(image, true, true);
        QVERIFY(cb->mimeData()->hasImage());
        QCOMPARE(cb->mimeData()->imageData().value<QImage>().size(), QSize(3, 2));
        QVERIFY(cb->takeRoll2Top());
    }

    void pasteWithoutXDisplayIsOnlyLogged()
    {
        // ENXIO as the log reports system errors.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\"SendInput failed: 0x80070006\"$"));
        Clipboard::Instance()->paste();
    }
};

QTEST_MAIN(TstClipboard)
#include "tst_clipboard.moc"
