// The clipboard reader of the platform layer against a real X server: what capture makes of its
// data is what it makes of QClipboard's (same kinds, values and keys) for the formats programs
// offer, INCR transfers included; and an owner that misbehaves ends the read with a status,
// is asked once, and a change of hands ends a read at once. Reads for a paste into a field take
// PRIMARY too, and never supersede capture's reads.
#include "common/platform/selectionreader.h"
#include "data/itemcodec.h"
#include "testenv.h"

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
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
    void send(const QByteArray& input) { m_proc.write(input); }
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

// A read under way; done once it ended.
struct PendingRead
{
    QObject context;
    QElapsedTimer time;
    Read read;
    bool done = false;
};

// Begins a capture read, or with a selection, a read for a paste into a field.
std::unique_ptr<PendingRead> beginRead(SelectionReader& reader,
                                       std::optional<SelectionReader::Selection> forPaste = {})
{
    auto pending = std::make_unique<PendingRead>();
    PendingRead* p = pending.get();
    p->time.start();
    // The content lives as long as the read does.
    auto content = std::make_shared<MimeContent>();
    auto consumer = [content](const QMimeData& mime) { *content = readClipboardContent(&mime); };
    auto finish = [p, content](const SelectionReader::Result& result) {
        p->read.result = result;
        p->read.content = *content;
        p->read.ms = p->time.elapsed();
        p->done = true;
    };
    if (forPaste)
        reader.readForPaste(*forPaste, consumer, &p->context, finish);
    else
        reader.read(consumer, &p->context, finish);
    return pending;
}

