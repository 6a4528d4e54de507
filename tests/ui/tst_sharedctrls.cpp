// The shared controls: toasts per window (at most three, the oldest goes at once, null means the
// main window), the sub-window base (fades in, Esc fades it out and closes it), the list base's
// row moves, and the icon buttons drawing with the icon font.

#include "hubtestsupport.h"
#include "qmlhelper.h"
#include "uitestsupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Invokes the named method through the meta-object with one QVariant argument, or with none when
// `a` is invalid, so a test cannot pass an invalid QVariant as a real argument. If the call fails,
// for example because there is no such method or the signature does not match, it returns an
// invalid QVariant, and `toStringList()` on that gives an empty list.
QVariant call(QObject* obj, const char* fn, const QVariant& a = {})
{
    QVariant result;
    const bool ok = a.isValid()
        ? QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a))
        : QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result));
    return ok ? result : QVariant();
}

} // namespace

class TestSharedCtrls : public QObject
{
    Q_OBJECT

private:
    // One engine serves every test slot, and its UI singletons are registered once in
    // initTestCase.
    QQmlEngine m_engine;

    std::unique_ptr<QObject> create(const QByteArray& qml)
    {
        QQmlComponent component(&m_engine);
        // The base URL is the one that relative imports such as `import "ctrls"` are resolved
        // against, so the snippets load controls from qrc:/qml/ctrls.
        component.setData(qml, QUrl(QStringLiteral("qrc:/qml/tst.qml")));
        // The caller owns the object. On a load error the result is null and the component's
        // errors are logged, so a failing `QVERIFY(root)` comes with the reason printed.
        std::unique_ptr<QObject> obj(component.create());
        if (!obj)
            qWarning() << component.errorString();
        return obj;
    }

    // Two windows: "main" lists itself and null, "other" only itself.
    static QByteArray toastWindows()
    {
        return R"(
            import QtQuick
            import "ctrls"
            Item {
                property alias main: mainWnd
                property alias other: otherWnd
                property alias mainToast: mainToastObj
                property alias otherToast: otherToastObj
                Window {
                    id: mainWnd
                    width: 400; height: 300; visible: true
                    ToastObj { id: mainToastObj; width: 300; wnd_list: [mainWnd, null] }
                }
                Window {
                    id: otherWnd
                    width: 400; height: 300; visible: true
                    ToastObj { id: otherToastObj; width: 300; wnd_list: [otherWnd] }
                }
            })";
    }

    // Reads the object held in the toast's `item` property and asks it for its current texts.
    // While `item` is null it returns an empty list instead of calling through a null pointer.
    static QStringList toastTexts(QObject* toastObj)
    {
        QObject* manager = toastObj->property("item").value<QObject*>();
        return manager ? call(manager, "texts").toStringList() : QStringList();
    }

