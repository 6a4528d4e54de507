import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// One segment of the row-height selector: its label shows while chosen, hovered or focused, over
// a grey bar. Tab reaches it; Space or Return chooses it.
AbstractButton {
    id: control

    property int bar_height: 4

    // Checked follows the chosen mode; a click only reports itself.
    checkable: false
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: label.implicitHeight + 8 + bar_height

    contentItem: Item {
        Text {
            id: label
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            text: control.text
            font: SharedRefs.ft
            color: control.checked || control.pressed ? control.Material.accent
                                                      : control.Material.hintTextColor
            opacity: control.checked ? 1 : (control.hovered || control.visualFocus ? 0.7 : 0)
            Behavior on opacity { NumberAnimation { duration: 150 } }
        }
        Rectangle {
            anchors.top: label.bottom
            anchors.topMargin: 8
            width: parent.width
            height: control.bar_height
            color: control.Material.hintTextColor
            opacity: 0.5
        }
    }
    background: Rectangle {
        objectName: "focusMark"
        visible: control.visualFocus
        color: "transparent"
        radius: 2
        border.width: 1
        border.color: control.Material.accent
    }
}
