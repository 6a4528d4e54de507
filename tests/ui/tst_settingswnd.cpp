// The settings window on a real X server: live previews and Cancel, what OK stores, the
// language restart, hotkey recording, the defined-tags editor, and the global hotkeys switched
// off while it is open.
#include "appupdater.h"
#include "hubtestsupport.h"
#include "inihelper.h"
#include "itemsearch.h"
#include "nestrelapp.h"
#include "qmlhelper.h"
#include "testenv.h"
#include "uitestsupport.h"

#include "data/clipboardmanager.h"
#include "data/clipboardrepository.h"
#include "model/proxymodelpin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtQml>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Loaded afresh by open() for every case, so no state carries over inside the window itself.
const char kSettingsUrl[] = "qrc:/qml/settings/SettingsWnd.qml";

IniHelper* ini()
{
    // Shortcut to the application's settings store. The cases read stored values through it and
    // put values back for the cases that follow.
    return nestrelApp()->ini();
}

QStringList toasts(const QSignalSpy& spy)
{
    // The signal's first argument is the window that owns the toast and its second is the text.
    // Only the texts are collected, in emission order.
    QStringList texts;
    for (const QList<QVariant>& args : spy)
        texts << args.at(1).toString();
    return texts;
}

// "[tag/clr/alive, ...]" of a tags_data text, in order.
QStringList tagList(const QString& json)
{
    // Invalid JSON or a non-array gives an empty array, and so an empty list. Missing fields read
    // as empty strings and a missing "alive" reads as false. For example,
    // {"tag":"A","clr":"#1976D2","alive":false} becomes "A/#1976D2/0".
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        out << QStringLiteral("%1/%2/%3")
                   .arg(o.value("tag").toString(), o.value("clr").toString(),
                        o.value("alive").toBool() ? "1" : "0");
    }
    return out;
}

// The overload is chosen by the last valid argument, because an invalid QVariant stands for "not
// passed". A QML function with n parameters is matched only by a call with exactly n QVariant
// arguments. A failed call logs the function name and returns an invalid QVariant.
QVariant call(QObject* obj, const char* fn, const QVariant& a = {}, const QVariant& b = {},
              const QVariant& c = {})
{
    QVariant result;
    bool ok = false;
    if (c.isValid())
        ok = QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                       Q_ARG(QVariant, b), Q_ARG(QVariant, c));
    else if (b.isValid())
        ok = QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                       Q_ARG(QVariant, b));
    else if (a.isValid())
        ok = QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
    else
        ok = QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result));
    if (!ok)
        qWarning() << "call failed" << fn;
    return result;
}

template<typename T> void registerOwned(const char* name, QObject* obj)
{
    // Registers an object that already exists as a singleton in KX.API 1.0. The factory returns
    // the same pointer on every request. C++ ownership keeps the JS engine from deleting an object
    // it did not create.
    qmlRegisterSingletonType<T>("KX.API", 1, 0, name, [obj](QQmlEngine*, QJSEngine*) -> QObject* {
        QJSEngine::setObjectOwnership(obj, QJSEngine::CppOwnership);
        return obj;
    });
}

} // namespace

class TestSettingsWnd : public QObject
{
    Q_OBJECT

private:
    QQmlEngine* m_engine = nullptr;
    // Parented to the application, not the test, so it outlives every case. Its transfers are
    // reset in cleanup.
    ClipboardManager* m_mgr = nullptr;
    // The shared reference object. It holds the live values that the window previews into and that
    // the cases read back.
    QObject* m_refs = nullptr;
    // A guarded pointer, so it reads null once the window is deleted. Cases test !m_wnd after
    // close().
    QPointer<QQuickWindow> m_wnd;
    // Holds the export files made by backupFile. They are removed when the test object goes.
    QTemporaryDir m_files;

    // Each call creates a new window. If the root object is not a window, the cast gives null and
    // QVERIFY(open()) fails. Waiting for exposure lets the later mouse clicks land on laid-out
    // items.
    QQuickWindow* open()
    {
        QQmlComponent component(m_engine, QUrl(kSettingsUrl));
        QObject* obj = component.create();
        if (!obj)
            qWarning() << component.errorString();
        m_wnd = qobject_cast<QQuickWindow*>(obj);
        if (m_wnd)
            (void)QTest::qWaitForWindowExposed(m_wnd);
        return m_wnd;
    }

    void close()
    {
        if (m_wnd)
            delete m_wnd;
        // Lets events posted while the window goes away run before the caller makes its next
        // signal or state check.
        QCoreApplication::processEvents();
    }

    QQuickItem* child(const char* name) const
    {
        // Searches by objectName under the content item. A miss is logged, so a failing case names
        // the control it could not find.
        QQuickItem* item
            = m_wnd ? findItemByName(m_wnd->contentItem(), QLatin1String(name)) : nullptr;
        if (!item)
            qWarning() << "no child" << name;
        return item;
    }

