// What the real Nestrel stores when other programs copy: one row per distinct item, with its
// display type, summary and content.
#include "nestrelrun.h"
#include "testenv.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Monitoring starts half a second after the window is up.
const QRegularExpression kReady(QStringLiteral("startMonitor"));

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private:
    std::vector<std::unique_ptr<QProcess>> m_sources;

    // Puts data on the clipboard from another process, which keeps it until the next copy.
    void copy(const QStringList& formatsAndValues)
    {
        auto source = std::make_unique<QProcess>();
        source->start(binPath("nestrel_clipsource"), formatsAndValues);
        QVERIFY(source->waitForStarted());
        m_sources.push_back(std::move(source));
    }

private Q_SLOTS:
    void cleanup()
    {
        for (auto& source : m_sources) {
            source->kill();
            source->waitForFinished();
        }
        m_sources.clear();
    }

    void eachKindBecomesOneRow()
    {
        TestEnv env;
        const QString file = env.root() + "/report.txt";
        QVERIFY(writeFile(file, "x"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(env.root() + "/pic.png"));

        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady));

        struct Case
        {
            QStringList data;
            int type;
            QString summary;
        };
        const QList<Case> cases = {
            {{"text", "plain words"}, 5, "plain words"},
            {{"html", "<b>bold</b> words", "text", "bold words"}, 2, "bold words"},
            {{"urls", QUrl::fromLocalFile(file).toString()}, 1, file},
            {{"color", "#ff8000"}, 4, ""},
        };
        int expected = 0;
        for (const Case& c : cases) {
            copy(c.data);
            ++expected;
            QVERIFY2(waitUntil([&] { return itemDbRows(env) == expected; }, 8000),
                     qPrintable(c.data.join(' ')));
            const QStringList top = itemDbQuery(
                env, "select display_type, plain_text from kx_table order by id desc limit 1");
            QCOMPARE(top.value(0).section('|', 0, 0).toInt(), c.type);
            if (!c.summary.isEmpty())
                QCOMPARE(top.value(0).section('|', 1), c.summary);
        }
        // Text, HTML and links are stored compressed behind the tag.
        QCOMPARE(
            itemDbQuery(env, "select hex(substr(dt_text,1,4)) from kx_table where display_type=5"),
            QStringList {"28B52FFD"});
        QCOMPARE(
            itemDbQuery(env, "select hex(substr(dt_html,1,4)) from kx_table where display_type=2"),
            QStringList {"28B52FFD"});
        QCOMPARE(itemDbQuery(env, "select dt_color from kx_table where display_type=4"),
                 QStringList {"#ff8000"});

        // An image, stored as WEBP.
        QProcess xclip;
        xclip.start("xclip",
                    {"-selection", "clipboard", "-t", "image/png", "-i", env.root() + "/pic.png"});
        QVERIFY(waitUntil([&] { return itemDbRows(env) == 5; }, 8000));
        QCOMPARE(itemDbQuery(env,
                             "select substr(dt_image,1,4), substr(dt_image,9,4) from kx_table "
                             "where display_type=3"),
                 QStringList {"RIFF|WEBP"});
        xclip.kill();
        xclip.waitForFinished();

        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
    }

    void duplicatesMoveUpAndSecretsAndPrivateDataAreNotStored()
    {
        TestEnv env;
        QVERIFY(writeFile(env.dataDir() + "user.ini", "[General]\nlist_item_max_count=3\n"));
        NestrelRun nestrel(env);
        QVERIFY(nestrel.start());
        QVERIFY(nestrel.waitForLog(kReady));

        copy({"text", "first"});
        QVERIFY(waitUntil([&] { return itemDbRows(env) == 1; }, 8000));
        const qint64 firstTime
            = itemDbQuery(env, "select ctime from kx_table").value(0).toLongLong();
        copy({"text", "second"});
        QVERIFY(waitUntil([&] { return itemDbRows(env) == 2; }, 8000));

        // The same text again: still one row for it, now the newest.
        copy({"text", "first"});
        QVERIFY(waitUntil(
            [&] {
                return itemDbQuery(env,
                                   "select plain_text from kx_table order by "
                                   "cast(ctime as integer) desc, id desc limit 1")
                    == QStringList {"first"};
            },
            8000));
        QCOMPARE(itemDbRows(env), 2);
        QVERIFY(itemDbQuery(env, "select ctime from kx_table where plain_text='first'")
                    .value(0)
                    .toLongLong()
                > firstTime);

        // A password manager's secret and data without any format Nestrel keeps add nothing.
        copy({"text", "hunter2", "x-kde-passwordManagerHint", "secret"});
        // Not within one poll: X11 would hand out the next owner's data under this one's formats.
        QTest::qWait(700);
        copy({"application/x-private-thing", "opaque"});
        QTest::qWait(1000); // several polls
        QVERIFY2(
            itemDbRows(env) == 2,
            qPrintable(
                itemDbQuery(env, "select id, display_type, plain_text from kx_table").join(';')));
        QVERIFY(itemDbQuery(env, "select count(*) from kx_table where plain_text like '%hunter2%'")
                == QStringList {"0"});

        // Past the history limit the oldest unpinned item leaves.
        copy({"text", "third"});
        QVERIFY(waitUntil([&] { return itemDbRows(env) == 3; }, 8000));
        copy({"text", "fourth"});
        QVERIFY(waitUntil(
            [&] {
                return itemDbQuery(env, "select plain_text from kx_table order by id")
                    == QStringList({"first", "third", "fourth"});
            },
            8000));

        QVERIFY(nestrel.terminate());
        QCOMPARE(nestrel.exitCode(), 0);
        QVERIFY(!nestrel.log().contains("hunter2"));
    }
};

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_nestrel_capture.moc"
