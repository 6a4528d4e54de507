#include "data/blobcodec.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

const QByteArray kTag = QByteArray::fromHex("28b52ffd");

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(size, '\0');
    for (char& c : out)
        c = char(gen.bounded(256));
    return out;
}

// A tagged blob whose frame header declares `declared` bytes of content, followed by one raw
// block of `body` (the smallest well-formed frame start that still lies about its size).
QByteArray blobDeclaring(quint64 declared, const QByteArray& body)
{
    QByteArray frame = kTag; // zstd magic
    frame.append(char(0xE0)); // single segment, 8-byte content size
    for (int i = 0; i < 8; ++i)
        frame.append(char((declared >> (8 * i)) & 0xFF));
    const quint32 blockHeader = 1u /* last block */ | (quint32(body.size()) << 3); // raw block
    frame.append(char(blockHeader & 0xFF));
    frame.append(char((blockHeader >> 8) & 0xFF));
    frame.append(char((blockHeader >> 16) & 0xFF));
    frame.append(body);
    return kTag + frame;
}

} // namespace

class TestBlobCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void rawPassthrough_data();
    void rawPassthrough();
    void damagedBlobComesBackUnchanged_data();
    void damagedBlobComesBackUnchanged();
    void randomFramesNeverDecode();
    void handBuiltFrameDecodes();
};

void TestBlobCodec::roundTrip_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("tag prefix") << kTag.left(3);
    QTest::newRow("the tag itself") << kTag;
    QTest::newRow("text of 10000 characters")
        << QString(10000, QChar(u'ä')).toUtf8(); // 20000 UTF-8 bytes
    QTest::newRow("random 100 KiB") << randomBytes(100 * 1024, 7);
    QTest::newRow("already a blob") << compressBlob("nested");
    QTest::newRow("4 MiB of zeros") << QByteArray(4 * 1024 * 1024, '\0');
}

void TestBlobCodec::roundTrip()
{
    QFETCH(QByteArray, payload);
    const QByteArray blob = compressBlob(payload);
    QVERIFY(isCompressedBlob(blob));
    // The tag has the value of the zstd magic, so every stored blob starts with it twice.
    QCOMPARE(blob.left(8), kTag + kTag);
    QCOMPARE(decompressBlob(blob), payload);
}

void TestBlobCodec::rawPassthrough_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("null") << QByteArray();
    QTest::newRow("1 byte of the tag") << kTag.left(1);
    QTest::newRow("3 bytes of the tag") << kTag.left(3);
    QTest::newRow("utf-8 text") << QStringLiteral("Grüße, 世界").toUtf8();
    QTest::newRow("webp-like bytes") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16);
}

void TestBlobCodec::rawPassthrough()
{
    QFETCH(QByteArray, stored);
    QVERIFY(!isCompressedBlob(stored));
    QCOMPARE(decompressBlob(stored), stored);
}

void TestBlobCodec::damagedBlobComesBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("stored");

    const QByteArray good = compressBlob(randomBytes(1000, 11));
    const QByteArray hello = compressBlob("hello");
    // Level 3 writes a single-segment header with a 1-byte content size for short content:
    // tag(4) magic(4) descriptor(1) size(1).
    QCOMPARE(quint8(hello.at(9)), quint8(5));
    QByteArray saysMore = hello;
    saysMore[9] = char(200);
    QByteArray saysLess = hello;
    saysLess[9] = char(3);

    QTest::newRow("only the tag") << kTag;
    QTest::newRow("tag and magic") << kTag + kTag;
    QTest::newRow("header cut") << good.left(7);
    QTest::newRow("frame cut in half") << good.left(good.size() / 2);
    QTest::newRow("last byte missing") << good.chopped(1);
    QTest::newRow("declares more than it holds") << saysMore;
    QTest::newRow("declares less than it holds") << saysLess;
    QTest::newRow("trailing garbage") << good + QByteArray("junk");
    QTest::newRow("declares 1 TiB") << blobDeclaring(1ull << 40, "abc");
    QTest::newRow("declares 64 MiB + 1") << blobDeclaring(64ull * 1024 * 1024 + 1, "abc");
    QTest::newRow("declares 5, holds 3") << blobDeclaring(5, "abc");
    QTest::newRow("no content size") << kTag + QByteArray::fromHex("28b52ffd0000010000");
}

void TestBlobCodec::damagedBlobComesBackUnchanged()
{
    QFETCH(QByteArray, stored);
    QCOMPARE(decompressBlob(stored), stored);
}

void TestBlobCodec::randomFramesNeverDecode()
{
    for (quint32 seed = 1; seed <= 200; ++seed) {
        const QByteArray stored = kTag + kTag + randomBytes(1 + seed % 64, seed);
        QCOMPARE(decompressBlob(stored), stored);
    }
}

// The lying-header rows above are built by blobDeclaring; an honest one must decode.
void TestBlobCodec::handBuiltFrameDecodes()
{
    QCOMPARE(decompressBlob(blobDeclaring(3, "abc")), QByteArray("abc"));
}

QTEST_GUILESS_MAIN(TestBlobCodec)
#include "tst_blobcodec.moc"
