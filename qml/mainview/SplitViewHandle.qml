import QtQuick
import QtQuick.Controls
import KX.API 1.0
import KX.API 1.0

// The handle between the lists and the details pane.
Item {
    id: root
    property bool is_focused: false
    property bool is_show: true
    property bool is_horizontal: true
    readonly property bool is_vertical: !is_horizontal

    readonly property bool __pressed: SplitHandle.pressed
    readonly property bool __hovered: SplitHandle.hovered

    implicitWidth: root.is_vertical ? 0 : (root.is_show ? 12 : 0)
    implicitHeight: root.is_vertical ? (root.is_show ? 6 : 0) : 0
    enabled: root.is_show

    Rectangle {
        anchors.centerIn: parent
        readonly property real len: root.__pressed ? 4.5 : root.__hovered ? 12 : (root.is_vertical ? 90 : 24)
        readonly property real thick: root.is_focused ? 4 : root.__pressed ? 6 : 1.5
        width: root.is_vertical ? len : thick
        height: root.is_vertical ? thick : len
        radius: root.is_focused ? 0 : Math.min(width, height) / 2
        color: root.is_focused ? SharedRefs.clr_accent : SharedRefs.clr_text_muted
        visible: root.is_show
        Behavior on color { ColorAnimation { duration: 200 } }
        Behavior on width { NumberAnimation { duration: 200 } }
        Behavior on height { NumberAnimation { duration: 200 } }
    }
}
