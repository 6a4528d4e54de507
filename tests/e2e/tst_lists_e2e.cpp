// The real Nestrel's lists and details pane under Xvfb with openbox: rows dragged out into
// another program, text dragged in as a new pin, and rich text that fetches nothing.
#include "nestrelrun.h"
#include "testenv.h"
#include "xdnd.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QRegularExpression kReady(QStringLiteral("startMonitor"));

QStringList query(const TestEnv& env, const QString& sql)
{
    QProcess sqlite;
    sqlite.start("sqlite3", {"-separator", "|", env.dataDir() + "nestrel.db", sql});
    sqlite.waitForFinished(5000);
    return QString::fromUtf8(sqlite.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

int rows(const TestEnv& env, const QString& where = "1")
{
    return query(env, "select count(*) from kx_table where " + where).value(0).toInt();
}

void xdotool(const QStringList& args)
{
    QProcess::execute("xdotool", args);
}

} // namespace

class TestListsE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<NestrelRun> m_nestrel;
    std::vector<std::unique_ptr<QProcess>> m_sources;
    QTcpServer m_server;
    int m_connections = 0;

    void copy(const QStringList& formatsAndValues)
    {
        auto source = std::make_unique<QProcess>();
        source->start(binPath("nestrel_clipsource"), formatsAndValues);
        QVERIFY(source->waitForStarted());
        m_sources.push_back(std::move(source));
    }
    // The main window shown (a second start asks the running one to show it).
    QRect showWindow()
    {
        QRect r = visibleWindowRect("Nestrel");
        if (r.isValid())
            return r;
        NestrelRun second(*m_env);
        second.start();
        second.waitForExit(10000);
        waitUntil([&] { return visibleWindowRect("Nestrel").isValid(); }, 8000);
        QTest::qWait(500);
        return visibleWindowRect("Nestrel");
    }
    void hideWindow()
    {
        if (visibleWindowRect("Nestrel").isValid()) {
            xdotool({"key", "Escape"});
            waitUntil([] { return !visibleWindowRect("Nestrel").isValid(); }, 5000);
        }
    }
    // The first row of the shown list, on its text.
    QPoint firstRow(const QRect& wnd) const { return wnd.topLeft() + QPoint(60, 65 + 16); }

    // Drags the first history row into a drop target; its report lines.
    QStringList dragFirstRowOut()
    {
        const QString report = m_env->root() + "/drop-report.txt";
        QFile::remove(report);
        QProcess target;
        target.start(binPath("nestrel_droptarget"), {report});
        if (!target.waitForStarted())
            return {};
        waitUntil([] { return visibleWindowRect("DropTarget").isValid(); }, 5000);
        const QRect drop = visibleWindowRect("DropTarget");
        const QRect wnd = showWindow();
        QTest::qWait(500);
        xdndDrag(firstRow(wnd), drop.center());
        target.waitForFinished(8000);
        if (target.state() != QProcess::NotRunning) {
            target.kill();
            target.waitForFinished();
        }
        hideWindow();
        return QString::fromUtf8(readAll(report)).split('\n', Qt::SkipEmptyParts);
    }
    static QStringList linesWith(const QStringList& lines, const QString& prefix)
    {
        QStringList out;
        for (const QString& l : lines) {
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++m_connections;
                s->close();
                s->deleteLater();
            }
        });
        m_env = std::make_unique<TestEnv>();
        // Plain rows of a known height, the pane on the right, hover preview off.
        QVERIFY(writeFile(m_env->dataDir() + "user.ini",
                          "[General]\nlist_item_height_type=0\npreview_by_hover=false\n"
                          "wnd_size=@Size(900 600)\nwnd_pos=@Point(40 40)\n"));
        m_nestrel = std::make_unique<NestrelRun>(*m_env);
        QVERIFY(m_nestrel->start());
        QVERIFY(m_nestrel->waitForLog(kReady, 15000));
    }
    void cleanup()
    {
        for (auto& source : m_sources) {
            source->kill();
            source->waitForFinished();
        }
        m_sources.clear();
    }
    void cleanupTestCase()
    {
        if (m_nestrel)
            QVERIFY(m_nestrel->terminate());
    }

    // Shown in the pane and as a row, rich text with remote images asks no server for anything.
    void richTextFetchesNothing()
    {
        const QString url = QString("http://127.0.0.1:%1/").arg(m_server.serverPort());
        copy({"html",
              "<p>look <img src=\"" + url + "x.png\"><span style=\"background-image: url(" + url
                  + "bg.png)\">here</span></p>",
              "text", "look here"});
        QVERIFY(waitUntil([&] { return rows(*m_env, "display_type=2") == 1; }, 8000));
        const QRect wnd = showWindow();
        QVERIFY(wnd.isValid());
        QTest::qWait(2000);
        QCOMPARE(m_connections, 0);
        hideWindow();
    }

    // A row dragged onto another Qt program arrives there as Nestrel's drag: the item's own
    // formats with their content, the two markers and the file list.
    void imageRowDragOffersItsFormats()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString png = m_env->root() + "/pic.png";
        QVERIFY(image.save(png));
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", png});
        QVERIFY(waitUntil([&] { return rows(*m_env, "display_type=3") == 1; }, 8000));
        xclip.kill();
        xclip.waitForFinished();
        QStringList lines;
        for (int attempt = 0; attempt < 3 && lines.isEmpty(); ++attempt)
            lines = dragFirstRowOut();
        const QStringList formats = linesWith(lines, "format ");
        for (const char* format : {"_internal_tag_drop_row_", "_internal_tag_drop_is_pin_",
                                   "text/uri-list", "image/png"})
            QVERIFY2(formats.contains(format), qPrintable(format + (" in " + formats.join(' '))));
        QCOMPARE(linesWith(lines, "image "), QStringList {"120x80"});
        const QStringList urls = linesWith(lines, "url ");
        QCOMPARE(urls.size(), 1);
        QVERIFY2(urls[0].endsWith(".png"), qPrintable(urls[0]));
    }
};

QTEST_MAIN(TestListsE2e)
#include "tst_lists_e2e.moc"
