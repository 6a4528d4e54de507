// The real Nestrel's lists and search field driven as a user would, with a second program as
// paste target: after every way of copying a row back the list shows the order the database
// holds (the copied row on top and selected, also for Home and after the window was hidden), and
// a capture while the user types in the search field leaves the focus there.
#include "mainwindowsession.h"
#include "pastetargetprocess.h"

#include <QProcess>
#include <QTest>

#include <memory>

namespace {

const QStringList kTexts
    = {"alpha one", "bravo two", "charlie three", "delta four", "echo five", "foxtrot six"};

// Window geometry set before the start, and the place of the list's rows in it (plain rows).
const QSize kWindowSize(900, 600);
const QPoint kWindowPos(40, 40);
constexpr int kFirstRowCentreY = 84;
constexpr int kFirstPinRowCentreY = 111;
constexpr int kRowHeight = 38;
// Logged once a capture has had its turn at the list (the focus included).
const QString kCaptureShown = QStringLiteral("[list] first row current after a capture");

// A clipboard owner of the test (nestrel_x11clipowner), reporting the requests it gets.
class Owner
{
public:
    ~Owner()
    {
        m_proc.kill();
        m_proc.waitForFinished(3000);
    }
    bool start(const QStringList& args)
    {
        m_proc.start(binPath("nestrel_x11clipowner"), args);
        return m_proc.waitForStarted(5000) && waitUntil([&] { return said("owned"); });
    }
    bool said(const QByteArray& line)
    {
        m_out += m_proc.readAllStandardOutput();
        return m_out.contains(line);
    }

private:
    QProcess m_proc;
    QByteArray m_out;
};

} // namespace

class TestListFocusE2e : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<MainWindowSession> m_session;
    std::unique_ptr<PasteTargetProcess> m_target;

    // Six texts in the history, newest first: foxtrot six ... alpha one.
    static bool fillHistory(MainWindowSession& s)
    {
        for (const QString& t : kTexts) {
            if (!s.copyText(t))
                return false;
        }
        return true;
    }

    // The text that Return pastes into the target after the keys, the window shown anew by the
    // hotkey unless `asShown`; empty when nothing arrived.
    static QString pasteCurrent(MainWindowSession& s, PasteTargetProcess& target,
                                const QString& keys = {}, bool asShown = false)
    {
        if (!waitUntil([&] { return s.logCount("<<< exit") == s.logCount(">>> enter"); }))
            return {};
        // The paste goes to the window that had the focus before this one.
        if (!asShown && (!target.activate() || !s.showByHotkey()))
            return {};
        if (!keys.isEmpty())
            s.key(keys);
        const QByteArray was = target.lastText();
        s.key("Return");
        if (!waitUntil([&] { return target.lastText() != was; }, 8000)) {
            qWarning().noquote() << s.run().log().right(2000);
            return {};
        }
        return QString::fromUtf8(target.lastText().mid(was.size()));
    }

    // The Copy button of a row of the shown list: hovered, a history row shows Copy and Pin at
    // its right end, a pin row Copy, Tags and Pin. The pin list's title bar holds the tag row.
    static QPoint copyButton(MainWindowSession& s, bool pinList, int row)
    {
        const int firstRowCentre = pinList ? kFirstPinRowCentreY : kFirstRowCentreY;
        const int x = s.geometry().width() - (pinList ? 92 : 63);
        return s.geometry().topLeft() + QPoint(x, firstRowCentre + row * kRowHeight);
    }

    // The history's search field, below the title bar's first row.
    static QPoint searchFieldPoint(MainWindowSession& s)
    {
        return s.geometry().topLeft() + QPoint(80, 50);
    }

    static void click(const QPoint& at, int button = 1)
    {
        const QString x = QString::number(at.x());
        const QString y = QString::number(at.y());
        MainWindowSession::tool("xdotool", {"mousemove", x, y});
        QTest::qWait(300);
        MainWindowSession::tool("xdotool", {"mousemove", QString::number(at.x() + 1), y});
        QTest::qWait(300);
        MainWindowSession::tool("xdotool", {"click", QString::number(button)});
        QTest::qWait(300);
    }

