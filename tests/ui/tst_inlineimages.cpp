// Inline images of copied HTML (data: URLs in <img>, CSS and table backgrounds): a summary, a
// plain-text conversion or a pricing loads none of them; the details pane gets each one decoded
// off the GUI thread within bounds of bytes, pixels and SVG work, or a placeholder.
#define QT_STATICPLUGIN // the probe image format below is built into this test

#include "content/containeddocument.h"
#include "content/contentcost.h"
#include "content/inlineimages.h"
#include "svgshapes.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtPlugin>

#include <sys/resource.h>

#include <atomic>

using namespace Content;

namespace {

// Every look at a probe image's bytes (as any image load makes) and every decode of one.
std::atomic<int> g_probeLooks {0};
std::atomic<int> g_probeDecodes {0};

// "PROBE" and the size it declares: an image format whose loads can be counted.
class ProbeHandler : public QImageIOHandler
{
public:
    bool canRead() const override { return device()->peek(5) == "PROBE"; }
    bool read(QImage* image) override
    {
        ++g_probeDecodes;
        *image = QImage(declared(), QImage::Format_ARGB32);
        image->fill(Qt::blue);
        device()->readAll();
        return !image->isNull();
    }
    bool supportsOption(ImageOption option) const override { return option == Size; }
    QVariant option(ImageOption option) const override
    {
        return option == Size ? QVariant(declared()) : QVariant();
    }

private:
    QSize declared() const
    {
        const QList<QByteArray> parts = device()->peek(64).mid(5).split('x');
        return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
    }
};

class ProbePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
    {
        if (format == "probe")
            return CanRead;
        if (!device || !device->isReadable() || device->peek(5) != "PROBE")
            return {};
        ++g_probeLooks;
        return CanRead;
    }
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
    {
        auto* handler = new ProbeHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

QString base64Url(const QByteArray& type, const QByteArray& bytes)
{
    return "data:" + QString::fromLatin1(type) + ";base64," + QString::fromLatin1(bytes.toBase64());
}

QString probeUrl(int width, int height)
{
    return base64Url("image/x-probe",
                     "PROBE" + QByteArray::number(width) + 'x' + QByteArray::number(height));
}

// Ten levels of two <use> each of the level below: 1,024 shapes from 21 elements.
QByteArray useBombSvg()
{
    QByteArray svg = SvgShapes::kOpen
        + "width=\"16\" height=\"16\"><defs><rect id=\"l0\" width=\"1\" "
          "height=\"1\"/>";
    for (int level = 1; level <= 10; ++level) {
        const QByteArray below = "#l" + QByteArray::number(level - 1);
        svg += "<g id=\"l" + QByteArray::number(level) + "\"><use xlink:href=\"" + below
            + "\"/><use xlink:href=\"" + below + "\"/></g>";
    }
    return svg + "</defs><use xlink:href=\"#l10\"/></svg>";
}

QByteArray iconPng(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return buffer.data();
}

QString inImg(const QString& url)
{
    return "<p>before <img src=\"" + url + "\"> after</p>";
}
QString inCss(const QString& url)
{
    return "<p style=\"background-image: url('" + url + "')\">before after</p>";
}
QString inTable(const QString& url)
{
    return "<table background=\"" + url + "\"><tr><td>before after</td></tr></table>";
}
QString inCell(const QString& url)
{
    return "<table><tr><td background=\"" + url + "\">before after</td></tr></table>";
}

struct ImageRef
{
    QString url;
    QSizeF shown; // as the HTML gives it (backgrounds: none)
};

// The images and background images a view of html would load.
QList<ImageRef> imagesOf(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QList<ImageRef> refs;
    for (const QTextFormat& format : doc.allFormats()) {
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            refs.append({image.name(), QSizeF(image.width(), image.height())});
        } else if (format.hasProperty(QTextFormat::BackgroundImageUrl)) {
            refs.append({format.stringProperty(QTextFormat::BackgroundImageUrl), QSizeF()});
        }
    }
    return refs;
}

QImage imageOfUrl(const QString& url)
{
    const qsizetype comma = url.indexOf(',');
    return QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()));
}

// The images a view of html shows, in reading order: each one's image (1 x 1 for a placeholder).
QList<QImage> imagesInReadingOrder(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QList<QImage> shown;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (int n = 0; format.isImageFormat() && n < it.fragment().length(); ++n)
                shown << imageOfUrl(format.toImageFormat().name());
        }
    }
    return shown;
}

// The pane's head of html once every inline image it waits for is decoded.
PaneHead settledPaneHead(const QString& html, InlineImages& images)
{
    QSignalSpy rendered(&images, &InlineImages::rendered);
    PaneHead head = paneHead(html, true, &images);
    QElapsedTimer waited;
    waited.start();
    while (head.pending && waited.elapsed() < 20000) {
        rendered.wait(1000);
        head = paneHead(html, true, &images);
    }
    return head;
}

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

Q_IMPORT_PLUGIN(ProbePlugin)

class TestInlineImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As the program allows itself (stored images up to 64 MP): Qt decodes an 8192 x 8192
        // SVG then instead of refusing it.
        QImageReader::setAllocationLimit(256);
    }

    // First, while the peak is that of the test's start: decoding the largest inline images
    // takes a few MB, where Qt alone takes 256 MB for each.
    void decodingKeepsMemoryBounded()
    {
        const long before = peakRssKb();
        InlineImages images;
        const QString html = inImg(SvgShapes::url(SvgShapes::huge()))
            + inCss(SvgShapes::url(SvgShapes::huge() + " "))
            + inTable(SvgShapes::url(SvgShapes::huge(), true));
        const PaneHead head = settledPaneHead(html, images);
        QVERIFY(!head.pending);
        QVERIFY(head.rich);
        const long grown = peakRssKb() - before;
        QVERIFY2(grown < 100 * 1024, qPrintable(QString::number(grown) + " kB"));
    }

    // Each image is shown by placement (an <img>, a CSS background, a table's or a cell's
    // background) and kind: the probe counts any load; the SVGs take seconds when decoded.
    void textAndPricingLoadNothing_data()
    {
        QTest::addColumn<QString>("html");
        const QList<std::pair<const char*, QString (*)(const QString&)>> placements
            = {{"img", inImg},
               {"CSS background", inCss},
               {"table background", inTable},
               {"cell background", inCell}};
        const QList<std::pair<const char*, QString>> kinds
            = {{"probe", probeUrl(16, 16)},
               {"8192 x 8192 SVG", SvgShapes::url(SvgShapes::huge())},
               {"1,000 uses", SvgShapes::url(SvgShapes::uses(1000))},
               {"percent-encoded 8192 x 8192 SVG", SvgShapes::url(SvgShapes::huge(), true)}};
        for (const auto& [place, wrap] : placements) {
            for (const auto& [kind, url] : kinds)
                QTest::addRow("%s, %s", kind, place) << wrap(url);
        }
    }
    void textAndPricingLoadNothing()
    {
        QFETCH(QString, html);
        g_probeLooks = 0;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(convertHtml2Plain(html).remove(QChar::ObjectReplacementCharacter).simplified(),
                 QString("before after"));
        QVERIFY(isLayoutBounded(html));
        const PaneHead head = paneHead(html, true);
        QVERIFY(head.rich);
        QVERIFY(!head.pending);
        (void)getTextHeadEx(html, true);
        (void)containedRichText(html);
        QCOMPARE(g_probeLooks.load(), 0);
        // Decoded, each SVG here takes over a second of each of these calls.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed()) + " ms"));
    }

    // What the pane's view loads: every image a bounded PNG of the decoded image, or a
    // placeholder. side: the decoded image's width (0: a placeholder; backgrounds: none).
    void paneShowsBoundedImages_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("red");
        QTest::newRow("16 x 16 SVG icon")
            << inImg(SvgShapes::url(SvgShapes::icon(16))) << 16 << true;
        QTest::newRow("24 x 24 SVG icon, percent-encoded")
            << inImg(SvgShapes::url(SvgShapes::icon(24), true)) << 24 << true;
        QTest::newRow("16 x 16 PNG icon")
            << inImg(base64Url("image/png", iconPng(16))) << 16 << true;
        // Written out again, Qt's HTML keeps no background of characters.
        QTest::newRow("24 x 24 PNG icon as a CSS background: none")
            << inCss(base64Url("image/png", iconPng(24))) << 0 << false;
        QTest::newRow("24 x 24 PNG icon as a cell background")
            << inCell(base64Url("image/png", iconPng(24))) << 24 << true;
        QTest::newRow("8192 x 8192 SVG: scaled")
            << inImg(SvgShapes::url(SvgShapes::huge())) << kMaxShownSide << false;
        QTest::newRow("8192 x 8192 SVG as a table background: scaled")
            << inTable(SvgShapes::url(SvgShapes::huge())) << kMaxShownSide << false;
        QTest::newRow("8192 x 8192 SVG as a cell background: scaled")
            << inCell(SvgShapes::url(SvgShapes::huge())) << kMaxShownSide << false;
        QTest::newRow("percent-encoded 8192 x 8192 SVG: scaled")
            << inImg(SvgShapes::url(SvgShapes::huge(), true)) << kMaxShownSide << false;
        QTest::newRow("1,000 uses: placeholder")
            << inImg(SvgShapes::url(SvgShapes::uses(1000))) << 0 << false;
        QTest::newRow("1,000 uses as a CSS background: none")
            << inCss(SvgShapes::url(SvgShapes::uses(1000))) << 0 << false;
        QTest::newRow("nested uses of 1,024 shapes: placeholder")
            << inImg(SvgShapes::url(useBombSvg())) << 0 << false;
        QTest::newRow("SVG naming a file: placeholder")
            << inImg(SvgShapes::url(SvgShapes::kOpen
                                    + "width=\"16\" height=\"16\"><image "
                                      "xlink:href=\"/dev/zero\" width=\"16\" height=\"16\"/>"
                                      "</svg>"))
            << 0 << false;
        QTest::newRow("probe declaring 100000 x 100000: placeholder, never decoded")
            << inImg(probeUrl(100000, 100000)) << 0 << false;
        QTest::newRow("probe of 640 x 480: scaled")
            << inImg(probeUrl(640, 480)) << kMaxShownSide << false;
    }
    void paneShowsBoundedImages()
    {
        QFETCH(QString, html);
        QFETCH(int, side);
        QFETCH(bool, red);
        g_probeDecodes = 0;
        InlineImages images;
        const PaneHead first = paneHead(html, true, &images);
        QVERIFY(first.rich);
        QVERIFY(first.pending);
        for (const ImageRef& ref : imagesOf(first.text))
            QVERIFY2(imageOfUrl(ref.url).size() == QSize(1, 1), qPrintable(ref.url.left(200)));
        const PaneHead head = settledPaneHead(html, images);
        QVERIFY(!head.pending);
        QVERIFY(head.text.contains("before"));
        const QList<ImageRef> refs = imagesOf(head.text);
        const bool background = !html.contains("<img");
        QCOMPARE(refs.isEmpty(), background && side == 0);
        if (refs.isEmpty())
            return;
        // A table's background is given to its cells too.
        const ImageRef ref = refs.first();
        for (const ImageRef& other : refs)
            QCOMPARE(other.url, ref.url);
        QVERIFY2(ref.url.startsWith("data:image/png;base64,"), qPrintable(ref.url.left(200)));
        const QImage image = imageOfUrl(ref.url);
        QVERIFY(!image.isNull());
        if (!background) {
            QVERIFY(ref.shown.width() <= kMaxShownSide && ref.shown.height() <= kMaxShownSide);
            QVERIFY(ref.shown.width() > 0 && ref.shown.height() > 0);
        }
        if (side == 0) {
            QCOMPARE(image.size(), QSize(1, 1));
            QCOMPARE(g_probeDecodes.load(), 0);
            return;
        }
        QCOMPARE(image.width(), side);
        QVERIFY(image.height() <= kMaxShownSide);
        if (red)
            QCOMPARE(image.pixelColor(side / 2, side / 2), QColor(Qt::red));
        if (!background)
            QCOMPARE(ref.shown, QSizeF(image.size()));
    }

    // The pane draws a small icon as it is: red where it stands.
    void smallIconIsDrawn()
    {
        InlineImages images;
        const PaneHead head = settledPaneHead(
            "<p><img src=\"" + SvgShapes::url(SvgShapes::icon(24)) + "\"></p>", images);
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setHtml(head.text);
        QImage canvas(100, 100, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        doc.drawContents(&painter);
        painter.end();
        QCOMPARE(canvas.pixelColor(12, 12), QColor(Qt::red));
        QCOMPARE(canvas.pixelColor(40, 12), QColor(Qt::white));
    }

    // More images than a view draws: those the user reads first are decoded and drawn, the rest
    // are placeholders and never decoded.
    void firstImagesAreDrawn()
    {
        InlineImages images;
        constexpr int kImages = 70;
        QString html;
        for (int i = 0; i < kImages; ++i)
            html += "<p>" + QString::number(i) + " <img src=\"" + probeUrl(8 + i, 8) + "\"></p>";
        g_probeDecodes = 0;
        const PaneHead head = settledPaneHead(html, images);
        QVERIFY(!head.pending);
        const QList<QImage> shown = imagesInReadingOrder(head.text);
        QCOMPARE(shown.size(), kImages);
        int drawn = 0;
        while (drawn < kImages && shown[drawn].size() == QSize(8 + drawn, 8))
            ++drawn;
        QVERIFY2(drawn > kImages / 2, qPrintable(QString::number(drawn)));
        for (int i = drawn; i < kImages; ++i)
            QVERIFY2(shown[i].size() == QSize(1, 1), qPrintable(QString::number(i)));
        QVERIFY(drawn < kImages);
        QCOMPARE(g_probeDecodes.load(), drawn);
    }

    // An image asked for again is decoded once; the HTML without images stays as it was.
    void decodedOnce()
    {
        InlineImages images;
        QSignalSpy rendered(&images, &InlineImages::rendered);
        const QString html = inImg(probeUrl(32, 32)) + inImg(probeUrl(32, 32));
        g_probeDecodes = 0;
        QVERIFY(settledPaneHead(html, images).text.contains("data:image/png"));
        QVERIFY(!paneHead(html, true, &images).pending);
        QTest::qWait(100);
        QCOMPARE(g_probeDecodes.load(), 1);
        QCOMPARE(rendered.size(), 1);
        const QString plain = "<p>no images</p>";
        QCOMPARE(paneHead(plain, true, &images).text, paneHead(plain, true).text);
    }
};

QTEST_MAIN(TestInlineImages)
#include "tst_inlineimages.moc"
