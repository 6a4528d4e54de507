import QtQuick
import QtQuick.Controls.Material

// Round icon button of a list row: no focus, highlighted while hovered.
FontIconBtn {
    id: control

    property real length: 30

    width: length
    height: length
    implicitWidth: length
    implicitHeight: length
    padding: 0
    focusPolicy: Qt.NoFocus
    highlighted: hovered

    background: Rectangle {
        radius: width / 2
        color: control.pressed ? control.Material.rippleColor : "transparent"
        Behavior on color {
            ColorAnimation {
                duration: 100
                easing.type: Easing.OutCubic
            }
        }
    }
}
