import QtQuick
import KX.API 1.0

// A colour: filled with it; in the pane its six notations, each copyable.
DetailsViewAbstract {
    id: root
    property string clr: ""
    readonly property color __c: Utils.getColorFromText(root.clr)

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: root.is_standalone ? 0 : root.margin
        anchors.bottomMargin: root.is_standalone ? 0 : root.margin
        color: root.__c
        Behavior on color { ColorAnimation { duration: 250 } }

        DetailsView4ColorItem {
            visible: !root.is_standalone
            clickable: false
            anchors.fill: parent
            anchors.leftMargin: 7.5
            text: root.model && root.index >= 0 ? root.model.getPlain(root.index) : root.clr
        }
        Column {
            visible: root.is_standalone
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: -3.75
            spacing: 6
            Repeater {
                model: root.is_standalone ? [Utils.getHex(root.__c), Utils.getRGB(root.__c), Utils.getHSV(root.__c),
                                             Utils.getHSL(root.__c), Utils.getCMYK(root.__c), Utils.getName(root.__c)] : []
                DetailsView4ColorItem {
                    required property string modelData
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: modelData !== ""
                    text: modelData
                }
            }
        }
    }
}
