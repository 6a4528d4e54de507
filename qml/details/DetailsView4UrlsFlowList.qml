import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// The URLs of a list row as pills that flow.
Flow {
    id: root
    property var model_data: null // ListModel of {path, exists}
    spacing: SharedRefs.list_item_margin_h / 3

    move: Transition {
        ParallelAnimation {
            NumberAnimation { properties: "x,y"; duration: 200; easing.type: Easing.OutCubic }
            SequentialAnimation {
                NumberAnimation { property: "opacity"; to: 0.4; duration: 100 }
                NumberAnimation { property: "opacity"; to: 1; duration: 100 }
            }
        }
    }

    Repeater {
        model: root.model_data
        Rectangle {
            id: pill
            required property string path
            required property bool exists
            width: label.width + 15
            height: label.implicitHeight + 6
            radius: height / 4
            color: pill.exists ? Material.rippleColor : "transparent"
            border.width: 1
            border.color: Material.listHighlightColor
            Text {
                id: label
                anchors.centerIn: parent
                // Shortened to the row, the file name kept in view.
                text: Utils.elidePath(Utils.decodeLocalFileUrl(pill.path), font, Math.max(0, root.width - 15))
                textFormat: Text.PlainText
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.list_ft_sz
                color: pill.exists ? root.Material.foreground : SharedRefs.clr_text_muted
                width: Math.min(implicitWidth, root.width - 15)
                elide: Text.ElideMiddle
            }
        }
    }
}