    QObject* tab(const char* tabId) const
    {
        // The tabs are found by the function only they have.
        for (QObject* obj : m_wnd->findChildren<QObject*>()) {
            // The signature must be in normalized form, with QVariant parameters as QML functions
            // expose them. The first descendant that has the method is returned.
            if (obj->metaObject()->indexOfMethod(tabId) >= 0)
                return obj;
        }
        return nullptr;
    }
    // A tab is identified by a method that only that tab declares.
    QObject* pinTab() const { return tab("moveTag(QVariant,QVariant)"); }
    QObject* keyboardTab() const { return tab("onHotkeyEdited(QVariant)"); }

    // Brings the item's tab to the front.
    void showTabOf(QQuickItem* item)
    {
        QQuickItem* pages = child("pages");
        // Walks up from the item to the ancestor whose parent is the page stack. That ancestor's
        // position among the stack's children is set as the tab bar index. An item outside the
        // stack leaves the tab as it is.
        for (QQuickItem* at = item; at && pages; at = at->parentItem()) {
            if (at->parentItem() == pages) {
                child("tabBar")->setProperty("currentIndex", pages->childItems().indexOf(at));
                QTRY_VERIFY(item->isVisible());
                return;
            }
        }
    }

    // A real click in the middle of the item.
    void click(const char* name)
    {
        QQuickItem* item = child(name);
        QVERIFY(item);
        showTabOf(item);
        QTRY_VERIFY(item->isVisible());
        // After a tab switch, a short pause lets size and position settle before the centre is
        // mapped.
        QTest::qWait(20); // laid out
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // Scene coordinates are window coordinates, which is what the mouse event expects.
        QTest::mouseClick(m_wnd.data(), Qt::LeftButton, {}, centre.toPoint());
    }

    void chooseLanguage(const QString& code)
    {
        QObject* combo = child("cmbLang");
        QVERIFY(combo);
        int index = -1;
        // The list index comes from the combo box's own value lookup. A code that is not offered
        // gives -1 and fails the case.
        QMetaObject::invokeMethod(combo, "indexOfValue", Q_RETURN_ARG(int, index),
                                  Q_ARG(QVariant, code));
        QVERIFY(index >= 0);
        combo->setProperty("currentIndex", index);
        // Setting currentIndex alone does not emit activated. The signal is emitted here as a
        // user's pick would emit it, so the window's handler runs.
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
    }

    QString okText() const { return child("btnOk")->property("text").toString(); }

    void typeKey(const char* edit, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QQuickItem* item = child(edit);
        QVERIFY(item);
        showTabOf(item);
        // Key events go to the window's active focus item, so the field takes focus first, on its
        // own tab.
        item->forceActiveFocus();
        QTest::keyClick(m_wnd.data(), key, mods);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_engine = new QQmlEngine(this);
        // Singletons must be registered before any component using them is created.
        registerUiSingletons(m_engine);
        m_mgr = new ClipboardManager(qApp);
        registerOwned<ClipboardManager>("CBMgr", m_mgr);
        registerOwned<ProxyModel>("ModelPin", m_mgr->proxyPin());
        registerOwned<AppUpdater>("AppUpdater", NestrelApp::getUpdater());
        // The whole run depends on the shared references, so a null here stops at the first case.
        m_refs = sharedRefs(m_engine);
        QVERIFY(m_refs);
    }

    void cleanup()
    {
        // Runs after each case and each data row, so every case starts without a window.
        close();
        // A test that failed midway leaves no work held.
        m_mgr->cancelTransfer();
        m_mgr->setImportRowHook(nullptr);
    }

    void hotkeysOffWhileOpen()
    {
        QSignalSpy spy(QmlHelper::Instance(), &QmlHelper::sigUpdateGShortcutEnable);
        QVERIFY(open());
        // Opening switches the global hotkeys off once. Closing switches them back on, so the
        // emissions are false then true.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        close();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), true);
    }

    void languageTurnsOkIntoRestart()
    {
        // Starting from "en" makes the baseline label "Okay". The label reads "Restart" whenever
        // the chosen language differs from the stored one, and goes back when they match again.
        ini()->setIni(ini()->lang(), QStringLiteral("en"));
        QSignalSpy restart(QmlHelper::Instance(), &QmlHelper::sigRestart);
        QSignalSpy hotkeys(QmlHelper::Instance(), &QmlHelper::sigUpdateGShortcutEnable);
        QVERIFY(open());
        QCOMPARE(okText(), QStringLiteral("Okay"));
        chooseLanguage("de");
        QCOMPARE(okText(), QStringLiteral("Restart"));
        chooseLanguage("en");
        QCOMPARE(okText(), QStringLiteral("Okay"));
        chooseLanguage("ja");
        QCOMPARE(okText(), QStringLiteral("Restart"));

        click("btnOk");
        QCOMPARE(restart.count(), 1);
        // OK with a changed language stores the new code and asks for a restart exactly once.
        QCOMPARE(ini()->getIniStr(ini()->lang()), QStringLiteral("ja"));
        QTRY_VERIFY(!m_wnd->isVisible());
        close();
        // A restarting program keeps its hotkeys off.
        QCOMPARE(hotkeys.count(), 1);
        ini()->setIni(ini()->lang(), QStringLiteral("en"));
    }

