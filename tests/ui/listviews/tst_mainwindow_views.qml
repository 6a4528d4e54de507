// The main window of the program, built from the real views.
import QtQuick
import QtTest
import KX.API 1.0

Item {
    TestCase {
        name: "MainWindowViews"
        function test_load() {
            ClipSource.text("hello main")
            // The real main window loads with these views and shows the stored row.
            CBMgr.syncClipboard2Model()
            const c = Qt.createComponent("qrc:/qml/main.qml")
            verify(c.status === Component.Ready, c.errorString())
            const w = c.createObject(null)
            verify(w !== null)
            Utils.sigShowWnd(false)
            wait(1500)
            verify(w.visible)
            const list = w.listsWnd.getCurList()
            tryCompare(list, "count", 1, 3000)
            compare(list.model.getPlain(0), "hello main")
            Utils.sigHideWnd()
            wait(300)
            w.destroy()
        }

        function findText(item, text) {
            if (item.text === text && item.color !== undefined)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findText(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        function luminance(c) {
            return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b
        }

        // Title bar and row text follow the theme: light text on the dark palette and back.
        function test_themes() {
            ClipSource.text("theme row")
            CBMgr.syncClipboard2Model()
            const c = Qt.createComponent("qrc:/qml/main.qml")
            const w = c.createObject(null)
            verify(w !== null)
            Utils.sigShowWnd(false)
            const list = w.listsWnd.getCurList()
            tryVerify(() => findText(list, "theme row") !== null, 3000)
            const wasDark = SharedRefs.is_dark
            for (const dark of [true, false]) {
                SharedRefs.is_dark = dark
                tryVerify(() => Qt.colorEqual(w.titlebar.color, SharedRefs.clr_titlebar), 2000,
                          "title bar " + (dark ? "dark" : "light"))
                const row = findText(list, "theme row")
                verify(dark ? luminance(row.color) > 0.6 : luminance(row.color) < 0.4,
                       "row text " + row.color + (dark ? " on dark" : " on light"))
            }
            SharedRefs.is_dark = wasDark
            Utils.sigHideWnd()
            wait(300)
            w.destroy()
        }
    }
}
