import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// One key of the key map, drawn as a key cap.
Rectangle {
    id: cap

    property alias text: label.text

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 6
    radius: 4
    color: SharedRefs.is_dark ? "#3d3d3d" : "#e8e8e8"
    border.width: 1
    border.color: SharedRefs.is_dark ? "#555555" : "#cccccc"

    Text {
        id: label
        anchors.centerIn: parent
        font.family: SharedRefs.ft_name
        font.pointSize: SharedRefs.ft_sz - 1
        color: cap.Material.foreground
    }
}
