// Global hotkeys on a real X server: key grabs, presses typed with xdotool, a second X client
// that holds keys, and the key auto-repeat of a held hotkey.
#include "qmlhelper.h"
#include "qxtglobalshortcut.h"

#include "common/platform/hotkeygrab.h"
#include "testenv.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <memory>

namespace {

constexpr quint16 NumLockMask = XCB_MOD_MASK_2; // Num_Lock's modifier in Xvfb's keyboard map

// Runs the tool synchronously. The result is true only for exit code 0, so a missing tool or a
// crash counts as failure.
bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Keeps only the low byte, which is the range of an X key code; anything hotkeyKeycode puts above
// it is dropped.
quint32 keycodeOf(quint32 keysym)
{
    return platform::hotkeyKeycode(keysym) & 0xFF;
}

// Another X client, on a connection of its own, that grabs keys on the root window.
class OtherClient
{
public:
    // The connection uses the display from the environment. On a connection error the root stays
    // XCB_WINDOW_NONE and isValid reports false, which the tests check before grabbing.
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        // The root of the first screen, which is the window the shortcut grabs on too.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_connection); }

    bool isValid() const { return m_root != XCB_WINDOW_NONE; }

    // The checked request plus xcb_request_check forces a round trip, so a refusal because another
    // client holds the same key and modifiers comes back here, synchronously. The error is freed
    // first; only whether the pointer was null is used.
    bool grab(quint32 keycode, quint16 modifiers)
    {
        const auto cookie
            = xcb_grab_key_checked(m_connection, 0, m_root, modifiers, xcb_keycode_t(keycode),
                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        free(error);
        return !error;
    }

    // Grabs every lock variant of the combination, or none.
    bool grabAllVariants(quint32 keycode, quint16 modifiers)
    {
        const quint16 variants[]
            = {0, XCB_MOD_MASK_LOCK, NumLockMask, XCB_MOD_MASK_LOCK | NumLockMask};
        bool ok = true;
        for (const quint16 variant : variants)
            ok = grab(keycode, modifiers | variant) && ok;
        // Every variant is released again before returning, so a successful probe leaves nothing
        // held.
        ungrabAll();
        return ok;
    }

    void ungrabAll()
    {
        // XCB_GRAB_ANY with XCB_MOD_MASK_ANY releases every key grab this connection holds on the
        // root.
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        // A round trip, so the server has carried out the ungrab.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// Counts the key presses that the server reports to the root window for one key code.
class PressCounter : public QAbstractNativeEventFilter
{
public:
    // Installs itself on the current event dispatcher and removes itself in the destructor, so
    // counting lasts exactly as long as the object's scope.
    explicit PressCounter(quint32 keycode)
        : m_keycode(keycode)
    {
        QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    }
    ~PressCounter() override
    {
        QAbstractEventDispatcher::instance()->removeNativeEventFilter(this);
    }

    // Every native event is taken as an xcb event; initTestCase has checked that the platform is
    // xcb. Masking with 0x7F clears the flag the server sets on events sent by SendEvent. Only
    // presses for this key code that are reported to the root window are counted. Returning false
    // lets the event go on to the shortcut's own filter.
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_key_press_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_KEY_PRESS && event->detail == m_keycode
            && event->event == event->root)
            ++presses;
        return false;
    }

    int presses = 0;

private:
    quint32 m_keycode;
};

// A key event as the server delivers it for a grab on the root window.
void deliverKeyEvent(uint8_t type, quint32 keycode, quint16 state, xcb_timestamp_t time)
{
    // The root of the first screen on Qt's own connection, which is what a root-window grab
    // reports as both root and event window.
    const xcb_window_t root
        = xcb_setup_roots_iterator(
              xcb_get_setup(
                  qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()))
              .data->root;
    xcb_key_press_event_t event = {};
    event.response_type = type;
    event.detail = xcb_keycode_t(keycode);
    event.time = time;
    event.root = root;
    event.event = root;
    event.state = state;
    event.same_screen = 1;
    qintptr result = 0;
    // This skips the server entirely and hands the hand-made event to every native filter, under
    // the event type name Qt's xcb platform uses. That lets a test choose the time stamps. The
    // result is ignored.
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
}

} // namespace

Q_DECLARE_METATYPE(std::shared_ptr<QxtGlobalShortcut>)

class TstQxtGlobalShortcut : public QObject
{
    Q_OBJECT

private:
    // A hotkey pressed after the keys under test: once it fires, the server has delivered and
    // Qt has dispatched every earlier key event.
    std::unique_ptr<QxtGlobalShortcut> m_sentinel;
    // Raised by the sentinel's activated signal; settle compares it with the value it had before
    // pressing.
    int m_sentinelCount = 0;

