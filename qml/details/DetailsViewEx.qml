import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// The details pane (stand-in): a 30 px strip with the collapse button facing the lists, and the
// item's text; the per-type views and action buttons come with the details views.
Item {
    id: pane

    property bool visible_detailed_view: true
    property bool is_vertical: false
    property bool is_flip: false
    readonly property int ctrl_length: 30
    property bool is_ocellus_available: Utils.isOcellusAvailable()

    property var __model: null
    property int __index: -1

    function clear() {
        __model = null
        __index = -1
        textView.text = ""
    }
    function loadEx(m, index, is_standalone_dv_visible, is_update_ctrls) {
        __model = m
        __index = index
        textView.text = m ? m.getPlain(index) : ""
    }
    function triggerActionByIndex(index) {
        console.log("[details] action", index)
    }

    Item {
        id: strip
        width: pane.is_vertical ? pane.width : pane.ctrl_length
        height: pane.is_vertical ? pane.ctrl_length : pane.height
        x: !pane.is_vertical && pane.is_flip ? pane.width - width : 0

        ListViewBtn {
            length: 28
            anchors.centerIn: undefined
            x: pane.is_vertical ? parent.width - width - 6 : 1
            y: pane.is_vertical ? 1 : parent.height - height - 6
            text: pane.is_vertical ? (SharedRefs.dv_visible ? FV.Expand_D : FV.Expand_U)
                                   : ((SharedRefs.dv_visible !== pane.is_flip) ? FV.Expand_R : FV.Expand_L)
            onClicked: SharedRefs.dv_visible = !SharedRefs.dv_visible
        }
    }

    Item {
        id: view
        x: !pane.is_vertical && !pane.is_flip ? pane.ctrl_length : 0
        y: pane.is_vertical ? pane.ctrl_length : 0
        width: pane.is_vertical ? pane.width : pane.width - pane.ctrl_length
        height: pane.is_vertical ? pane.height - pane.ctrl_length : pane.height
        opacity: pane.visible_detailed_view ? 1 : 0
        visible: opacity !== 0
        clip: true
        Behavior on opacity {
            NumberAnimation { duration: SharedRefs.animation_duration }
        }
        onVisibleChanged: {
            if (!visible)
                pane.clear()
        }

        Image {
            anchors.centerIn: parent
            source: Window.window && Window.window.wd ? Window.window.wd.img_dv_bg : ""
            visible: textView.text === ""
        }
        Flickable {
            anchors.fill: parent
            anchors.margins: 10
            contentHeight: textView.implicitHeight
            TextEdit {
                id: textView
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.ft_sz + 1
                color: pane.Material.foreground
            }
        }
    }
}
