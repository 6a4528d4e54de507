import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KX.API 1.0
import "../ctrls"

// Keyboard tab: the three global hotkeys, the F-key badges, and the in-window keys (read-only).
Item {
    id: tab

    required property var wnd

    // Live preview, put back by Cancel.
    property bool remembered_show_fx_key: false
    // The fields hold their stored values; from now on every edit is checked.
    property bool is_ready: false

    readonly property var hotkey_edits: [editShowClip, editShowPin, editPause]

    function saveSettings() {
        IniUtil.setIni(IniUtil.key_show_clip(), editShowClip.text)
        IniUtil.setIni(IniUtil.key_show_pin(), editShowPin.text)
        IniUtil.setIni(IniUtil.key_pause_monitor(), editPause.text)
        SharedRefs.show_fx_key = chkFn.checked
    }

    function cancelSettings() {
        SharedRefs.show_fx_key = remembered_show_fx_key
    }

    // A new hotkey text: no two fields alike, and one that this X session lets Nestrel have.
    function onHotkeyEdited(edit) {
        if (!is_ready)
            return
        if (edit.text === "" || edit.text === edit.accepted_text) {
            edit.accepted_text = edit.text
            return
        }
        for (let i = 0; i < hotkey_edits.length; ++i) {
            const other = hotkey_edits[i]
            if (other !== edit && other.text !== "" && other.text === edit.text) {
                edit.text = ""
                edit.accepted_text = ""
                wnd.toast(qsTr("Duplicate shortcut."))
                return
            }
        }
        if (!Utils.isGlobalShortcutFree(edit.text)) {
            const refused = edit.text
            edit.text = edit.accepted_text
            wnd.toast(qsTr("%1 is taken by another program or cannot be used.").arg(refused))
            return
        }
        edit.accepted_text = edit.text
    }

    function keyText(key) {
        return IniUtil.getIniStr(key)
    }

    // The in-window keys, read once.
    function buildKeyMap() {
        const k = keyText
        return [
            [qsTr("Pin"), k(IniUtil.shortcut_pin_item())],
            [qsTr("Paste"), k(IniUtil.shortcut_direct_paste_enter()) + "/" + k(IniUtil.shortcut_direct_paste_return())],
            [qsTr("Show preview"), k(IniUtil.shortcut_switch_preview_visible())],
            [qsTr("Switch preview pos"), k(IniUtil.shortcut_switch_preview_pos())],
            [qsTr("Search"), k(IniUtil.shortcut_search()) + ", " + k(IniUtil.shortcut_switch_input_focus())],
            [qsTr("Control 1"), k(IniUtil.shortcut_action_1())],
            [qsTr("Control 2"), k(IniUtil.shortcut_action_2())],
            [qsTr("Control 3"), k(IniUtil.shortcut_action_3())],
            [qsTr("Control 4"), k(IniUtil.shortcut_action_4())],
            [qsTr("Locate"), k(IniUtil.shortcut_locate_item())],
            [qsTr("Delete"), k(IniUtil.shortcut_del_item()) + "/" + k(IniUtil.shortcut_del_item2())],
            [qsTr("Activate item"), k(IniUtil.shortcut_activate_item())],
            [qsTr("Preview with Ocellus"), k(IniUtil.shortcut_ocellus())],
            [qsTr("Delete all"), k(IniUtil.shortcut_del_item_all())],
            [qsTr("Switch view"), k(IniUtil.shortcut_switch_to_main()) + "/" + k(IniUtil.shortcut_switch_to_pin())
                + ", " + k(IniUtil.shortcut_move_to_left_list()) + "/" + k(IniUtil.shortcut_move_to_right_list())],
            [qsTr("Switch selection"), "Up/Down, " + k(IniUtil.shortcut_move_to_prev_item()) + "/" + k(IniUtil.shortcut_move_to_next_item())],
            [qsTr("Switch item height"), k(IniUtil.shortcut_switch_item_height())],
            [qsTr("Close"), k(IniUtil.shortcut_close_wnd()) + ", Esc"],
            [qsTr("Show Settings"), k(IniUtil.shortcut_show_settings())],
            [qsTr("Stay on top"), k(IniUtil.shortcut_stayontop_wnd())]
        ]
    }

    // "A, B/C" → [["A"], ["B", "C"]]: alternatives, each as its key caps.
    function keyCaps(text) {
        return text.split(", ").map(alt => {
            if (alt === "Esc")
                return [alt]
            const slashed = alt.split("/").filter(part => part !== "")
            if (slashed.length > 1)
                return slashed
            return alt.length > 1 && alt.endsWith("+")
                   ? alt.slice(0, -2).split("+").concat(["+"])
                   : alt.split("+")
        })
    }

    readonly property var key_map: buildKeyMap()

    Component.onCompleted: {
        remembered_show_fx_key = SharedRefs.show_fx_key
        chkFn.checked = SharedRefs.show_fx_key
        editShowClip.text = IniUtil.getIniStr(IniUtil.key_show_clip())
        editShowPin.text = IniUtil.getIniStr(IniUtil.key_show_pin())
        editPause.text = IniUtil.getIniStr(IniUtil.key_pause_monitor())
        for (let i = 0; i < hotkey_edits.length; ++i)
            hotkey_edits[i].accepted_text = hotkey_edits[i].text
        is_ready = true
    }

    FontMetrics { id: fm; font: SharedRefs.ft }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            width: scroll.availableWidth - 12
            spacing: 4

            GridLayout {
                columns: 2
                columnSpacing: 15
                rowSpacing: 2
                Layout.fillWidth: true

                Label { text: qsTr("Show Window"); font: SharedRefs.ft }
                KeySequenceEdit {
                    id: editShowClip
                    objectName: "editShowClip"
                    property string accepted_text: ""
                    Layout.fillWidth: true
                    onTextChanged: tab.onHotkeyEdited(editShowClip)
                    onSigErrKey: msg => wnd.toast(msg)
                }
                Label { text: qsTr("Show Pin"); font: SharedRefs.ft }
                KeySequenceEdit {
                    id: editShowPin
                    objectName: "editShowPin"
                    property string accepted_text: ""
                    Layout.fillWidth: true
                    onTextChanged: tab.onHotkeyEdited(editShowPin)
                    onSigErrKey: msg => wnd.toast(msg)
                }
                Label { text: qsTr("Pause"); font: SharedRefs.ft }
                KeySequenceEdit {
                    id: editPause
                    objectName: "editPause"
                    property string accepted_text: ""
                    Layout.fillWidth: true
                    onTextChanged: tab.onHotkeyEdited(editPause)
                    onSigErrKey: msg => wnd.toast(msg)
                }
                Label {
                    text: qsTr("Fn paste")
                    font: SharedRefs.ft
                    opacity: chkFn.checked ? 1 : 0.5
                }
                RowLayout {
                    Label {
                        text: "F1-F9"
                        font: SharedRefs.ft
                        opacity: chkFn.checked ? 1 : 0.5
                        Layout.fillWidth: true
                    }
                    CheckBox {
                        id: chkFn
                        objectName: "chkFn"
                        onToggled: SharedRefs.show_fx_key = checked
                    }
                }
            }

            GridLayout {
                id: keyMap
                objectName: "keyMap"
                Layout.topMargin: 10
                columns: 2
                columnSpacing: 0
                rowSpacing: 6

                readonly property real name_width: {
                    let widest = 0
                    for (let i = 0; i < tab.key_map.length; ++i)
                        widest = Math.max(widest, fm.advanceWidth(tab.key_map[i][0]))
                    return widest + 18
                }

                Repeater {
                    model: tab.key_map
                    delegate: Label {
                        required property var modelData
                        required property int index
                        Layout.row: index
                        Layout.column: 0
                        Layout.preferredWidth: keyMap.name_width
                        text: modelData[0]
                        font: SharedRefs.ft
                        color: SharedRefs.clr_text_muted
                    }
                }
                Repeater {
                    model: tab.key_map
                    delegate: Row {
                        required property var modelData
                        required property int index
                        Layout.row: index
                        Layout.column: 1
                        spacing: 4
                        Repeater {
                            model: tab.keyCaps(modelData[1])
                            delegate: Row {
                                required property var modelData
                                required property int index
                                spacing: 4
                                Label {
                                    visible: index > 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "/"
                                    font: SharedRefs.ft
                                    color: SharedRefs.clr_text_muted
                                }
                                Row {
                                    spacing: 2
                                    Repeater {
                                        model: modelData
                                        delegate: ShortcutKeycap {
                                            required property string modelData
                                            text: modelData
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
