// The clipboard reader of the platform layer against a real X server: what capture makes of its
// data is what it makes of QClipboard's (same kinds, values and keys) for the formats programs
// offer, INCR transfers included; and an owner that misbehaves ends the read with a status,
// is asked once, and a change of hands ends a read at once.
#include "common/platform/selectionreader.h"
#include "data/itemcodec.h"
#include "testenv.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using platform::SelectionReader;

namespace {

// A program that owns the clipboard until it is taken from it (or killed).
class Owner
{
public:
    ~Owner() { stop(); }
    bool start(const QString& program, const QStringList& args, const QByteArray& input = {})
    {
        m_proc.start(program, args);
        if (!m_proc.waitForStarted(5000))
            return false;
        if (!input.isNull()) {
            m_proc.write(input);
            m_proc.closeWriteChannel();
        }
        return true;
    }
    QByteArray output() { return m_out += m_proc.readAllStandardOutput(); }
    void stop()
    {
        m_proc.kill();
        m_proc.waitForFinished(3000);
    }

private:
    QProcess m_proc;
    QByteArray m_out;
};

QByteArray pngBytes()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Read
{
    SelectionReader::Result result;
    MimeContent content;
    qint64 ms = 0;
};

std::optional<Read> readWithReader(int timeoutMs = 20000)
{
    auto read = std::make_shared<Read>();
    bool done = false;
    QObject context;
    QElapsedTimer time;
    time.start();
    SelectionReader::instance()->read(
        [read](const QMimeData& mime) { read->content = readClipboardContent(&mime); }, &context,
        [&](const SelectionReader::Result& result) {
            read->result = result;
            read->ms = time.elapsed();
            done = true;
        });
    if (!waitUntil([&] { return done; }, timeoutMs))
        return std::nullopt;
    return *read;
}

// What capture keeps of content, comparable: kinds, values and the key.
QStringList describe(MimeContent content)
{
    QStringList parts;
    parts << QString("urls %1 %2")
                 .arg(content.hasUrls)
                 .arg(QUrl::toStringList(content.urls).join(' '));
    parts << QString("image %1 %2")
                 .arg(content.hasImage)
                 .arg(QString::fromLatin1(content.encodedImage.toHex().left(64)));
    parts << QString("html %1 %2").arg(content.hasHtml).arg(content.html);
    parts << QString("color %1 %2").arg(content.hasColor).arg(colorToText(content.color));
    parts << QString("text %1 %2").arg(content.hasText).arg(content.text.left(200))
          << QString::number(content.text.size());
    decodeContent(content);
    parts << "key " + mimeDataMd5(content);
    return parts;
}

} // namespace

