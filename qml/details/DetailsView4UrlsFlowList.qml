import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// The URLs of a list row as pills that flow: as many as the row has lines for, and when the list
// holds more, a count of the others on the last line.
Flow {
    id: root
    property var model_data: null // UrlListModel of {path, exists}
    // Entries of the whole list.
    property int total: 0
    spacing: SharedRefs.list_item_margin_h / 3

    readonly property real pill_height: metrics.height + 6
    // Each pill takes at most one line.
    readonly property int lines_fit: Math.max(1, Math.floor((height + spacing) / (pill_height + spacing)))
    // The pills a row builds: all when they fit, else one line less, left to the count.
    readonly property int shown_count: Math.min(total <= lines_fit ? total : Math.max(1, lines_fit - 1),
                                                kMaxPills)
    readonly property int more_count: Math.max(0, total - shown_count)
    readonly property int kMaxPills: 20
    // On a single line the count shares it with the one pill.
    readonly property real pill_max_width: Math.max(0, width - (more_count > 0 && lines_fit <= 1
                                                                ? morePill.width + spacing : 0))

    FontMetrics {
        id: metrics
        font.family: SharedRefs.ft_name
        font.pointSize: SharedRefs.list_ft_sz
    }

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
                text: Utils.elidePath(Utils.decodeLocalFileUrl(pill.path), font, Math.max(0, root.pill_max_width - 15))
                textFormat: Text.PlainText
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.list_ft_sz
                color: pill.exists ? root.Material.foreground : SharedRefs.clr_text_muted
                width: Math.min(implicitWidth, root.pill_max_width - 15)
                elide: Text.ElideMiddle
            }
        }
    }

    Rectangle {
        id: morePill
        objectName: "moreUrls"
        visible: root.more_count > 0
        width: moreLabel.implicitWidth + 15
        height: moreLabel.implicitHeight + 6
        radius: height / 4
        color: "transparent"
        border.width: 1
        border.color: Material.listHighlightColor
        Text {
            id: moreLabel
            anchors.centerIn: parent
            text: qsTranslate("DetailsView4Urls", "+%n more", "", root.more_count)
            textFormat: Text.PlainText
            font.family: SharedRefs.ft_name
            font.pointSize: SharedRefs.list_ft_sz
            color: SharedRefs.clr_text_muted
        }
    }
}