    // Types the sentinel hotkey and waits for its count to rise. Key events reach the process in
    // order, so earlier presses have been handled by then. The result is false if xdotool fails or
    // the wait runs out.
    bool settle()
    {
        const int before = m_sentinelCount;
        return xdotool({"key", "ctrl+shift+F12"})
            && waitUntil([&] { return m_sentinelCount > before; });
    }

    // Once this returns true, any activation caused by the keys has already been counted, so spies
    // can be checked right away.
    bool press(const QString& keys) { return xdotool({"key", keys}) && settle(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == "xcb", "needs an X display");
        m_sentinel = std::make_unique<QxtGlobalShortcut>();
        // Registered once for the whole run; no case may use Ctrl+Shift+F12 itself.
        QVERIFY(m_sentinel->setShortcut(QKeySequence("Ctrl+Shift+F12")));
        connect(m_sentinel.get(), &QxtGlobalShortcut::activated, this,
                [this] { ++m_sentinelCount; });
    }

    void cleanupTestCase() { m_sentinel.reset(); }

    void activation_data()
    {
        // Columns: the sequence given to setShortcut, the lock keys toggled on around the press,
        // the keys typed, and the number of activations expected.
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QStringList>("locks");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("expected");

        QTest::newRow("plain") << "Ctrl+Shift+C" << QStringList() << "ctrl+shift+c" << 1;
        QTest::newRow("NumLock on")
            << "Ctrl+Shift+C" << QStringList {"Num_Lock"} << "ctrl+shift+c" << 1;
        QTest::newRow("CapsLock on")
            << "Ctrl+Shift+C" << QStringList {"Caps_Lock"} << "ctrl+shift+c" << 1;
        QTest::newRow("both locks on")
            << "Ctrl+Shift+C" << QStringList {"Num_Lock", "Caps_Lock"} << "ctrl+shift+c" << 1;
        // ctrl+c lacks the Shift of the registered combination, so it must not fire.
        QTest::newRow("modifiers must match") << "Ctrl+Shift+C" << QStringList() << "ctrl+c" << 0;
        // Only the first combination of a multi-combination sequence is registered, so Ctrl+D must
        // not fire.
        QTest::newRow("first combination counts")
            << "Ctrl+Shift+C, Ctrl+D" << QStringList() << "ctrl+shift+c" << 1;
        QTest::newRow("later combinations ignored")
            << "Ctrl+Shift+C, Ctrl+D" << QStringList() << "ctrl+d" << 0;
        QTest::newRow("Alt and function key") << "Alt+F5" << QStringList() << "alt+F5" << 1;
        // Qt's Meta modifier has to match X's Super key.
        QTest::newRow("Meta is Super") << "Meta+Space" << QStringList() << "super+space" << 1;
        QTest::newRow("shifted character") << "Ctrl+!" << QStringList() << "ctrl+exclam" << 1;
        // Ctrl+! fires for the exclam keysym typed through xdotool, but not for ctrl+1 without
        // Shift.
        QTest::newRow("shifted character needs Shift")
            << "Ctrl+!" << QStringList() << "ctrl+1" << 0;
        QTest::newRow("shifted character, NumLock on")
            << "Ctrl+!" << QStringList {"Num_Lock"} << "ctrl+exclam" << 1;
        // For *, +, - and / the rows expect the keypad key to fire and the main-row key not to.
        QTest::newRow("* is the keypad key")
            << "Ctrl+*" << QStringList() << "ctrl+KP_Multiply" << 1;
        QTest::newRow("* is not the main key") << "Ctrl+*" << QStringList() << "ctrl+asterisk" << 0;
        QTest::newRow("+ is the keypad key") << "Ctrl++" << QStringList() << "ctrl+KP_Add" << 1;
        QTest::newRow("- is the keypad key")
            << "Ctrl+-" << QStringList() << "ctrl+KP_Subtract" << 1;
        QTest::newRow("- is not the main key") << "Ctrl+-" << QStringList() << "ctrl+minus" << 0;
        QTest::newRow("/ is the keypad key") << "Ctrl+/" << QStringList() << "ctrl+KP_Divide" << 1;
        // With the keypad bit kept, the key is looked up as a character.
        QTest::newRow("keypad bit: character look-up")
            << "Ctrl+Num+*" << QStringList() << "ctrl+asterisk" << 1;
    }

