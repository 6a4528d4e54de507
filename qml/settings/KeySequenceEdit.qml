import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// Records one global hotkey: a combination with at least one modifier, in portable text
// ("Ctrl+Shift+C"). Backspace empties it.
TextField {
    id: control

    signal sigErrKey(string msg)

    readonly property var modifierKeys: [Qt.Key_Shift, Qt.Key_Control, Qt.Key_Meta, Qt.Key_Alt,
        Qt.Key_AltGr, Qt.Key_Super_L, Qt.Key_Super_R, Qt.Key_Hyper_L, Qt.Key_Hyper_R,
        Qt.Key_CapsLock, Qt.Key_NumLock, Qt.Key_ScrollLock]

    implicitHeight: 32
    leftPadding: 5
    rightPadding: 5
    topPadding: 4
    bottomPadding: 8
    readOnly: true
    selectByMouse: false
    persistentSelection: false
    selectionColor: "transparent"
    selectedTextColor: color
    placeholderText: ""
    font: SharedRefs.ft
    verticalAlignment: TextInput.AlignVCenter

    // The text of a key press, or "" when the press only ends in a message or is ignored.
    function sequenceOf(key, modifiers) {
        if (modifierKeys.indexOf(key) >= 0)
            return ""
        const mods = [[Qt.ControlModifier, Qt.Key_Control], [Qt.MetaModifier, Qt.Key_Meta],
                      [Qt.ShiftModifier, Qt.Key_Shift], [Qt.AltModifier, Qt.Key_Alt]]
        const parts = []
        for (let i = 0; i < mods.length; ++i) {
            if (modifiers & mods[i][0])
                parts.push(Utils.getPortableTextFromKey(mods[i][1]))
        }
        if (parts.length === 0) {
            control.sigErrKey(qsTr("Modifier key required."))
            return ""
        }
        if (key === Qt.Key_unknown || key === 0)
            return ""
        const name = Utils.getPortableTextFromKey(key)
        if (name === "")
            return ""
        parts.push(name)
        return parts.join("+")
    }

    Keys.onPressed: event => {
        // Tab and Shift+Tab move the focus on, as in every other field: they are no hotkey.
        if ((event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
                && (event.modifiers & ~Qt.ShiftModifier) === 0) {
            event.accepted = false
            return
        }
        event.accepted = true
        if (event.key === Qt.Key_Backspace) {
            control.text = ""
            return
        }
        const seq = sequenceOf(event.key, event.modifiers)
        if (seq !== "")
            control.text = seq
    }

    onSelectedTextChanged: if (selectedText !== "") deselect()

    Text {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: control.text === ""
        text: qsTr("Global shortcut")
        font.family: SharedRefs.ft_name
        font.pointSize: 11
        font.italic: true
        color: control.Material.hintTextColor
    }

    background: Item {
        implicitWidth: 120
        implicitHeight: 32
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            height: control.activeFocus ? 2 : 1
            color: control.activeFocus ? control.Material.accent : control.Material.hintTextColor
            Behavior on height { NumberAnimation { duration: 200 } }
            Behavior on color { ColorAnimation { duration: 200 } }
        }
    }
}