    // Cancel, Esc and the window manager's close all put every live preview back.
    void cancelUndoesLivePreviews_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("closed") << "closed";
    }

    void cancelUndoesLivePreviews()
    {
        QFETCH(QString, way);
        // A light theme is the baseline, and the other values are snapshotted before the window
        // opens. That way each one can be compared once the window is left without OK.
        m_refs->setProperty("is_dark", false);
        const int dvPos = m_refs->property("dv_pos").toInt();
        const int heightType = m_refs->property("item_height_type").toInt();
        const QString tags = m_refs->property("tags_data").toString();
        QSignalSpy tray(QmlHelper::Instance(), &QmlHelper::sigUpdateTrayIcon);
        QSignalSpy theme(QmlHelper::Instance(), &QmlHelper::sigUpdateAppTheme);
        QVERIFY(open());

        click("radioDark");
        QCOMPARE(m_refs->property("is_dark").toBool(), true);
        QCOMPARE(theme.count(), 1);
        click("chkTray");
        QCOMPARE(tray.count(), 1);
        QCOMPARE(tray.at(0).at(0).toBool(), false);
        click("radioPlain");
        QCOMPARE(m_refs->property("item_height_type").toInt(), ini()->liht_plain());
        click("chkFn");
        QCOMPARE(m_refs->property("show_fx_key").toBool(), true);
        click("chkShowNames");
        QCOMPARE(m_refs->property("pin_show_names").toBool(), true);
        call(pinTab(), "removeTag", 0);
        QObject* dv = child("cmbDv");
        // Entry 0 of the position box is taken to be the left position, as okStoresEveryTab also
        // shows. For example, when the stored position is the left one, entry 1 is picked, so the
        // value is sure to change.
        const int otherPos = dvPos == ini()->dp_l() ? 1 : 0; // the entry of another position
        dv->setProperty("currentIndex", otherPos);
        // Emitted by hand because setting currentIndex does not run the preview handler.
        QMetaObject::invokeMethod(dv, "activated", Q_ARG(int, otherPos));
        QVERIFY(m_refs->property("dv_pos").toInt() != dvPos);

        if (way == "Cancel") {
            click("btnCancel");
        } else if (way == "Esc") {
            // Keys go to the active window, so activation is awaited before Esc is sent.
            m_wnd->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(m_wnd));
            QTest::keyClick(m_wnd.data(), Qt::Key_Escape);
        } else {
            // A plain close request, as the window manager sends.
            m_wnd->close();
        }
        QCOMPARE(m_refs->property("is_dark").toBool(), false);
        // The second tray emission undoes the preview and turns the tray icon back on.
        QCOMPARE(tray.count(), 2);
        QCOMPARE(tray.at(1).at(0).toBool(), true);
        QCOMPARE(m_refs->property("dv_pos").toInt(), dvPos);
        QCOMPARE(m_refs->property("item_height_type").toInt(), heightType);
        QCOMPARE(m_refs->property("show_fx_key").toBool(), false);
        QCOMPARE(m_refs->property("pin_show_names").toBool(), false);
        QCOMPARE(m_refs->property("tags_data").toString(), tags);
        // Hiding may come after the event that triggers it, so this is polled.
        QTRY_VERIFY(!m_wnd->isVisible());
    }

    void okStoresEveryTab()
    {
        QVERIFY(open());
        click("radioDark");
        // Both boxes start checked, so a click turns them off and OK stores 0.
        click("chkUpdate");
        click("chkTray");
        QObject* hide = child("cmbHide");
        // Entry 2 of the hide box corresponds to closing manually, as checked below.
        hide->setProperty("currentIndex", 2);
        QObject* dv = child("cmbDv");
        dv->setProperty("currentIndex", 0);
        QMetaObject::invokeMethod(dv, "activated", Q_ARG(int, 0));
        click("radioCustom");
        QObject* heights = child("heightCtrl");
        heights->setProperty("mode", ini()->liht_large());
        // Sets the mode and emits the control's choice signal, as a click on a segment would.
        QMetaObject::invokeMethod(heights, "sigModeChosen", Q_ARG(int, ini()->liht_large()));
        click("chkShowNames");
        child("nameInput")->setProperty("text", QStringLiteral("Work"));
        // The colour box starts at its first entry, so the tag is added as "Work" with #D32F2F.
        click("btnAdd");
        click("chkFn");
        typeKey("editShowPin", Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);

        click("btnOk");
        QTRY_VERIFY(!m_wnd->isVisible());
        QCOMPARE(ini()->isDark(), true);
        QCOMPARE(ini()->getIniBl(ini()->autoupdate()), 0);
        QCOMPARE(ini()->getIniBl(ini()->show_tray()), 0);
        QCOMPARE(ini()->getIniInt(ini()->hide_wnd_when()), ini()->hww_manually_close());
        QCOMPARE(m_refs->property("dv_pos").toInt(), ini()->dp_l());
        QCOMPARE(m_refs->property("item_height_type").toInt(), ini()->liht_large());
        QCOMPARE(ini()->getIniBl(ini()->show_tag_names()), 1);
        QCOMPARE(ini()->getIniBl(ini()->key_enable_fn()), 1);
        QCOMPARE(ini()->getIniStr(ini()->key_show_pin()), QStringLiteral("Ctrl+Alt+P"));
        // The show-clip key is not touched here and still reads Ctrl+Shift+C.
        QCOMPARE(ini()->getIniStr(ini()->key_show_clip()), QStringLiteral("Ctrl+Shift+C"));
        // The shared position value is checked before the flush. The stored one is written only
        // once pending writes are flushed.
        QMetaObject::invokeMethod(m_refs, "flushPendingWrites");
        QCOMPARE(ini()->getIniInt(ini()->dv_pos()), ini()->dp_l());
        QVERIFY(tagList(ini()->getIniStr(ini()->tags_data())).contains("Work/#D32F2F/1"));

        // Back as it was, for the next cases.
        m_refs->setProperty("is_dark", false);
        ini()->setIni(ini()->show_tray(), true);
        ini()->setIni(ini()->key_show_pin(), QString());
    }

    // Return presses OK, but in a text field it stays the field's (the tag name field adds its
    // tag), and with the focus on Cancel it cancels. The language box shows the focus that Tab
    // gives it.
    void returnAndTabKeys_data()
    {
        QTest::addColumn<bool>("onCancel");
        QTest::newRow("focus in the window") << false;
        QTest::newRow("focus on Cancel") << true;
    }
    void returnAndTabKeys()
    {
        QFETCH(bool, onCancel);
        m_refs->setProperty("is_dark", false);
        // An empty tag list makes the one added by Return easy to spot.
        m_refs->setProperty("tags_data", QStringLiteral("[]"));
        QVERIFY(open());
        m_wnd->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_wnd));

        QQuickItem* lang = child("cmbLang");
        // The combo box's focus frame is its background's border. Its width is 0 until the box has
        // visual focus, which a Tab focus reason gives.
        QObject* edge = lang->property("background")
                            .value<QQuickItem*>()
                            ->property("border")
                            .value<QObject*>();
        QCOMPARE(edge->property("width").toInt(), 0);
        lang->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(lang->property("visualFocus").toBool());
        QVERIFY(edge->property("width").toInt() > 0);

        click("radioDark");
        // Previewed only; stored by OK.
        click("chkTray");
        child("nameInput")->setProperty("text", QStringLiteral("Work"));
        typeKey("nameInput", Qt::Key_Return);
        // Return in the name field adds to the tab's unsaved list only. Nothing reaches the shared
        // references before OK.
        QVERIFY(tagList(call(pinTab(), "tagsJson").toString()).contains("Work/#D32F2F/1"));
        // Not OK: nothing stored, and the window is not on its way out.
        QCOMPARE(ini()->getIniBl(ini()->show_tray()), 1);
        QCOMPARE(m_refs->property("tags_data").toString(), QStringLiteral("[]"));
        // A window that is settling is on its way out; false means neither OK nor Cancel has run.
        QCOMPARE(m_wnd->property("__settled").toBool(), false);

        // With Cancel focused, Return cancels, so dark mode is not stored and the tray stays on.
        // With a check box focused, Return acts as OK and stores both.
        if (onCancel)
            child("btnCancel")->forceActiveFocus(Qt::TabFocusReason);
        else
            child("chkTray")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_wnd.data(), Qt::Key_Return);
        QTRY_VERIFY(!m_wnd->isVisible());
        QCOMPARE(ini()->isDark(), !onCancel);
        QCOMPARE(ini()->getIniBl(ini()->show_tray()), onCancel ? 1 : 0);
        m_refs->setProperty("is_dark", false);
        ini()->setIni(ini()->show_tray(), true);
    }

    void recordsHotkeys_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast");
        const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
        // Each row gives the expected field text and toast. An empty toast means none may be
        // shown.
        QTest::newRow("new combination") << "editPause" << int(Qt::Key_K) << ctrlAlt << "Ctrl+Alt+K"
                                         << "";
        // The modifiers are pressed in a scrambled order. The recorded text always lists them as
        // Ctrl, Meta, Shift, Alt.
        QTest::newRow("order of modifiers")
            << "editPause" << int(Qt::Key_K)
            << int(Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)
            << "Ctrl+Meta+Shift+Alt+K"
            << "";
        // Ctrl+Shift+C is already the show-clip key, so it is refused as a duplicate and the field
        // stays empty.
        QTest::newRow("same as another field")
            << "editShowPin" << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier) << ""
            << "Duplicate shortcut.";
        QTest::newRow("plain letter") << "editPause" << int(Qt::Key_Q) << 0 << ""
                                      << "Modifier key required.";
        // A modifier on its own records nothing and raises no toast.
        QTest::newRow("modifier alone")
            << "editPause" << int(Qt::Key_Control) << int(Qt::ControlModifier) << ""
            << "";
        QTest::newRow("no key to grab")
            << "editPause" << int(Qt::Key_Menu) << int(Qt::ControlModifier) << ""
            << "Ctrl+Menu is taken by another program or cannot be "
               "used.";
    }

    void recordsHotkeys()
    {
        QFETCH(QString, edit);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, text);
        QFETCH(QString, toast);
        QSignalSpy toastSpy(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
        QVERIFY(open());
        // The field is found by the name from the data row. The toast, if any, must name this
        // window as its owner, so it shows over the settings.
        typeKey(edit.toLatin1(), Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(child(edit.toLatin1())->property("text").toString(), text);
        QCOMPARE(toasts(toastSpy), toast.isEmpty() ? QStringList() : QStringList {toast});
        if (!toast.isEmpty())
            QCOMPARE(toastSpy.at(0).at(0).value<QObject*>(), m_wnd.data());
        // Backspace empties the field, whatever the row left in it.
        typeKey(edit.toLatin1(), Qt::Key_Backspace);
        QCOMPARE(child(edit.toLatin1())->property("text").toString(), QString());
    }

    void refusedHotkeyKeepsTheOldOne()
    {
        ini()->setIni(ini()->key_pause_monitor(), QStringLiteral("Ctrl+Alt+O"));
        QVERIFY(open());
        // A combination that cannot be grabbed is refused. The field keeps the old value, and OK
        // stores that old value again.
        typeKey("editPause", Qt::Key_Menu, Qt::ControlModifier);
        QCOMPARE(child("editPause")->property("text").toString(), QStringLiteral("Ctrl+Alt+O"));
        click("btnOk");
        QCOMPARE(ini()->getIniStr(ini()->key_pause_monitor()), QStringLiteral("Ctrl+Alt+O"));
        ini()->setIni(ini()->key_pause_monitor(), QString());
    }

    void keyMapShowsTheWindowKeys()
    {
        QVERIFY(open());
        QObject* keyboard = keyboardTab();
        QVERIFY(keyboard);
        // The window key table has 20 rows. Column 1 holds the key text, which keyCaps splits into
        // caps.
        const QVariantList map = keyboard->property("key_map").toList();
        QCOMPARE(map.size(), 20);
        QCOMPARE(map.at(1).toList().at(1).toString(), QStringLiteral("Enter/Return"));
        QCOMPARE(map.at(17).toList().at(1).toString(), QStringLiteral("Ctrl+W, Esc"));
        // ", " separates alternatives and "+" or "/" separates caps within one. In "Ctrl++" the
        // trailing plus is the key itself, so it yields Ctrl and +.
        const QVariantList caps = call(keyboard, "keyCaps", "Ctrl+W, Esc").toList();
        QCOMPARE(caps.size(), 2);
        QCOMPARE(caps.at(0).toStringList(), (QStringList {"Ctrl", "W"}));
        QCOMPARE(caps.at(1).toStringList(), QStringList {"Esc"});
        QCOMPARE(call(keyboard, "keyCaps", "Enter/Return").toList().at(0).toStringList(),
                 (QStringList {"Enter", "Return"}));
        QCOMPARE(call(keyboard, "keyCaps", "Ctrl++").toList().at(0).toStringList(),
                 (QStringList {"Ctrl", "+"}));
    }

    void tagsFromSettings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("default") << R"([{"tag":"📌 Favor","clr":"#D32F2F","alive":true}])"
                                 << QStringList {"📌 Favor/#D32F2F/1"};
        // Only objects are kept. The first "A" (switched off) wins over its later copy, "B" with a
        // colour name is dropped, and a numeric or missing tag becomes an empty name with "alive"
        // defaulting to true. Those two then collapse into one.
        QTest::newRow("duplicates and non-objects")
            << R"([{"tag":"A","clr":"#1976D2","alive":false},3,"x",null,[1],{"tag":"A","clr":"#1976D2","alive":true},{"tag":"B","clr":"blue"},{"tag":7,"clr":"#388E3C"},{"clr":"#388E3C"}])"
            << QStringList {"A/#1976D2/0", "/#388E3C/1"};
        QTest::newRow("not an array") << R"({"tag":"A","clr":"#1976D2"})" << QStringList {};
        QTest::newRow("not JSON") << "[{" << QStringList {};
        // The tab and the bell character become spaces, and the trailing newline goes, giving "a b
        // c".
        QTest::newRow("control characters")
            << "[{\"tag\":\"a\\tb\\u0007c\\n\",\"clr\":\"#7B1FA2\",\"alive\":true}]"
            << QStringList {"a b c/#7B1FA2/1"};
    }

    void tagsFromSettings()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, shown);
        m_refs->setProperty("tags_data", stored);
        QVERIFY(open());
        QCOMPARE(tagList(call(pinTab(), "tagsJson").toString()), shown);
    }

    void addTags()
    {
        m_refs->setProperty("tags_data", QStringLiteral("[]"));
        QVERIFY(open());
        QObject* pin = pinTab();
        QObject* input = child("nameInput");
        QObject* color = child("colorBtn");
        // Picks a colour by index, types the name and presses Add through the tab's function. It
        // returns the error the tab shows, which is empty on success.
        const auto add = [&](const QString& name, int colorIndex) {
            color->setProperty("currentIndex", colorIndex);
            input->setProperty("text", name);
            call(pin, "addFromInput");
            return pin->property("error_text").toString();
        };
        const QString exists = QStringLiteral("Tag & Color already exists");
        QCOMPARE(add("Work", 0), QString());
        QCOMPARE(input->property("text").toString(), QString());
        QCOMPARE(add("Work", 0), exists);
        QCOMPARE(input->property("text").toString(), QStringLiteral("Work"));
        // Changing the text hides the message.
        input->setProperty("text", QStringLiteral("Wor"));
        QCOMPARE(pin->property("error_text").toString(), QString());
        // A name may repeat with another colour. Here index 3 gives #1976D2.
        QCOMPARE(add("Work", 3), QString());
        // Surrounding spaces are trimmed, so this matches "Work" in colour 3.
        QCOMPARE(add("  Work  ", 3), exists);
        // An empty name is allowed once per colour. Spaces alone trim to empty, which is a
        // duplicate.
        QCOMPARE(add("", 0), QString());
        QCOMPARE(add("   ", 0), exists);
        QCOMPARE(add("", 6), QString());
        // Names are cut to 64 characters. The newline becomes a space and the trailing control
        // character goes.
        QCOMPARE(add(QString(500, QChar('x')), 4), QString());
        QCOMPARE(add("line\nbreak\u0001", 5), QString());
        QCOMPARE(tagList(call(pin, "tagsJson").toString()),
                 (QStringList {"Work/#D32F2F/1", "Work/#1976D2/1", "/#D32F2F/1", "/#424242/1",
                               QString(64, QChar('x')) + "/#7B1FA2/1", "line break/#F57C00/1"}));
    }

    void colourButtonWheelSteps()
    {
        QVERIFY(open());
        QObject* color = child("colorBtn");
        color->setProperty("currentIndex", 0);
        // One step forward from index 0 gives #F9A825. Stepping back past index 0 wraps round to
        // #424242, the colour that index 6 gives above.
        call(color, "step", 1);
        QCOMPARE(color->property("clr").toString(), QStringLiteral("#F9A825"));
        call(color, "step", -1);
        call(color, "step", -1);
        QCOMPARE(color->property("clr").toString(), QStringLiteral("#424242"));
    }

    void reorderByDrop_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("order");
        // The dragged tag lands just after the target. For example, 0 onto 2 takes A out of ABC,
        // leaving BC, then puts it after C for BCA. Likewise 2 onto 0 gives ACB. An out-of-range
        // source changes nothing.
        QTest::newRow("first onto third") << 0 << 2 << "BCA";
        QTest::newRow("third onto first") << 2 << 0 << "ACB";
        QTest::newRow("onto itself") << 1 << 1 << "ABC";
        QTest::newRow("second onto third") << 1 << 2 << "ACB";
        QTest::newRow("out of range") << 5 << 0 << "ABC";
    }

    void reorderByDrop()
    {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(QString, order);
        m_refs->setProperty("tags_data",
                            QStringLiteral(R"([{"tag":"A","clr":"#D32F2F","alive":true},)"
                                           R"({"tag":"B","clr":"#D32F2F","alive":true},)"
                                           R"({"tag":"C","clr":"#D32F2F","alive":true}])"));
        QVERIFY(open());
        call(pinTab(), "moveTag", source, target);
        QString got;
        for (const QString& t : tagList(call(pinTab(), "tagsJson").toString()))
            got += t.left(1);
        QCOMPARE(got, order);
    }

    // A removed tag leaves the items only on OK; Cancel changes nothing, a tag added again
    // before OK stays on them.
    void removeStripsItemsOnlyOnOk_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("addAgain");
        QTest::addColumn<bool>("kept");
        QTest::newRow("cancel") << "btnCancel" << false << true;
        QTest::newRow("ok") << "btnOk" << false << false;
        QTest::newRow("added again, ok") << "btnOk" << true << true;
    }

    void removeStripsItemsOnlyOnOk()
    {
        QFETCH(QString, button);
        QFETCH(bool, addAgain);
        QFETCH(bool, kept);
        const QString tags = QStringLiteral(R"([{"tag":"📌 Favor","clr":"#D32F2F","alive":true},)"
                                            R"({"tag":"Work","clr":"#1976D2","alive":true}])");
        m_refs->setProperty("tags_data", tags);
        ClipboardRepository* repo = m_mgr->repository();
        // The text includes the data tag so each row makes a new item. The single row of a one-row
        // pin page is taken as that item.
        QVERIFY(repo->receiveTextDrop(QStringLiteral("tagged item ") + QTest::currentDataTag(),
                                      QStringLiteral("test")));
        const QList<QSqlRecord> pins = repo->fetchPinSummaryPage({}, 1, 0);
        QCOMPARE(pins.size(), 1);
        const int id = pins.first().value("id").toInt();
        QVERIFY(repo->addTagForId(id, "#D32F2F", "📌 Favor"));
        QVERIFY(repo->addTagForId(id, "#1976D2", "Work"));

        QVERIFY(open());
        // Removing a tag in the window leaves the stored items alone until OK.
        call(pinTab(), "removeTag", 0);
        QCOMPARE(tagList(call(pinTab(), "tagsJson").toString()), QStringList {"Work/#1976D2/1"});
        QVERIFY(repo->tagsForId(id).contains("Favor"));
        // Adding back the same name and colour before OK keeps the tag on the items.
        if (addAgain)
            QVERIFY(
                call(pinTab(), "addTag", QStringLiteral("📌 Favor"), QStringLiteral("#D32F2F"), true)
                    .toBool());

        click(button.toLatin1().constData());
        // The window may already be deleted after OK, so a null pointer also counts as gone.
        QTRY_VERIFY(!m_wnd || !m_wnd->isVisible());
        if (button == "btnCancel")
            QCOMPARE(m_refs->property("tags_data").toString(), tags);
        QCOMPARE(repo->tagsForId(id).contains("Favor"), kept);
        QVERIFY(repo->tagsForId(id).contains("Work"));
    }

    void switchedOffTagStaysListed()
    {
        m_refs->setProperty("tags_data",
                            QStringLiteral(R"([{"tag":"Work","clr":"#1976D2","alive":true}])"));
        QVERIFY(open());
        // Switching a tag off keeps it in the list with "alive" set to false.
        click("chkAlive");
        click("btnOk");
        QCOMPARE(tagList(m_refs->property("tags_data").toString()), QStringList {"Work/#1976D2/0"});
    }

    // Return on a focused push button presses that button, not OK: the window stays open.
    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shown");
        // Return on Reset reveals the reset confirmation button. Return on Add adds the typed tag.
        // Neither settles the window.
        QTest::newRow("Reset") << "btnReset"
                               << "btnResetRestart";
        QTest::newRow("Add") << "btnAdd"
                             << "";
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(QString, shown);
        m_refs->setProperty("tags_data", QStringLiteral("[]"));
        QVERIFY(open());
        m_wnd->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_wnd));
        child("nameInput")->setProperty("text", QStringLiteral("Work"));
        click("chkTray"); // previewed; OK would store it
        QQuickItem* item = child(button.toLatin1().constData());
        showTabOf(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_wnd.data(), Qt::Key_Return);
        QCOMPARE(m_wnd->property("__settled").toBool(), false);
        QCOMPARE(ini()->getIniBl(ini()->show_tray()), 1);
        if (!shown.isEmpty())
            QVERIFY(child(shown.toLatin1().constData())->isVisible());
        else
            QCOMPARE(tagList(call(pinTab(), "tagsJson").toString()),
                     QStringList {"Work/#D32F2F/1"});
        click("btnCancel");
        QTRY_VERIFY(!m_wnd->isVisible());
    }

    // Return in an empty tag-name field adds nothing; the Add button still may.
    void returnInEmptyTagNameAddsNothing()
    {
        m_refs->setProperty("tags_data", QStringLiteral("[]"));
        QVERIFY(open());
        m_wnd->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_wnd));
        // Both an empty name and spaces only, each with the main Return key and the keypad Enter
        // key.
        for (const QString& text : {QString(), QStringLiteral("   ")}) {
            child("nameInput")->setProperty("text", text);
            typeKey("nameInput", Qt::Key_Return);
            typeKey("nameInput", Qt::Key_Enter);
        }
        QCOMPARE(tagList(call(pinTab(), "tagsJson").toString()), QStringList());
        QVERIFY(m_wnd->isVisible());
    }

    // Tab reaches the row-height segments, which show where the focus is; Space and Return
    // choose the focused one.
    void tabReachesRowHeightSegments()
    {
        QVERIFY(open());
        m_wnd->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_wnd));
        click("radioCustom");
        QQuickItem* dv = child("cmbDv");
        dv->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem* segment = nullptr;
        // Up to 8 Tab presses from the position box must reach a segment. The case fails if the
        // focus reaches the export button on the way.
        for (int i = 0; i < 8 && !segment; ++i) {
            QTest::keyClick(m_wnd.data(), Qt::Key_Tab);
            QQuickItem* at = m_wnd->activeFocusItem();
            if (at && at->objectName().startsWith(QLatin1String("segment_")))
                segment = at;
            QVERIFY(at != child("btnExport"));
        }
        QVERIFY(segment);
        QQuickItem* mark = findItemByName(segment, QStringLiteral("focusMark"));
        QVERIFY(mark && mark->isVisible());
        // The next two segments, chosen by Space and by Return.
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            QTest::keyClick(m_wnd.data(), Qt::Key_Tab);
            QQuickItem* next = m_wnd->activeFocusItem();
            QVERIFY(next && next->objectName().startsWith(QLatin1String("segment_")));
            // "segment_" is 8 characters, so the rest of the name is the height mode. For example,
            // "segment_2" gives mode 2.
            const int mode = next->objectName().mid(8).toInt();
            QVERIFY(m_refs->property("item_height_type").toInt() != mode);
            QTest::keyClick(m_wnd.data(), key);
            QCOMPARE(m_refs->property("item_height_type").toInt(), mode);
        }
        QCOMPARE(m_wnd->property("__settled").toBool(), false);
        click("btnCancel");
        QTRY_VERIFY(!m_wnd->isVisible());
    }

    // The tag colour button shows that it has the focus.
    void colourButtonShowsFocus()
    {
        QVERIFY(open());
        m_wnd->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_wnd));
        QQuickItem* color = child("colorBtn");
        showTabOf(color);
        QQuickItem* ring = findItemByName(color, QStringLiteral("focusRing"));
        QVERIFY(ring);
        QVERIFY(!ring->isVisible());
        color->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(ring->isVisible());
    }

    // A data file of the current history with one more row, made by the manager itself.
    QString backupFile(const QString& name)
    {
        // The row is written straight into the default connection's table so the export differs
        // from the live history. The export runs asynchronously. Its done signal carries the error
        // text third, which is empty on success. A failure or a 30-second timeout gives an empty
        // path.
        QSqlQuery(QSqlDatabase::database())
            .exec("INSERT INTO kx_table(ctime, md5, pin_num, display_type, plain_text) VALUES "
                  "('1700000000001', 'backup-row', -1, 5, 'backed up')");
        const QString file = m_files.filePath(name);
        QSignalSpy done(m_mgr, &ClipboardManager::sigTransferDone);
        if (!m_mgr->exportDB(file) || !done.wait(30000) || !done.first().at(2).toString().isEmpty())
            return QString();
        return file;
    }

    // While an import runs the Clipboard tab says so and offers no second one; the result is
    // toasted when it lands and the buttons come back.
    void backupShowsWorkUnderWay()
    {
        const QString file = backupFile("busy.dat");
        QVERIFY(!file.isEmpty());
        const auto gate = std::make_shared<WorkerGate>();
        // The hook holds the import at row 1 until the gate opens, so the busy state can be
        // inspected. reached() reports when the hold is in place.
        m_mgr->setImportRowHook(gateAt(gate, 1));
        QSignalSpy toast(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
        QVERIFY(open());
        QObject* stack = tab("importFrom(QVariant)");
        QVERIFY(stack);
        showTabOf(child("btnImport"));
        QVERIFY(child("btnExport")->isEnabled());
        QVERIFY(!child("transferBusy")->isVisible());

        call(stack, "importFrom", file);
        QTRY_VERIFY(gate->reached());
        QVERIFY(!child("btnExport")->isEnabled());
        QVERIFY(!child("btnImport")->isEnabled());
        QVERIFY(child("transferBusy")->isVisible());
        QVERIFY(child("transferBusy")->property("running").toBool());
        QCOMPARE(child("transferState")->property("text").toString(), QString("Importing…"));
        // A click does nothing; a call that gets through anyway is refused and told.
        click("btnExport");
        const QString other = m_files.filePath("other.dat");
        call(stack, "exportTo", other);
        QVERIFY(
            toasts(toast).contains("An export or import is under way. Try again when it is done."));
        QVERIFY(!QFileInfo::exists(other));

        gate->open();
        QTRY_VERIFY(toasts(toast).contains("Data imported successfully."));
        // The result toast is owned by this window, like the other toasts.
        QCOMPARE(toast.last().at(0).value<QObject*>(), m_wnd.data());
        QVERIFY(child("btnExport")->isEnabled());
        QVERIFY(child("btnImport")->isEnabled());
        QVERIFY(!child("transferBusy")->isVisible());
    }

    // The window may go while the work runs: the work ends as it would, and says how through
    // the tray.
    void closingDuringImportTellsThroughTheTray()
    {
        const QString file = backupFile("closed.dat");
        QVERIFY(!file.isEmpty());
        const auto gate = std::make_shared<WorkerGate>();
        m_mgr->setImportRowHook(gateAt(gate, 1));
        QSignalSpy tray(QmlHelper::Instance(), &QmlHelper::sigShowTrayText);
        QVERIFY(open());
        call(tab("importFrom(QVariant)"), "importFrom", file);
        QTRY_VERIFY(gate->reached());
        // Deleting the window mid-import must not stop the work. When it ends, the transfer name
        // is empty and the result goes to the tray exactly once.
        close();
        QVERIFY(!m_wnd);
        gate->open();
        QTRY_COMPARE(m_mgr->transfer(), QString());
        QTRY_COMPARE(tray.count(), 1);
        QCOMPARE(tray.first().first().toString(), QString("Data imported successfully."));
    }

    // Last: after a reset nothing is written to the settings any more.
    void resetAndRestart()
    {
        // Runs last among the cases because QtTest runs them in declaration order. A nonzero hide
        // setting shows the reset taking effect, since it reads 0 afterwards.
        ini()->setIni(ini()->hide_wnd_when(), 2);
        QSignalSpy quit(QmlHelper::Instance(), &QmlHelper::sigQuitApp);
        QVERIFY(open());
        click("btnReset");
        QVERIFY(!child("btnReset")->isVisible());
        QVERIFY(child("btnResetRestart")->isVisible());
        click("btnResetCancel");
        QTRY_VERIFY(child("btnReset")->isVisible());
        QVERIFY(!child("btnResetRestart")->isVisible());
        QCOMPARE(quit.count(), 0);

        click("btnReset");
        QCOMPARE(child("btnResetRestart")->property("text").toString(),
                 QStringLiteral("Reset && Restart"));
        click("btnResetRestart");
        QCOMPARE(quit.count(), 1);
        // The quit request is flagged as a restart on the application object.
        QVERIFY(qApp->property("restart").toBool());
        QCOMPARE(ini()->getIniInt(ini()->hide_wnd_when()), 0);
    }
};

int main(int argc, char** argv)
{
    // Builds a fresh settings window test object for the shared runner.
    return execHubTest(argc, argv,
                       [](const TestEnv&) { return std::make_unique<TestSettingsWnd>(); });
}

#include "tst_settingswnd.moc"
