// Where the details pane's "Show more" steps end: found on a worker thread (as the pane finds
// them) just as on the GUI thread, a step that ends inside a paragraph cut where a line of that
// paragraph starts, and a grapheme longer than any real one cut where the budget cuts it.

#include "content/contentcost.h"
#include "content/panetext.h"
#include "glyphshapes.h"

#include <QFont>
#include <QTest>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>

using namespace Content;

namespace {

constexpr qreal kWidth = 400;
constexpr qreal kHeight = 300;

QFont paneFont()
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSizeF(10);
    return font;
}

// Where the lines of the paragraph of text that holds at start, up to end, start, laid out as
// the pane lays out a block.
QList<qsizetype> lineStarts(const QString& text, qsizetype at, qsizetype end)
{
    const qsizetype start = text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
    QTextLayout layout(text.mid(start, end - start), paneFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    QList<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(kWidth);
        starts << start + line.textStart();
    }
    layout.endLayout();
    return starts;
}

} // namespace

class TestPaneText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepEndsWhereALineStarts_data()
    {
        QTest::addColumn<QString>("text");
        const QString party = GlyphShapes::party();
        QString words;
        for (int i = 1; words.size() < 9000; ++i)
            words += QString("m%1 ").arg(i, 4, 10, QChar('0')) + party.repeated(i % 7) + ' ';
        QString lines;
        for (int i = 1; i <= 60; ++i)
            lines += QString("long line %1 ").arg(i) + party.repeated(i * 3) + '\n';
        QTest::newRow("emoji") << party.repeated(5000);
        QTest::newRow("words and emoji") << words;
        QTest::newRow("paragraphs") << lines;
        QTest::newRow("Latin")
            << QString("The quick brown fox jumps over the lazy dog. ").repeated(1000);
    }
    void stepEndsWhereALineStarts()
    {
        QFETCH(QString, text);
        const QFont font = paneFont();
        qsizetype from = layoutBoundedLength(text, kPaneLayoutBudget, kPaneColorGlyphWeight);
        qsizetype blockStart = 0;
        for (int click = 1; click <= 3; ++click) {
            const PaneStep step = paneStep(text, blockStart, from, font, kWidth, kHeight);
            const PaneStep onWorker
                = QtConcurrent::run([&] {
                      return paneStep(text, blockStart, from, font, kWidth, kHeight);
                  }).result();
            QCOMPARE(onWorker.end, step.end);
            QCOMPARE(onWorker.lineStart, step.lineStart);
            QVERIFY2(step.end > from, qPrintable(QString::number(click)));
            if (step.lineStart >= 0) {
                QVERIFY(step.lineStart >= from && step.lineStart < step.end);
                QVERIFY2(lineStarts(text, step.lineStart, step.end).contains(step.lineStart),
                         qPrintable(QString("%1: %2").arg(click).arg(step.lineStart)));
                blockStart = step.lineStart;
            } else {
                blockStart
                    = qMax(blockStart, text.lastIndexOf(QLatin1Char('\n'), step.end - 1) + 1);
            }
            from = step.end;
        }
    }

    // A grapheme longer than any real one: each step is one of the pane's parts (the step shows
    // as one line) and starts a block where the last one ended, so that no step lays out again
    // what the steps before it added.
    void longGraphemeStepsStartBlocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("thumb with 4,990 skin tones") << GlyphShapes::thumbWithTones(4990);
        QTest::newRow("a letter with 9,999 marks") << "a" + QString(9999, QChar(0x301));
    }
    void longGraphemeStepsStartBlocks()
    {
        QFETCH(QString, text);
        qsizetype from = layoutBoundedLength(text, kPaneLayoutBudget, kPaneColorGlyphWeight);
        qsizetype blockStart = 0;
        for (int click = 1; click <= 2; ++click) {
            const PaneStep step = paneStep(text, blockStart, from, paneFont(), kWidth, kHeight);
            QCOMPARE(step.end,
                     from
                         + layoutBoundedLength(QStringView(text).mid(from), kPaneLayoutBudget,
                                               kPaneColorGlyphWeight));
            QVERIFY2(step.end > from && step.end < text.size(),
                     qPrintable(QString("%1: %2").arg(click).arg(step.end)));
            QCOMPARE(step.lineStart, from);
            blockStart = from;
            from = step.end;
        }
    }
};

QTEST_MAIN(TestPaneText)
#include "tst_panetext.moc"
