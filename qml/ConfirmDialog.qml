import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// Modal OK/Cancel question over the main window about what cannot be undone: Cancel has the focus
// when it opens, Return or Enter press the focused button, Esc counts as Cancel.
Dialog {
    id: dlg

    property var app: null
    property var titlebar: null
    property string msg: ""
    property bool is_confirm: false
    property var fun4Closed: null

    readonly property real __spacing: 4

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 12

    height: titlebar ? titlebar.height * 2 : 100
    width: {
        if (!app)
            return 200
        const minW = app.wd.wnd_min_width
        const contentMin = app.wd.content_min_width
        if (app.width <= minW + 50)
            return contentMin - __spacing
        if (app.width <= minW + 200)
            return app.width - (minW - contentMin) - __spacing
        return minW + 200 - (minW - contentMin) - __spacing
    }
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    Overlay.modal: Rectangle {
        color: dlg.Material.backgroundDimColor
        radius: dlg.app && dlg.app.wd.wnd_radius !== undefined ? dlg.app.wd.wnd_radius : 0
        Behavior on opacity {
            NumberAnimation { duration: 150 }
        }
    }

    contentItem: Label {
        text: dlg.msg
        wrapMode: Text.Wrap
        font.family: SharedRefs.ft_name
        font.pointSize: SharedRefs.ft_sz + 2
        verticalAlignment: Text.AlignVCenter
    }

    footer: DialogButtonBox {
        buttonLayout: DialogButtonBox.WinLayout
        Button {
            objectName: "btnConfirmOk"
            text: qsTranslate("Global", "OK")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        Button {
            id: btnCancel
            objectName: "btnConfirmCancel"
            text: qsTranslate("Global", "Cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    Accessible.name: msg
    Accessible.role: Accessible.Dialog
    Accessible.description: qsTranslate("Global", "Confirmation dialog")

    onOpened: {
        console.log("[confirm]", msg)
        // Shown as focused, so the user sees what Return does.
        btnCancel.forceActiveFocus(Qt.TabFocusReason)
    }
    onAccepted: is_confirm = true

    onClosed: {
        const confirmed = is_confirm
        console.log("[confirm] closed", confirmed)
        const callback = fun4Closed
        if (callback)
            callback(confirmed)
        if (app) {
            const target = app
            Qt.callLater(function () {
                target.loaderConfirm.active = false
                const list = target.listsWnd.getCurList()
                if (list)
                    list.forceActiveFocus()
            })
        }
    }
}