std::optional<Read> readWithReader(int timeoutMs = 20000,
                                   std::optional<SelectionReader::Selection> forPaste = {},
                                   SelectionReader* reader = SelectionReader::instance())
{
    const std::unique_ptr<PendingRead> pending = beginRead(*reader, forPaste);
    if (!waitUntil([&] { return pending->done; }, timeoutMs))
        return std::nullopt;
    return pending->read;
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
        const std::unique_ptr<PendingRead> pending = beginRead(*SelectionReader::instance());
        QVERIFY(waitUntil([&] { return again.output().contains("request TARGETS"); }));
        pending->time.start();
        Owner xclip;
        QVERIFY(xclip.start("xclip", {"-selection", "clipboard", "-i"}, "taken over"));
        QVERIFY(waitUntil([&] { return pending->done; }));
        QCOMPARE(int(pending->read.result.status), int(SelectionReader::Status::Changed));
        QVERIFY(pending->read.ms < 2000);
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

    // A Qt program offering a camera's picture encodes its PNG only when asked, working all the
    // while, here for as long as the test holds it: past a request's bound the read still waits,
    // and it gets the whole picture once the program answers. (An owner that neither answers nor
    // works is given up after a request's bound: misbehavingOwners.)
    void photoFromAProgramThatEncodesWhenAsked()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        QSignalSpy taken(clipboard, &QClipboard::dataChanged);
        Owner owner;
        QVERIFY(
            owner.start(binPath("nestrel_clipsource"), {"--wait-for-go", "photo", "2000x1500"}));
        QVERIFY(waitUntil([&] { return !taken.isEmpty() && clipboard->mimeData()->hasImage(); }));
        const std::unique_ptr<PendingRead> pending = beginRead(*SelectionReader::instance());
        QVERIFY(waitUntil([&] { return owner.output().contains("asked "); }));
        // Held well past a request's bound: a reader that does not see the owner at work has
        // given up by then.
        QVERIFY2(
            !waitUntil([&] { return pending->done; }, SelectionReader::RequestTimeoutMs * 3 / 2),
            qPrintable(pending->read.result.why));
        owner.send("go\n");
        QVERIFY(waitUntil([&] { return pending->done; }, SelectionReader::ReadTimeoutMs));
        const Read& read = pending->read;
        qInfo("read in %lld ms: %s", read.ms, qPrintable(read.result.why));
        QCOMPARE(int(read.result.status), int(SelectionReader::Status::Ok));
        QVERIFY(read.content.hasImage);
        QByteArray png = read.content.encodedImage;
        QBuffer bytes(&png);
        QImageReader image(&bytes);
        QCOMPARE(image.size(), QSize(2000, 1500));
        // The whole stream: its last chunk (IEND) is there.
        QVERIFY(png.endsWith(QByteArray::fromHex("49454e44ae426082")));
    }

    // An owner that keeps working and never answers is given up at the read's bound.
    void workingOwnerEndsAtTheReadsBound()
    {
        // Shorter than a request's bound, which the owner's work would extend for ever.
        constexpr int kReadMs = 2000;
        SelectionReader reader(qgetenv("DISPLAY"), {SelectionReader::RequestTimeoutMs, kReadMs});
        Owner busy;
        QVERIFY(busy.start(binPath("nestrel_x11clipowner"), {"--busy", "UTF8_STRING", "x"}));
        QVERIFY(waitUntil([&] { return busy.output().contains("owned"); }));
        const std::optional<Read> read = readWithReader(kReadMs * 10, {}, &reader);
        QVERIFY2(read, "the read did not end");
        QCOMPARE(int(read->result.status), int(SelectionReader::Status::TimedOut));
        QVERIFY2(read->result.why.contains(QString("the read's bound of %1 ms").arg(kReadMs)),
                 qPrintable(read->result.why));
        QVERIFY(read->ms >= kReadMs - 100);
        QCOMPARE(busy.output().count("request "), 1);
    }

    // Reads for a paste into a field: of CLIPBOARD or PRIMARY, each its own owner. A paste read
    // supersedes no capture read waiting behind another read; a hung PRIMARY owner is asked
    // once and leaves the clipboard's reads alone.
    void pasteReads()
    {
        using Selection = SelectionReader::Selection;
        using Status = SelectionReader::Status;
        Owner clipboard;
        QVERIFY(clipboard.start("xclip", {"-selection", "clipboard", "-i"}, "clipboard words"));
        Owner primary;
        QVERIFY(primary.start("xclip", {"-selection", "primary", "-i"}, "primary words"));
        // Each xclip takes its selection in its own time: wait for both owners.
        QVERIFY(waitUntil([] {
            const std::optional<Read> r = readWithReader(20000, Selection::Primary);
            return r && r->content.text == "primary words";
        }));
        std::optional<Read> read;
        QVERIFY(waitUntil([&] {
            read = readWithReader(20000, Selection::Clipboard);
            return read && read->result.status != Status::Empty;
        }));
        QCOMPARE(int(read->result.status), int(Status::Ok));
        QCOMPARE(read->content.text, QString("clipboard words"));

        Owner hung;
        QVERIFY(hung.start(binPath("nestrel_x11clipowner"),
                           {"--primary", "--silent", "UTF8_STRING", "x"}));
        QVERIFY(waitUntil([&] { return hung.output().contains("owned"); }));
        // While the hung owner holds the reader up, a capture read and a paste read wait.
        QObject context;
        QList<Status> ended;
        QStringList texts;
        auto consumer = [&texts](const QMimeData& mime) { texts << mime.text(); };
        auto finish = [&ended](const SelectionReader::Result& result) { ended << result.status; };
        SelectionReader::instance()->readForPaste(Selection::Primary, consumer, &context, finish);
        SelectionReader::instance()->read(consumer, &context, finish);
        SelectionReader::instance()->readForPaste(Selection::Clipboard, consumer, &context, finish);
        QVERIFY(waitUntil([&] { return ended.size() == 3; }, 20000));
        QCOMPARE(ended, QList<Status>({Status::TimedOut, Status::Ok, Status::Ok}));
        QCOMPARE(texts, QStringList({"clipboard words", "clipboard words"}));

        read = readWithReader(20000, Selection::Primary);
        QVERIFY(read);
        QCOMPARE(int(read->result.status), int(Status::Skipped));
        QCOMPARE(hung.output().count("request "), 1);
    }
};

QTEST_MAIN(TstSelectionReaderX11)
#include "tst_selectionreader_x11.moc"