    void activation()
    {
        QFETCH(QString, sequence);
        QFETCH(QStringList, locks);
        QFETCH(QString, keys);
        QFETCH(int, expected);

        QxtGlobalShortcut shortcut;
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        QVERIFY(shortcut.setShortcut(QKeySequence(sequence)));
        QVERIFY(shortcut.isValid());
        // Each lock key is pressed once to turn it on, then pressed again after the hotkey to turn
        // it off.
        for (const QString& lock : locks)
            QVERIFY(xdotool({"key", lock}));
        // The result is stored rather than checked at once, so the locks are turned off again even
        // when the press fails and QVERIFY would return early.
        const bool pressed = press(keys);
        for (const QString& lock : locks)
            QVERIFY(xdotool({"key", lock}));
        QVERIFY(pressed);
        QCOMPARE(spy.count(), expected);
        if (expected > 0)
            QCOMPARE(spy.first().first().value<QxtGlobalShortcut*>(), &shortcut);
    }

    void pressInOwnFocusedWindow()
    {
        // A focused window of this process must not take the keys away from the root-window grab;
        // the press must still fire once.
        QWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QxtGlobalShortcut shortcut;
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        QVERIFY(shortcut.setShortcut(QKeySequence("Ctrl+Shift+C")));
        QVERIFY(press("ctrl+shift+c"));
        QCOMPARE(spy.count(), 1);
    }

    void heldKeyFiresOnce_data()
    {
        QTest::addColumn<QString>("mode");
        // Keys are held down with xdotool and the X server generates the repeats.
        QTest::newRow("server auto-repeat") << "server";
        // What the server sends for a repeat: a release and a press with the same time stamp.
        QTest::newRow("release and press pairs") << "pairs";
    }

    // A held hotkey must activate once however many repeats arrive, and the next real press must
    // fire again.
    void heldKeyFiresOnce()
    {
        QFETCH(QString, mode);

        QxtGlobalShortcut shortcut;
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        QVERIFY(shortcut.setShortcut(QKeySequence("Ctrl+Shift+C")));
        const quint32 keycode = keycodeOf(XKB_KEY_c);
        const quint16 state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

        if (mode == "server") {
            PressCounter counter(keycode);
            QVERIFY(xdotool({"keydown", "ctrl+shift+c"}));
            // At least four root presses, within 10 s, show that the server is repeating. keyup
            // comes before the verdict so that a failure does not leave the keys held.
            const bool repeated = waitUntil([&] { return counter.presses >= 4; }, 10000);
            QVERIFY(xdotool({"keyup", "ctrl+shift+c"}));
            QVERIFY2(repeated, "the server did not repeat the held key");
            // Waits until every repeat has been dispatched before the count.
            QVERIFY(settle());
        } else {
            // One press at 1000, then pairs at 1500, 1540, 1580, 1620 and 1660 (the loop stops at
            // 1700), then a release at 1720. That is five repeat presses, each paired with a
            // release of the same time stamp, and exactly one activation is expected.
            deliverKeyEvent(XCB_KEY_PRESS, keycode, state, 1000);
            for (xcb_timestamp_t t = 1500; t < 1700; t += 40) {
                deliverKeyEvent(XCB_KEY_RELEASE, keycode, state, t);
                deliverKeyEvent(XCB_KEY_PRESS, keycode, state, t);
            }
            deliverKeyEvent(XCB_KEY_RELEASE, keycode, state, 1720);
        }
        QCOMPARE(spy.count(), 1);

        // The next physical press fires again.
        QVERIFY(press("ctrl+shift+c"));
        QCOMPARE(spy.count(), 2);
    }

