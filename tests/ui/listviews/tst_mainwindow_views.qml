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
    }
}
