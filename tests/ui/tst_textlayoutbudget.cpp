// What a view lays out of a text at once: ordinary text whole, text of costly glyphs (colour
// emoji, many distinct CJK characters, alternating directions) cut to a bounded head, never
// inside a character or an emoji sequence.
#include "qmlhelper.h"
#include "textlayoutbudget.h"

#include <QTest>
#include <QTextBoundaryFinder>

using namespace TextUtils;

namespace {

QString ucs4(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

QString run(char32_t first, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += ucs4(first + char32_t(i));
    return s;
}

bool atGraphemeBoundary(const QString& text, qsizetype pos)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(pos);
    return graphemes.isAtBoundary();
}

const QString kFamily = QString::fromUtf8("👨‍👩‍👧");

} // namespace

class TestTextLayoutBudget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // minShown/maxShown: the head's length, in UTF-16 units, within the pane's first part.
    void paneHead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minShown");
        QTest::addColumn<int>("maxShown");
        const QString latin
            = QString("The quick brown fox jumps over the lazy dog. ").repeated(223);
        QTest::newRow("10,000 Latin characters: whole") << latin.left(10000) << 10000 << 10000;
        QTest::newRow("Greek, 10,000: whole") << run(U'\u03B1', 25).repeated(400) << 10000 << 10000;
        QTest::newRow("cyclone x4000: about 100")
            << ucs4(U'\U0001F300').repeated(4000) << 100 << 300;
        QTest::newRow("614 distinct emoji: about 50") << run(U'\U0001F300', 614) << 60 << 200;
        QTest::newRow("family x1000: whole families") << kFamily.repeated(1000) << 8 * 5 << 8 * 40;
        QTest::newRow("9,990 distinct CJK: a few hundred") << run(U'\u4E00', 9990) << 200 << 800;
        QTest::newRow("CJK of 50 characters repeated: longer")
            << run(U'\u4E00', 50).repeated(100) << 3000 << 5000;
        QString mixed;
        for (int i = 0; i < 5000; ++i)
            mixed += QChar(0x05D0 + i % 27) + QString(QChar('a' + i % 26));
        QTest::newRow("Hebrew and Latin alternating: a few hundred") << mixed << 100 << 400;
        QString words;
        for (int i = 0; i < 1000; ++i)
            words += QString(QChar(0x05D0 + i % 27)).repeated(5) + " word ";
        QTest::newRow("Hebrew and Latin words: longer") << words << 800 << 3000;
    }
    void paneHead()
    {
        QFETCH(QString, text);
        QFETCH(int, minShown);
        QFETCH(int, maxShown);
        const qsizetype shown = layoutBoundedLength(text, kPaneLayoutBudget);
        QVERIFY2(shown >= minShown && shown <= maxShown, qPrintable(QString::number(shown)));
        QVERIFY(atGraphemeBoundary(text, shown));
        // Each further part shows more, until all of it.
        qsizetype before = shown;
        for (int parts = 2; before < text.size(); parts *= 2) {
            const qsizetype more = layoutBoundedLength(text, parts * kPaneLayoutBudget);
            QVERIFY(more > before);
            QVERIFY(atGraphemeBoundary(text, more));
            before = more;
        }
    }

    // A row shows a short summary with a mark where it was cut; a short text stays as it is.
    void rowSummary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short text") << QString("a short line of text") << false;
        QTest::newRow("1,000 Latin characters") << QString(1000, QChar('x')) << false;
        QTest::newRow("cyclone x4000") << ucs4(U'\U0001F300').repeated(4000) << true;
        QTest::newRow("family x1000") << kFamily.repeated(1000) << true;
        QTest::newRow("9,990 distinct CJK") << run(U'\u4E00', 9990) << true;
    }
    void rowSummary()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        const QString shown = QmlHelper::Instance()->getTextHead(text, false);
        if (!cut) {
            QCOMPARE(shown, text);
            return;
        }
        QVERIFY(shown.endsWith(QChar(0x2026)));
        const QString head = shown.chopped(1);
        QVERIFY(!head.isEmpty());
        QVERIFY(text.startsWith(head));
        QVERIFY(atGraphemeBoundary(text, head.size()));
        QVERIFY2(head.size() <= 200, qPrintable(QString::number(head.size())));
    }

    // A budget smaller than the first grapheme still shows it whole.
    void firstGraphemeAlwaysShown()
    {
        const QString text = kFamily.repeated(3);
        QCOMPARE(layoutBoundedLength(text, 1), kFamily.size());
        QCOMPARE(layoutBoundedLength(QString(), 1), 0);
    }
};

QTEST_MAIN(TestTextLayoutBudget)
#include "tst_textlayoutbudget.moc"
