import QtQuick
import QtQuick.Controls
import KX.API 1.0
import "../ctrls"

// A round link button of the About window; its tooltip opens at once.
FontIconBtn {
    id: control

    property color clr_btn_text: SharedRefs.clr_bg
    property color clr_btn_bg: SharedRefs.is_dark ? "#3b3b3b" : "#d9d9d9"

    tooltip_delay: 0
    padding: 8
    focusPolicy: Qt.NoFocus

    contentItem: Text {
        text: control.text
        font: SharedRefs.ft_icon
        color: control.clr_btn_text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Behavior on color { ColorAnimation { duration: 150 } }
    }

    background: Rectangle {
        readonly property real diameter: Math.max(control.contentItem.implicitWidth,
                                                  control.contentItem.implicitHeight)
                                         + control.padding * 2
        anchors.centerIn: parent
        width: diameter
        height: diameter
        radius: diameter / 2
        color: control.clr_btn_bg
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
