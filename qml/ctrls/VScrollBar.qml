import QtQuick
import QtQuick.Controls.Material

// Thin vertical scroll bar on the right edge; wider while hovered or dragged.
ScrollBar {
    id: bar

    orientation: Qt.Vertical
    anchors.top: parent ? parent.top : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    width: hovered || pressed ? 12 : 7
    minimumSize: 0.2
    padding: 0
    background: null

    Behavior on width {
        NumberAnimation {
            duration: 150
            easing.type: Easing.OutCubic
        }
    }

    contentItem: Rectangle {
        implicitWidth: 7
        implicitHeight: 7
        radius: width / 2
        color: bar.pressed ? bar.Material.scrollBarPressedColor
                           : bar.hovered ? bar.Material.scrollBarHoveredColor
                                         : bar.Material.scrollBarColor
        opacity: 0
        states: State {
            name: "active"
            when: bar.policy === ScrollBar.AlwaysOn || (bar.active && bar.size < 1.0)
            PropertyChanges {
                bar.contentItem.opacity: 1
            }
        }
        transitions: Transition {
            from: "active"
            SequentialAnimation {
                PauseAnimation { duration: 450 }
                NumberAnimation {
                    target: bar.contentItem
                    duration: 200
                    property: "opacity"
                    to: 0.0
                }
            }
        }
    }
}
