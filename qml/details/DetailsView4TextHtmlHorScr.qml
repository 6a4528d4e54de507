import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// Horizontal scroll bar of the text view: always there, shown while the text is wider.
ScrollBar {
    id: root
    policy: ScrollBar.AlwaysOn
    height: 13
    minimumSize: 0.15
    visible: root.size < 1
    contentItem: Rectangle {
        implicitHeight: root.hovered || root.pressed ? 6 : 4
        radius: height / 2
        color: root.pressed ? root.Material.scrollBarHoveredColor : root.Material.scrollBarColor
        Behavior on color { ColorAnimation { duration: 200 } }
        Behavior on implicitHeight { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }
    background: Item {}
}