private Q_SLOTS:
    // Each case: the program with plain rows, no details pane and no hover preview, the six
    // texts in its history, and a paste target.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_session = std::make_unique<MainWindowSession>(*m_env);
        MainWindowSession& s = *m_session;
        s.setConfig("other/wnd_size", kWindowSize);
        s.setConfig("other/wnd_pos", kWindowPos);
        s.setConfig("stack/dv_visible", false);
        s.setConfig("stack/list_item_height_type", 0);
        s.setUserIni("preview_by_hover", "false");
        QVERIFY(s.start());
        m_target = std::make_unique<PasteTargetProcess>();
        QVERIFY(m_target->start());
        QVERIFY(fillHistory(s));
        QVERIFY(m_target->activate());
    }
    void cleanup()
    {
        if (m_session && m_session->run().isRunning())
            QVERIFY(m_session->quitBySignal());
        m_target.reset();
        m_session.reset();
        m_env.reset();
    }

    void everyActivationLeavesTheStoredOrder_data()
    {
        QTest::addColumn<bool>("pinList");
        QTest::addColumn<bool>("button");
        QTest::newRow("Copy button, third history row") << false << true;
        QTest::newRow("Space, third history row") << false << false;
        QTest::newRow("Copy button, second pin row") << true << true;
        QTest::newRow("Space, second pin row") << true << false;
    }
    void everyActivationLeavesTheStoredOrder()
    {
        QFETCH(bool, pinList);
        QFETCH(bool, button);
        MainWindowSession& s = *m_session;
        PasteTargetProcess& target = *m_target;
        // Pins, newest first: delta four, charlie three.
        if (pinList) {
            QVERIFY(s.showByHotkey());
            s.key("Down Down Down p Up p");
            QVERIFY(waitUntil([&] {
                return s.pinTexts() == QStringList {"delta four", "charlie three"};
            }));
            s.hideIfShown();
        }
        const QString chosen = pinList ? "charlie three" : "delta four";
        const int row = pinList ? 1 : 2;

        QVERIFY(target.activate());
        QVERIFY(s.showByHotkey());
        if (pinList)
            s.key("Right");
        QTest::qWait(400); // the slide to the pins
        if (button) {
            click(copyButton(s, pinList, row));
        } else {
            for (int i = 0; i < row; ++i)
                s.key("Down");
            s.key("space");
        }
        QVERIFY(waitUntil([&] { return s.historyTexts().value(0) == chosen; }));
        QVERIFY(waitUntil([&] { return s.clipboardText() == chosen; }));
        // Away from the rows: no hovered row in what follows.
        MainWindowSession::tool("xdotool", {"mousemove", "1270", "1010"});

        // The copied row is on top of the history, and selected.
        QCOMPARE(pasteCurrent(s, target, {}, true), chosen);
        // Shown again, and after Down and Home: still on top.
        QCOMPARE(pasteCurrent(s, target), chosen);
        QCOMPARE(pasteCurrent(s, target, "Down Home"), chosen);
        QCOMPARE(pasteCurrent(s, target, "Down"), kTexts.last());
    }

    // A copy elsewhere while the user types in the search field: the field keeps the focus, so
    // the next letter and a Ctrl+V go into it, not to the list's keys (P pins, Ctrl+V pastes
    // the row into the other program).
    void captureLeavesTheFocusInTheSearchField()
    {
        MainWindowSession& s = *m_session;
        PasteTargetProcess& target = *m_target;
        QVERIFY(s.showByHotkey());
        s.key("ctrl+f");
        s.type("new");
        const int captures = s.logCount(kCaptureShown);
        QVERIFY(s.copyText("new item"));
        // The capture has had its turn at the list before the next keys.
        QVERIFY(waitUntil([&] { return s.logCount(kCaptureShown) > captures; }));
        const QByteArray was = target.lastText();
        s.type("p");
        s.key("BackSpace ctrl+a ctrl+v");
        // The paste comes after the "p": it was handled by then.
        QVERIFY(s.waitLog("[paste] pasted 8 characters"));
        QVERIFY(s.pinTexts().isEmpty());
        QVERIFY(!s.windowId().isEmpty());
        QCOMPARE(target.lastText(), was);
        // What the field holds when the window hides goes to the search history: the clipboard's
        // text, 8 characters.
        s.key("Escape");
        QVERIFY(s.waitVisible(false));
        QVERIFY(s.waitLog("search history 1 entries, newest 8 characters"));
    }

    // A middle-click paste from a PRIMARY owner that answers late (two requests, 2 s each),
    // then the window hidden and shown again: the late text does not land in the new showing,
    // and Return pastes the newest item of the unfiltered history.
    void latePasteDroppedWhenTheWindowHides()
    {
        MainWindowSession& s = *m_session;
        PasteTargetProcess& target = *m_target;
        Owner owner;
        QVERIFY(owner.start({"--primary", "--delay", "2000", "UTF8_STRING", "walrus pasted"}));

        QVERIFY(s.showByHotkey());
        click(searchFieldPoint(s), 2);
        QVERIFY(waitUntil([&] { return owner.said("request TARGETS"); }));
        s.hideIfShown();
        QVERIFY(target.activate());
        QVERIFY(s.showByHotkey());
        // A new search begins before the late answer.
        s.key("ctrl+f");
        QVERIFY(s.waitLog("[paste] nothing pasted", 15000));
        QCOMPARE(pasteCurrent(s, target, {}, true), kTexts.last());
    }

    // A paste whose owner answers only after the paste's bound (the reader was busy with a
    // capture from a slow clipboard owner meanwhile) does not go in, though the field kept the
    // focus.
    void pasteAnsweredAfterItsBoundDropped()
    {
        MainWindowSession& s = *m_session;
        QVERIFY(s.showByHotkey());
        s.key("ctrl+f");

        // The capture of this owner's copy holds the reader for four slow answers, longer than
        // the paste's bound.
        Owner slowCopy;
        QVERIFY(slowCopy.start({"--delay", "4500", "UTF8_STRING", "slow one", "text/html",
                                "<b>slow</b>", "image/png", "not a picture"}));
        QVERIFY(s.waitLog("clipboard data changed"));
        Owner owner;
        QVERIFY(owner.start({"--primary", "--delay", "4500", "UTF8_STRING", "walrus pasted"}));
        click(searchFieldPoint(s), 2);
        // The owner has had both requests: its answer reaches the program 4.5 s later.
        QVERIFY(waitUntil([&] { return owner.said("request UTF8_STRING"); }, 30000));
        QVERIFY(s.waitLog("[paste] nothing pasted", 10000));
        QVERIFY(!s.run().log().contains("[paste] pasted"));
        s.key("Escape");
        QVERIFY(s.waitVisible(false));
        QVERIFY(!s.run().log().contains("search history 1"));
    }
};

QTEST_MAIN(TestListFocusE2e)
#include "tst_list_focus_e2e.moc"