    void keyHeldByAnotherClient_data()
    {
        // The lock variant that the other client holds before the shortcut is registered.
        QTest::addColumn<int>("heldVariant");
        QTest::newRow("plain") << 0;
        QTest::newRow("with CapsLock") << int(XCB_MOD_MASK_LOCK);
        QTest::newRow("with NumLock") << int(NumLockMask);
        QTest::newRow("with both locks") << int(XCB_MOD_MASK_LOCK | NumLockMask);
    }

    void keyHeldByAnotherClient()
    {
        QFETCH(int, heldVariant);
        const quint32 keycode = keycodeOf(XKB_KEY_c);
        const quint16 mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

        OtherClient other;
        QVERIFY(other.isValid());
        // Holding just one of the four lock variants is enough; registration must then fail as a
        // whole.
        QVERIFY(other.grab(keycode, mods | quint16(heldVariant)));

        QxtGlobalShortcut shortcut;
        QVERIFY(!shortcut.setShortcut(QKeySequence("Ctrl+Shift+C")));
        QVERIFY(!shortcut.isValid());

        // Nothing of the refused registration stays grabbed.
        other.ungrabAll();
        // Passes only if none of the four variants is still held by this process after the
        // refusal.
        QVERIFY(other.grabAllVariants(keycode, mods));
    }

    void unregisterFreesKey_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("empty sequence") << "empty";
        QTest::newRow("another sequence") << "other";
        QTest::newRow("destroyed") << "destroyed";
    }

    void unregisterFreesKey()
    {
        QFETCH(QString, how);
        const quint32 keycode = keycodeOf(XKB_KEY_c);
        const quint16 mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
        OtherClient other;
        QVERIFY(other.isValid());

        auto shortcut = std::make_unique<QxtGlobalShortcut>();
        QVERIFY(shortcut->setShortcut(QKeySequence("Ctrl+Shift+C")));
        // Neither the plain nor the NumLock variant can be grabbed while the shortcut is
        // registered, which shows that lock variants are grabbed too.
        QVERIFY(!other.grab(keycode, mods));
        QVERIFY(!other.grab(keycode, mods | NumLockMask));

        if (how == "empty") {
            // Clearing returns false and leaves the shortcut invalid.
            QVERIFY(!shortcut->setShortcut(QKeySequence()));
            QVERIFY(!shortcut->isValid());
        } else if (how == "other") {
            QVERIFY(shortcut->setShortcut(QKeySequence("Ctrl+Shift+D")));
            // The replacement combination is held, while the next check expects Ctrl+Shift+C to be
            // free.
            QVERIFY(!other.grab(keycodeOf(XKB_KEY_d), mods));
        } else {
            shortcut.reset();
        }
        // Whichever way the shortcut let go, all four variants of the old combination must be
        // grabbable.
        QVERIFY(other.grabAllVariants(keycode, mods));
    }