class TstSelectionReaderX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(SelectionReader::instance()); }

    void sameContentAsQClipboard_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        const QString xclip = "xclip";
        const QStringList sel {"-selection", "clipboard", "-i"};
        QTest::newRow("xclip text") << xclip << sel << QByteArray("plain words, naïve");
        QTest::newRow("xclip html") << xclip << (sel + QStringList {"-t", "text/html"})
                                    << QByteArray("<p>some <b>bold</b> words</p>");
        QTest::newRow("xclip png")
            << xclip << (sel + QStringList {"-t", "image/png"}) << pngBytes();
        QTest::newRow("xclip file list")
            << xclip << (sel + QStringList {"-t", "text/uri-list"})
            << QByteArray("file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n");
        // Large enough to come in INCR chunks.
        QTest::newRow("xclip large text (INCR)") << xclip << sel << QByteArray(3 << 20, 'x');
        const QString owner = binPath("nestrel_x11clipowner");
        QTest::newRow("STRING only")
            << owner << QStringList {"STRING", "café, latin"} << QByteArray();
        QTest::newRow("charset text only")
            << owner << QStringList {"text/plain;charset=utf-8", "grüße"} << QByteArray();
        QTest::newRow("Mozilla URL")
            << owner << QStringList {"text/x-moz-url", "https://example.org/x\ntitle"}
            << QByteArray();
        QTest::newRow("private type and text")
            << owner << QStringList {"application/x-private", "opaque", "UTF8_STRING", "both"}
            << QByteArray();
        const QString qt = binPath("nestrel_clipsource");
        QTest::newRow("Qt program: html and text")
            << qt << QStringList {"html", "<i>rich</i> text", "text", "rich text"} << QByteArray();
        QTest::newRow("Qt program: colour")
            << qt << QStringList {"color", "#ff8000"} << QByteArray();
        QTest::newRow("Qt program: links")
            << qt << QStringList {"urls", "https://example.org/ file:///tmp/x"} << QByteArray();
    }

    void sameContentAsQClipboard()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QClipboard* clipboard = QGuiApplication::clipboard();
        QSignalSpy taken(clipboard, &QClipboard::dataChanged);
        Owner owner;
        QVERIFY(owner.start(program, args, input));
        // Qt's view follows once the owner has taken the clipboard.
        QVERIFY(waitUntil(
            [&] { return !taken.isEmpty() && !clipboard->mimeData()->formats().isEmpty(); }));
        const QStringList expected = describe(readClipboardContent(clipboard->mimeData()));
        const std::optional<Read> read = readWithReader();
        QVERIFY(read);
        QCOMPARE(int(read->result.status), int(SelectionReader::Status::Ok));
        QCOMPARE(describe(read->content), expected);
    }

    void misbehavingOwners()
    {
        // A program that never answers: the read ends after the request's time, and while it
        // holds the clipboard it is not asked again.
        Owner silent;
        QVERIFY(silent.start(binPath("nestrel_x11clipowner"), {"--silent", "UTF8_STRING", "x"}));
        QVERIFY(waitUntil([&] { return silent.output().contains("owned"); }));
        std::optional<Read> read = readWithReader();
        QVERIFY(read);
        QCOMPARE(int(read->result.status), int(SelectionReader::Status::TimedOut));
        QVERIFY(read->ms >= SelectionReader::RequestTimeoutMs - 100);
        QVERIFY(read->ms < SelectionReader::RequestTimeoutMs + 3000);
        read = readWithReader();
        QVERIFY(read);
        QCOMPARE(int(read->result.status), int(SelectionReader::Status::Skipped));
        QVERIFY(read->ms < 1000);
        QCOMPARE(silent.output().count("request "), 1);

        // The same program taking the clipboard anew is asked again; a copy by another program
        // while that read waits ends it at once.
        silent.stop();
        Owner again;
        QVERIFY(again.start(binPath("nestrel_x11clipowner"), {"--silent", "UTF8_STRING", "x"}));
        QVERIFY(waitUntil([&] { return again.output().contains("owned"); }));
        auto pending = std::make_shared<Read>();
        bool done = false;
        QObject context;
        QElapsedTimer time;
        SelectionReader::instance()->read([](const QMimeData&) {}, &context,
                                          [&](const SelectionReader::Result& result) {
                                              pending->result = result;
                                              pending->ms = time.elapsed();
                                              done = true;
                                          });
        QVERIFY(waitUntil([&] { return again.output().contains("request TARGETS"); }));
        time.start();
        Owner xclip;
        QVERIFY(xclip.start("xclip", {"-selection", "clipboard", "-i"}, "taken over"));
        QVERIFY(waitUntil([&] { return done; }));
        QCOMPARE(int(pending->result.status), int(SelectionReader::Status::Changed));
        QVERIFY(pending->ms < 2000);
        read = readWithReader();
        QVERIFY(read);
        QCOMPARE(int(read->result.status), int(SelectionReader::Status::Ok));
        QCOMPARE(read->content.text, QString("taken over"));

        // An owner that refuses all it offers gives nothing; nobody owning the clipboard is no
        // content at all.
        Owner refusing;
        QVERIFY(refusing.start(binPath("nestrel_x11clipowner"), {"--refuse", "UTF8_STRING", "x"}));
        QVERIFY(waitUntil([&] { return refusing.output().contains("owned"); }));
        read = readWithReader();
        QVERIFY(read);
        QCOMPARE(int(read->result.status), int(SelectionReader::Status::Refused));
        refusing.stop();
        QVERIFY(waitUntil([] {
            const std::optional<Read> r = readWithReader();
            return r && r->result.status == SelectionReader::Status::Empty;
        }));
    }
};

QTEST_MAIN(TstSelectionReaderX11)
#include "tst_selectionreader_x11.moc"
