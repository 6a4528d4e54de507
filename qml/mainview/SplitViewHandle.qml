import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// Handle between the lists and the details pane.
Item {
    id: handle

    property bool is_focused: false
    property bool is_show: true
    property bool is_horizontal: true

    implicitWidth: is_horizontal ? (is_show ? 12 : 0) : 0
    implicitHeight: is_horizontal ? 0 : (is_show ? 6 : 0)
    enabled: is_show

    Rectangle {
        anchors.centerIn: parent
        width: handle.is_horizontal ? (handle.is_focused ? 4 : 1.5) : (handle.SplitHandle.hovered ? 12 : 90)
        height: handle.is_horizontal ? (handle.SplitHandle.hovered ? 12 : 24) : (handle.is_focused ? 4 : 1.5)
        radius: handle.is_focused ? 0 : Math.min(width, height) / 2
        visible: handle.is_show
        color: handle.is_focused ? SharedRefs.clr_accent : SharedRefs.clr_text_muted
    }
}
