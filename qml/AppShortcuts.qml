import QtQuick
import KX.API 1.0
import "ctrls"

// The main window's keyboard shortcuts: the keyboard map and F1 to F9.
Item {
    id: root

    property alias shortcutsApp: wrap

    ShortcutWrap {
        id: wrap
    }

    ShortcutWrapDirectPaste {
        onSigDirectPasteIndexFunctionKey: function (index) {
            const app = root.Window.window
            if (!app || !app.listsWnd)
                return
            const m = app.listsWnd.getCurModel()
            if (!m)
                return
            const id = m.getDirectPasteId(index)
            if (id === -1)
                return
            const proxy = m.isPin() ? ModelPin : ModelMain
            const row = proxy.proxyIndexOfID(id)
            if (row === -1)
                return
            SharedRefs.sigDirectPaste(proxy, row)
        }
    }
}
