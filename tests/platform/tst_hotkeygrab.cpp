// The hotkey key and modifier tables, and hotkeys without an X display.
#include "common/platform/hotkeygrab.h"
#include "qxtglobalshortcut.h"

#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

class TstHotkeyGrab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Plain Asterisk, Plus, Minus and Slash map to keypad keysyms, while the same keys with the
    // keypad bit map by their character; letters beyond ASCII such as ä, € and ж have their own
    // keysyms too.
    void keysym_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("keysym");

        // Each row names a Qt key, possibly with the keypad bit combined in, and the keysym
        // hotkeyKeysym must give, with 0 for keys it does not map.
        const struct
        {
            const char* name;
            int key;
            quint32 keysym;
        } rows[] = {
            {"Space", Qt::Key_Space, XKB_KEY_space},
            {"Asterisk is the keypad key", Qt::Key_Asterisk, XKB_KEY_KP_Multiply},
            {"Plus is the keypad key", Qt::Key_Plus, XKB_KEY_KP_Add},
            {"Minus is the keypad key", Qt::Key_Minus, XKB_KEY_KP_Subtract},
            {"Slash is the keypad key", Qt::Key_Slash, XKB_KEY_KP_Divide},
            {"Escape", Qt::Key_Escape, XKB_KEY_Escape},
            {"Backtab", Qt::Key_Backtab, XKB_KEY_Tab},
            {"Backspace", Qt::Key_Backspace, XKB_KEY_BackSpace},
            {"Enter", Qt::Key_Enter, XKB_KEY_Return},
            {"Print", Qt::Key_Print, XKB_KEY_Print},
            {"Clear", Qt::Key_Clear, XKB_KEY_Clear},
            {"PageUp", Qt::Key_PageUp, XKB_KEY_Prior},
            {"Down", Qt::Key_Down, XKB_KEY_Down},
            {"F1", Qt::Key_F1, XKB_KEY_F1},
            {"F24", Qt::Key_F24, XKB_KEY_F24},
            {"VolumeMute", Qt::Key_VolumeMute, XKB_KEY_XF86AudioMute},
            {"MediaNext", Qt::Key_MediaNext, XKB_KEY_XF86AudioNext},
            {"letter", 'c', XKB_KEY_c},
            {"digit", '1', XKB_KEY_1},
            {"punctuation", '!', XKB_KEY_exclam},
            {"Latin-1 letter", 0xE4, XKB_KEY_adiaeresis},
            {"euro sign", 0x20AC, XKB_KEY_EuroSign},
            {"Cyrillic letter", 0x436, XKB_KEY_Cyrillic_zhe},
            // The keypad bit skips the fixed keys: the character decides.
            {"keypad asterisk", (Qt::KeypadModifier | Qt::Key_Asterisk).toCombined(),
             XKB_KEY_asterisk},
            {"keypad digit", (Qt::KeypadModifier | Qt::Key_5).toCombined(), XKB_KEY_5},
            {"keypad Enter", (Qt::KeypadModifier | Qt::Key_Enter).toCombined(), 0},
            {"special key not in the table", Qt::Key_Menu, 0},
            {"F25", Qt::Key_F25, 0},
            {"unknown key", Qt::Key_unknown, 0},
            {"no key", 0, 0},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.key << row.keysym;
    }

    void keysym()
    {
        QFETCH(int, key);
        QFETCH(quint32, keysym);
        // The key goes in as an int, so the keypad bit combined by toCombined reaches
        // hotkeyKeysym.
        QCOMPARE(platform::hotkeyKeysym(key), keysym);
    }

    void modifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<quint32>("mask");
        QTest::newRow("none") << int(Qt::NoModifier) << quint32(0);
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << quint32(XCB_MOD_MASK_SHIFT);
        QTest::newRow("Control") << int(Qt::ControlModifier) << quint32(XCB_MOD_MASK_CONTROL);
        // Alt maps to Mod1 and Meta to Mod4; each bit maps on its own, so all four together give
        // the OR of their masks.
        QTest::newRow("Alt") << int(Qt::AltModifier) << quint32(XCB_MOD_MASK_1);
        QTest::newRow("Meta") << int(Qt::MetaModifier) << quint32(XCB_MOD_MASK_4);
        QTest::newRow("all four") << int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                         | Qt::MetaModifier)
                                  << quint32(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL
                                             | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
        // The keypad bit is no modifier for grabbing and adds nothing to the mask.
        QTest::newRow("keypad is no modifier") << int(Qt::KeypadModifier) << quint32(0);
    }

    void modifiers()
    {
        QFETCH(int, modifiers);
        QFETCH(quint32, mask);
        QCOMPARE(platform::hotkeyModifiers(Qt::KeyboardModifiers(modifiers)), mask);
    }

    // main removes DISPLAY, so there is no X connection: keycode lookup gives 0 and grabbing and
    // ungrabbing report failure.
    void withoutDisplayEverythingFails()
    {
        QCOMPARE(platform::hotkeyKeycode(XKB_KEY_c), quint32(0));
        QVERIFY(!platform::grabHotkey(54, XCB_MOD_MASK_CONTROL));
        QVERIFY(!platform::ungrabHotkey(54, XCB_MOD_MASK_CONTROL));

        QxtGlobalShortcut shortcut;
        // Registration fails, but the shortcut still remembers the sequence asked for while
        // isValid stays false.
        QVERIFY(!shortcut.setShortcut(QKeySequence("Ctrl+Shift+C")));
        QVERIFY(!shortcut.isValid());
        QCOMPARE(shortcut.shortcut().toString(), QString("Ctrl+Shift+C"));
        // An empty sequence is refused as well.
        QVERIFY(!shortcut.setShortcut(QKeySequence()));
    }

    // readHotkeyPress takes only events named "xcb_generic_event_t" that are key presses from the
    // server on the root window, and hands back their keycode and modifiers.
    void readsOnlyServerPressesOnTheRoot()
    {
        xcb_key_press_event_t press = {};
        press.response_type = XCB_KEY_PRESS;
        press.detail = 54;
        quint32 keycode = 0, modifiers = 0;
        // A well-formed press under another event type name is rejected.
        QVERIFY(!platform::readHotkeyPress("windows_generic_MSG", &press, &keycode, &modifiers));
        // Sent by another client (high bit set): never a hotkey.
        press.response_type = XCB_KEY_PRESS | 0x80;
        QVERIFY(!platform::readHotkeyPress("xcb_generic_event_t", &press, &keycode, &modifiers));
        // A press reported to another window than the root is a plain key press.
        press.response_type = XCB_KEY_PRESS;
        // root and event differ, so this press went to a client window.
        press.root = 1;
        press.event = 2;
        QVERIFY(!platform::readHotkeyPress("xcb_generic_event_t", &press, &keycode, &modifiers));
        press.event = 1;
        // Lock is stripped from the returned modifiers, so the hotkey still matches with Caps Lock
        // on; the keycode is the event's detail.
        press.state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK;
        QVERIFY(platform::readHotkeyPress("xcb_generic_event_t", &press, &keycode, &modifiers));
        QCOMPARE(keycode, quint32(54));
        QCOMPARE(modifiers, quint32(XCB_MOD_MASK_CONTROL));
    }
};

// A hand-written main rather than a QTEST macro, so DISPLAY can be removed before QGuiApplication
// starts.
int main(int argc, char** argv)
{
    // Whatever session the tests run in: these cases are about having no X display.
    qunsetenv("DISPLAY");
    QGuiApplication app(argc, argv);
    TstHotkeyGrab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotkeygrab.moc"
