import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KX.API 1.0
import "../ctrls"

// The settings window: General, Clipboard, Pin and Keyboard. Live previews are undone by Cancel;
// OK stores everything and restarts the program when the language changed. The global hotkeys
// are off while it is open, so new ones can be recorded.
AbstractWnd {
    id: wnd

    property bool is_restart_required: false
    property var restart_component: ({})
    property int ctrl_padding_v: 11
    // OK is restarting the program: the hotkeys stay off.
    property bool is_restarting: false
    // OK or Cancel has run; any other way out (Esc, the window manager) counts as Cancel.
    property bool __settled: false

    readonly property int content_width: 558
    readonly property int content_height: 418

    signal sigRestartNeeded(var obj, bool is_need)

    content_wanted_width: content_width
    content_wanted_height: content_height

    onSigRestartNeeded: (obj, is_need) => {
        const map = restart_component
        map[obj.objectName] = is_need
        restart_component = map
        let any = false
        for (const key in map) {
            if (map[key])
                any = true
        }
        is_restart_required = any
    }

    function save() {
        tabGeneral.saveSettings()
        tabStack.saveSettings()
        tabPin.saveSettings()
        tabKeyboard.saveSettings()
    }

    function cancel() {
        tabGeneral.cancelSettings()
        tabStack.cancelSettings()
        tabPin.cancelSettings()
        tabKeyboard.cancelSettings()
    }

    function accept() {
        __settled = true
        save()
        if (is_restart_required) {
            is_restarting = true
            wnd.close()
            Utils.sigRestart()
        } else {
            wnd.closeWithAni()
        }
    }

    function reject() {
        __settled = true
        restart_component = ({})
        is_restart_required = false
        cancel()
        wnd.closeWithAni()
    }

    function dismiss() {
        reject()
    }
    onClosing: {
        if (!__settled) {
            __settled = true
            cancel()
        }
    }

    function toast(msg) {
        console.debug("[settings]", "toast", msg)
        Utils.sigShowToastText(wnd, msg)
    }

    Component.onCompleted: {
        btn_close.visible = false
        Utils.sigUpdateGShortcutEnable(false)
    }
    Component.onDestruction: {
        if (!is_restarting)
            Utils.sigUpdateGShortcutEnable(true)
    }

    FocusScope {
        id: panel
        parent: wnd.main_box
        anchors.fill: parent
        clip: true
        focus: true

        // Return presses OK as in any dialog; on a focused push button (Cancel, Reset, Export,
        // Add, a row-height segment) it presses that button, and in a text field it stays the
        // field's.
        function pressDefault(event) {
            const item = wnd.activeFocusItem
            if (item && "acceptableInput" in item) {
                event.accepted = false
                return
            }
            // A push button: clickable, not a check box, radio button or tab.
            if (item && typeof item.toggle === "function" && item.checkable === false)
                item.clicked()
            else
                wnd.accept()
        }
        Keys.onReturnPressed: event => panel.pressDefault(event)
        Keys.onEnterPressed: event => panel.pressDefault(event)

        TextMetrics { id: tmGeneral; font.bold: true; font.family: SharedRefs.ft_name; font.pointSize: SharedRefs.ft_sz; font.capitalization: Font.Capitalize; text: qsTr("General") }
        TextMetrics { id: tmClipboard; font: tmGeneral.font; text: qsTr("Clipboard") }
        TextMetrics { id: tmKeyboard; font: tmGeneral.font; text: qsTr("Keyboard") }

        Item {
            id: topRow
            width: parent.width
            height: 45

            TabBar {
                id: tabBar
                objectName: "tabBar"
                readonly property real tab_width: Math.max(40, tmGeneral.advanceWidth,
                                                           tmClipboard.advanceWidth,
                                                           tmKeyboard.advanceWidth) + 10
                anchors.centerIn: parent
                width: tab_width * 4
                background: null
                font: tmGeneral.font
                // The page in sight, for the log: where clicks land.
                onCurrentIndexChanged: console.debug("[settings]", "tab", currentIndex)
                Component.onCompleted: console.debug("[settings]", "tab", currentIndex)

                Repeater {
                    model: [qsTr("General"), qsTr("Clipboard"), qsTr("Pin"), qsTr("Keyboard")]
                    TabButton {
                        required property string modelData
                        width: tabBar.tab_width
                        leftPadding: 5
                        rightPadding: 5
                        text: modelData
                        font: tmGeneral.font
                    }
                }
            }
        }

        StackLayout {
            id: pages
            objectName: "pages"
            anchors.top: topRow.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: bottomRow.top
            anchors.topMargin: 15
            anchors.leftMargin: 15
            anchors.rightMargin: 15
            currentIndex: tabBar.currentIndex

            SettingsWnd4General { id: tabGeneral; wnd: wnd }
            SettingsWnd4Stack { id: tabStack; wnd: wnd }
            SettingsWnd4Pin { id: tabPin; wnd: wnd }
            SettingsWnd4Keyboard { id: tabKeyboard; wnd: wnd }
        }

        Row {
            id: bottomRow
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.bottom: parent.bottom
            height: btnOk.implicitHeight + 10

            Button {
                id: btnOk
                objectName: "btnOk"
                width: 120
                flat: true
                font: SharedRefs.ft
                text: wnd.is_restart_required ? qsTr("Restart") : qsTranslate("Global", "Okay")
                onClicked: wnd.accept()
            }
            Button {
                id: btnCancel
                objectName: "btnCancel"
                width: 120
                flat: true
                font: SharedRefs.ft
                text: qsTranslate("Global", "Cancel")
                onClicked: wnd.reject()
            }
        }

        ToastObj {
            wnd_list: [wnd]
            width: SharedRefs.list_min_width + 80
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
