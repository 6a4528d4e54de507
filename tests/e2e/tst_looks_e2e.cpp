// The real Nestrel's main window at twice the scale under Xvfb with openbox, as a user with a
// high-density screen and a mouse sees it: file rows and the details pane's hover preview.
#include "mainwindowsession.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Where screenshots go (looked at by the developer; not compared).
const QString kShotDir = QStringLiteral(NESTREL_SHOT_DIR);

QImage screen(const QString& name)
{
    QDir().mkpath(kShotDir);
    // xwd takes the picture without grabbing the pointer, which would take the window's focus.
    const QString file = kShotDir + "/" + name;
    QProcess::execute("xwd", {"-root", "-silent", "-out", file + ".xwd"});
    QProcess::execute("convert", {file + ".xwd", file + ".png"});
    QFile::remove(file + ".xwd");
    return QImage(file + ".png");
}

void pointerTo(const QPoint& p)
{
    MainWindowSession::tool("xdotool",
                            {"mousemove", QString::number(p.x()), QString::number(p.y())});
}

} // namespace

class TestLooksE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<MainWindowSession> m_s;

    // The details pane on the window's right half (its button strip left out).
    QRect pane() const
    {
        const QRect w = m_s->geometry();
        return QRect(w.x() + w.width() / 2 + 80, w.y() + 120, w.width() / 2 - 120,
                     w.height() - 160);
    }
    // Off the window, where the pointer rests while it is shown.
    QPoint offWindow() const { return m_s->geometry().bottomRight() + QPoint(30, 30); }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("QT_SCALE_FACTOR", "2");
        m_env = std::make_unique<TestEnv>();
        m_s = std::make_unique<MainWindowSession>(*m_env);
        m_s->setConfig("other/wnd_size", QSize(560, 420));
        m_s->setConfig("other/wnd_pos", QPoint(20, 20));
        m_s->setConfig("stack/dv_pos", 2);
        m_s->setUserIni("preview_by_hover", "true");
        QVERIFY(m_s->start());
        QVERIFY(QDir().mkpath(m_env->root() + "/files"));
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << m_s->run().log().right(3000);
        m_s->hideIfShown();
        m_s->endSources();
    }
    void cleanupTestCase()
    {
        if (m_s)
            QVERIFY(m_s->quitBySignal());
        m_s.reset();
        qunsetenv("QT_SCALE_FACTOR");
    }

    // The window comes up under the pointer, which previews the row beneath it; once the pointer
    // leaves the window the pane shows the selected row again. A file row of a long path is the
    // selected one: the screenshots show its pill, its file name and the pane's icon.
    void paneReturnsToSelectedRowWhenPointerLeaves()
    {
        for (const QString& text : {"first", "second", "third", "fourth", "fifth", "sixth"})
            QVERIFY(m_s->copyText(text + QStringLiteral(" copied text, shown in the pane")));
        QString dir = m_env->root() + "/files";
        while (dir.size() < 200)
            dir += "/a-deeply-nested-folder";
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + "/quarterly-report-final.txt";
        QVERIFY(writeFile(file, "numbers\n"));
        QVERIFY(
            m_s->copyFromSource({"urls", QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}));

        pointerTo(QPoint(1270, 1015));
        QVERIFY(m_s->showByHotkey());
        QTest::qWait(1500);
        const QImage selected = screen("looks-scale2-selected").copy(pane());

        // Shown again, now under the pointer, which moves a little: a text row below the first
        // is previewed.
        m_s->hideIfShown();
        const QRect w = m_s->geometry();
        const QPoint overRow = w.topLeft() + QPoint(w.width() / 5, w.height() * 3 / 5);
        pointerTo(overRow);
        QTest::qWait(300);
        QVERIFY(m_s->showByHotkey());
        QTest::qWait(300);
        pointerTo(overRow + QPoint(2, 2));
        QVERIFY2(waitUntil([&] { return screen("looks-scale2-hovered").copy(pane()) != selected; }),
                 "the row under the pointer is not previewed");
        QTest::qWait(500);

        pointerTo(offWindow());
        QTest::qWait(800);
        const QImage left = screen("looks-scale2-left").copy(pane());
        QVERIFY2(left == selected, "the pane stays on the hovered row");
    }
};

QTEST_GUILESS_MAIN(TestLooksE2e)
#include "tst_looks_e2e.moc"