    void unusableSequence_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::newRow("empty") << "";
        QTest::newRow("unparsable") << "Ctrl+Nonsense";
        // A character with no key on the keyboard map cannot be grabbed.
        QTest::newRow("character not on the keyboard") << QString::fromUtf8("Ctrl+ж");
        QTest::newRow("special key without a mapping") << "Ctrl+Menu";
    }

    void unusableSequence()
    {
        QFETCH(QString, sequence);
        QxtGlobalShortcut shortcut;
        QVERIFY(!shortcut.setShortcut(QKeySequence(sequence)));
        QVERIFY(!shortcut.isValid());
    }

    // Disabling keeps the combination valid and still grabbed, so no other client can take it, but
    // presses emit nothing until it is enabled again.
    void disabledStaysRegistered()
    {
        QxtGlobalShortcut shortcut;
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        QVERIFY(shortcut.setShortcut(QKeySequence("Ctrl+Shift+C")));
        shortcut.setDisabled();
        QVERIFY(!shortcut.isEnabled());
        QVERIFY(press("ctrl+shift+c"));
        QCOMPARE(spy.count(), 0);
        QVERIFY(shortcut.isValid());

        OtherClient other;
        QVERIFY(!other.grab(keycodeOf(XKB_KEY_c), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));

        shortcut.setEnabled();
        QVERIFY(press("ctrl+shift+c"));
        QCOMPARE(spy.count(), 1);
    }

    void secondObjectForSameCombination()
    {
        QxtGlobalShortcut first;
        QSignalSpy firstSpy(&first, &QxtGlobalShortcut::activated);
        QVERIFY(first.setShortcut(QKeySequence("Ctrl+Shift+C")));

        auto second = std::make_unique<QxtGlobalShortcut>();
        QSignalSpy secondSpy(second.get(), &QxtGlobalShortcut::activated);
        // Refused even though the combination belongs to this same process.
        QVERIFY(!second->setShortcut(QKeySequence("Ctrl+Shift+C")));
        QVERIFY(!second->isValid());
        // Clearing or destroying the refused one leaves the first one's hotkey alone.
        QVERIFY(!second->setShortcut(QKeySequence()));
        second.reset();

        QVERIFY(press("ctrl+shift+c"));
        // Only the first object reports the press.
        QCOMPARE(firstSpy.count(), 1);
        QCOMPARE(secondSpy.count(), 0);
    }

    void filterOutlivesFirstObject()
    {
        // The oldest object (the sentinel) is the event filter; the hotkeys made after it keep
        // working when it goes first.
        QxtGlobalShortcut later;
        QSignalSpy spy(&later, &QxtGlobalShortcut::activated);
        QVERIFY(later.setShortcut(QKeySequence("Ctrl+Shift+C")));
        // The sentinel is destroyed before `later`, then rebuilt and reconnected so that settle
        // keeps working in this and later cases.
        m_sentinel.reset();
        m_sentinel = std::make_unique<QxtGlobalShortcut>();
        QVERIFY(m_sentinel->setShortcut(QKeySequence("Ctrl+Shift+F12")));
        connect(m_sentinel.get(), &QxtGlobalShortcut::activated, this,
                [this] { ++m_sentinelCount; });

        QVERIFY(press("ctrl+shift+c"));
        QCOMPARE(spy.count(), 1);
    }

    void shortcutKeepsFirstCombination()
    {
        QxtGlobalShortcut shortcut;
        QVERIFY(shortcut.setShortcut(QKeySequence("Ctrl+Shift+C, Ctrl+D")));
        // The stored sequence keeps just the first combination of the two.
        QCOMPARE(shortcut.shortcut().count(), 1);
        QCOMPARE(shortcut.shortcut().toString(), QString("Ctrl+Shift+C"));
        // Clearing returns false and leaves an empty sequence.
        QVERIFY(!shortcut.setShortcut(QKeySequence()));
        QVERIFY(shortcut.shortcut().isEmpty());
    }

    // The settings window asks before it takes a recorded hotkey; the answer holds nothing.
    void probeOfRecordedHotkey_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<bool>("heldByOther");
        QTest::addColumn<bool>("free");
        // Columns: the recorded sequence, whether another client holds it first, and the answer
        // the probe must give.
        QTest::newRow("free") << "Ctrl+Alt+K" << false << true;
        QTest::newRow("held by another program") << "Ctrl+Alt+K" << true << false;
        // Ctrl+Menu has no key to grab, so it is never free.
        QTest::newRow("no key to grab") << "Ctrl+Menu" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void probeOfRecordedHotkey()
    {
        QFETCH(QString, sequence);
        QFETCH(bool, heldByOther);
        QFETCH(bool, free);
        const quint32 keycode = keycodeOf(XKB_KEY_k);
        // Mod1 stands for the Alt of Ctrl+Alt+K here.
        const quint16 mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
        OtherClient other;
        QVERIFY(other.isValid());
        if (heldByOther)
            QVERIFY(other.grab(keycode, mods));

        QCOMPARE(QmlHelper::Instance()->isGlobalShortcutFree(sequence), free);

        // After the other client drops its own grab, all four variants must be grabbable, which
        // shows the probe left no grab behind.
        other.ungrabAll();
        QVERIFY(other.grabAllVariants(keycode, mods));
    }
};

QTEST_MAIN(TstQxtGlobalShortcut)
#include "tst_qxtglobalshortcut.moc"