private Q_SLOTS:
    // This must run before any `create()`, because the controls resolve the registered singletons
    // when they load.
    void initTestCase() { registerUiSingletons(&m_engine); }

    void toastGoesToTheListedWindow()
    {
        auto root = create(toastWindows());
        QVERIFY(root);
        auto* mainWnd = root->property("main").value<QObject*>();
        auto* otherWnd = root->property("other").value<QObject*>();
        auto* mainToast = root->property("mainToast").value<QObject*>();
        auto* otherToast = root->property("otherToast").value<QObject*>();
        QVERIFY(mainWnd && otherWnd && mainToast && otherToast);

        // A null target reaches the main window's toast, because its `wnd_list` contains null. The
        // other toast stays inactive.
        Q_EMIT QmlHelper::Instance()->sigShowToastText(nullptr, QStringLiteral("from the core"));
        QCOMPARE(toastTexts(mainToast), QStringList {"from the core"});
        QCOMPARE(otherToast->property("active").toBool(), false);

        // Only the toast whose `wnd_list` contains otherWnd takes this text. The main toast keeps
        // its earlier text.
        Q_EMIT QmlHelper::Instance()->sigShowToastText(otherWnd, QStringLiteral("settings"));
        QCOMPARE(toastTexts(otherToast), QStringList {"settings"});
        QCOMPARE(toastTexts(mainToast), QStringList {"from the core"});

        // An object that no window lists shows nowhere.
        QObject stranger;
        // `stranger` is in neither `wnd_list`, so both lists stay as they were.
        Q_EMIT QmlHelper::Instance()->sigShowToastText(&stranger, QStringLiteral("lost"));
        QCOMPARE(toastTexts(mainToast), QStringList {"from the core"});
        QCOMPARE(toastTexts(otherToast), QStringList {"settings"});
    }

    void fourthToastRemovesTheOldestAtOnce()
    {
        auto root = create(toastWindows());
        QVERIFY(root);
        auto* mainWnd = root->property("main").value<QObject*>();
        auto* mainToast = root->property("mainToast").value<QObject*>();
        // Three texts fill the toast up to its limit.
        for (const char* text : {"one", "two", "three"})
            Q_EMIT QmlHelper::Instance()->sigShowToastText(mainWnd, QString::fromLatin1(text));
        QCOMPARE(toastTexts(mainToast), (QStringList {"one", "two", "three"}));
        // The fourth text drops "one" at once, without waiting for "one" to time out.
        Q_EMIT QmlHelper::Instance()->sigShowToastText(mainWnd, QStringLiteral("four"));
        QCOMPARE(toastTexts(mainToast), (QStringList {"two", "three", "four"}));

        auto* manager = mainToast->property("item").value<QObject*>();
        // QTRY is used because the popup opens asynchronously. Once it is open, its opacity is
        // expected to be 0.95.
        QTRY_VERIFY(manager->property("opened").toBool());
        QCOMPARE(manager->property("opacity").toReal(), 0.95);
        // The popup grows to the three labels.
        QTRY_VERIFY(manager->property("height").toReal() > 3 * 26);
    }

    // Each label goes after its own time; with the last one the popup closes and unloads.
    void toastsExpire()
    {
        // The Window itself is the root here, and `wnd_list: [null]` makes it the target of null.
        auto root = create(R"(
            import QtQuick
            import "ctrls"
            Window {
                width: 400; height: 300; visible: true
                property alias toast: toastObj
                ToastObj { id: toastObj; width: 300; wnd_list: [null] }
            })");
        QVERIFY(root);
        auto* toast = root->property("toast").value<QObject*>();
        // Calls show(text, time) directly, giving each label its own lifetime: 100 for "short" and
        // 1500 for "long".
        QMetaObject::invokeMethod(toast, "show", Q_ARG(QVariant, "short"), Q_ARG(QVariant, 100));
        QMetaObject::invokeMethod(toast, "show", Q_ARG(QVariant, "long"), Q_ARG(QVariant, 1500));
        QCOMPARE(toastTexts(toast), (QStringList {"short", "long"}));
        // QTRY_COMPARE polls with its default timeout, so the check passes once "short" has
        // expired and only "long" is left.
        QTRY_COMPARE(toastTexts(toast), QStringList {"long"});
        // The longer 5000 ms timeout leaves room for the 1500 lifetime of "long" plus the popup
        // closing. `active` false means the toast has unloaded.
        QTRY_COMPARE_WITH_TIMEOUT(toast->property("active").toBool(), false, 5000);
    }

    void subWindowFadesAndClosesOnEsc()
    {
        auto root = create(R"(
            import QtQuick
            import "ctrls"
            AbstractWnd { width: 300; height: 200 })");
        QVERIFY(root);
        // The AbstractWnd root is itself a QQuickWindow, so the cast gives the window directly.
        auto* wnd = qobject_cast<QQuickWindow*>(root.get());
        QVERIFY(wnd);
        QVERIFY(wnd->flags().testFlag(Qt::FramelessWindowHint));
        // The window fades in, so the test polls until the opacity reaches 1.0.
        QTRY_COMPARE(wnd->opacity(), 1.0);
        QVERIFY(wnd->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(wnd));
        // The window is activated first so that the Escape key is delivered to it.
        wnd->requestActivate();
        QTRY_VERIFY(wnd->isActive());
        QSignalSpy closing(wnd, &QQuickWindow::closing);
        QTest::keyClick(wnd, Qt::Key_Escape);
        // After Esc the window fades out before it hides. The checks below expect the opacity to
        // end at 0 and `closing` to have been emitted exactly once.
        QTRY_VERIFY(!wnd->isVisible());
        QCOMPARE(wnd->opacity(), 0.0);
        QCOMPARE(closing.size(), 1);
        // Without a compositor there is no shadow margin.
        auto* wd = wnd->property("wd").value<QObject*>();
        // The expected shadow margin is 36 under a compositor and 0 without one.
        QCOMPARE(wd->property("shadow_len").toInt(),
                 QmlHelper::Instance()->isCompositing() ? 36 : 0);
    }

    void listMoves()
    {
        auto root = create(R"(
            import QtQuick
            import "ctrls"
            AbstractList {
                width: 200; height: 200
                model: 5
                delegate: Item { width: 200; height: 20 }
            })");
        QVERIFY(root);
        // No row is current before the first move.
        QCOMPARE(root->property("currentIndex").toInt(), -1);
        // The first move goes from -1 to row 0 and the second goes to row 1.
        call(root.get(), "move2NextRow");
        call(root.get(), "move2NextRow");
        QCOMPARE(root->property("currentIndex").toInt(), 1);
        call(root.get(), "move2EndRow");
        QCOMPARE(root->property("currentIndex").toInt(), 4);
        // With a model of 5, row 4 is the last, so moving to the next row stays at 4.
        call(root.get(), "move2NextRow");
        QCOMPARE(root->property("currentIndex").toInt(), 4);
        call(root.get(), "move2StartRow");
        QCOMPARE(root->property("currentIndex").toInt(), 0);
        // Moving to the previous row from row 0 stays at 0.
        call(root.get(), "move2PrevRow");
        QCOMPARE(root->property("currentIndex").toInt(), 0);
        // The ListView's own key navigation is expected to be off.
        QCOMPARE(root->property("keyNavigationEnabled").toBool(), false);

        // With no model, moving to the end or the start must leave currentIndex at -1 rather than
        // set a row.
        auto empty = create(R"(
            import QtQuick
            import "ctrls"
            AbstractList { width: 200; height: 200 })");
        call(empty.get(), "move2EndRow");
        call(empty.get(), "move2StartRow");
        QCOMPARE(empty->property("currentIndex").toInt(), -1);
    }

    void iconButtonsUseTheIconFont()
    {
        // Both buttons take glyph strings from FontVars.js as their text.
        auto root = create(R"(
            import QtQuick
            import "ctrls"
            import "FontVars.js" as FV
            Item {
                property alias btn: b
                property alias round: r
                FontIconBtn { id: b; text: FV.Search; tooltip_str: "Search" }
                ListViewBtn { id: r; length: 24; text: FV.Close }
            })");
        QVERIFY(root);
        auto* btn = root->property("btn").value<QObject*>();
        auto* round = root->property("round").value<QObject*>();
        // The plain icon button and the round list button must both use the "icomoon" family.
        QCOMPARE(btn->property("font").value<QFont>().family(), QStringLiteral("icomoon"));
        QCOMPARE(round->property("font").value<QFont>().family(), QStringLiteral("icomoon"));
        // `length: 24` is expected to give the round button a width of 24.
        QCOMPARE(round->property("width").toReal(), 24.0);
        // The round list button takes no focus, while FontIconBtn takes strong focus.
        QCOMPARE(round->property("focusPolicy").toInt(), int(Qt::NoFocus));
        QCOMPARE(btn->property("focusPolicy").toInt(), int(Qt::StrongFocus));
    }

    void tagPill()
    {
        // The pill sits in a parent that is 300 wide, so its x can be checked for centring.
        auto root = create(R"(
            import QtQuick
            import "ctrls"
            Item {
                width: 300
                property alias pill: p
                TagItemOpt { id: p; clr: "firebrick"; tag: "Favor"; btn_text: "x" }
            })");
        QVERIFY(root);
        auto* pill = root->property("pill").value<QQuickItem*>();
        QCOMPARE(pill->height(), 24.0);
        QVERIFY(pill->width() >= 94);
        // The pill must be centred horizontally: for a width of 100, x = (300 - 100) / 2 = 100.
        QCOMPARE(pill->x(), (300 - pill->width()) / 2);
    }
};

int main(int argc, char** argv)
{
    // The factory ignores TestEnv and builds a fresh test object.
    return execHubTest(argc, argv,
                       [](const TestEnv&) { return std::make_unique<TestSharedCtrls>(); });
}

#include "tst_sharedctrls.moc"
