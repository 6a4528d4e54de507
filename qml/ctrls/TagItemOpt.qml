import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// A tag pill in the tag's colour with a round action button at its right end. It takes the focus
// by Tab; Space or Return then press the button.
Rectangle {
    id: pill

    required property string clr
    required property string tag
    property string btn_text: ""
    property string tooltip_text: ""

    signal sigBtnClicked()

    height: 24
    width: Math.max(70, tagText.implicitWidth + 20) + 24
    radius: height / 2
    color: clr
    border.color: Qt.darker(clr, 1.2)
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    activeFocusOnTab: true

    Keys.onSpacePressed: pill.sigBtnClicked()
    Keys.onReturnPressed: pill.sigBtnClicked()
    Keys.onEnterPressed: pill.sigBtnClicked()

    // The focus mark: a ring around the pill.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        visible: pill.activeFocus
        color: "transparent"
        border.width: 2
        border.color: pill.Material.accent
    }

    HoverHandler {
        id: pillHover
    }

    Text {
        id: tagText
        anchors.left: parent.left
        anchors.right: btn.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 10
        anchors.rightMargin: 4
        text: pill.tag
        color: "white"
        font.family: SharedRefs.ft_name
        font.pointSize: 10
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }

    Rectangle {
        id: btn
        width: 24
        height: 24
        radius: 12
        anchors.right: parent.right
        color: "white"
        border.color: Qt.darker(pill.clr, 1.2)
        opacity: pillHover.hovered || btnArea.containsMouse || pill.activeFocus ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: SharedRefs.animation_duration }
        }

        Text {
            anchors.centerIn: parent
            text: pill.btn_text
            font.family: SharedRefs.ft_icon.family
            font.pointSize: 10
            color: "black"
        }

        MouseArea {
            id: btnArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: pill.sigBtnClicked()
        }

        ToolTipEx {
            visible: btnArea.containsMouse && pill.tooltip_text !== ""
            text: pill.tooltip_text
        }
    }
}
