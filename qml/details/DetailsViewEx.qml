import QtQuick
import QtQuick.Controls
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// The details pane: the item view and, facing the lists, the strip with the action buttons, the
// preview-program button and the collapse button.
Item {
    id: root

    property bool visible_detailed_view: SharedRefs.dv_visible
    property bool is_vertical: false
    property bool is_flip: false
    readonly property int ctrl_length: 30
    property bool is_ocellus_available: Utils.isOcellusAvailable()
    property url blank_img: SharedRefs.is_dark ? "qrc:/logo/def_dark.png" : "qrc:/logo/def.png"
    property bool __animate: false
    readonly property alias details_view: view
    readonly property alias details_ctrls: ctrls

    function clear() {
        view.clear()
        ctrls.clear()
    }
    function loadEx(m, index, is_standalone_dv_visible, is_update_ctrls) {
        view.load(m, index, false)
        if (is_update_ctrls)
            ctrls.load(m, index, is_standalone_dv_visible)
    }
    function triggerActionByIndex(n) { ctrls.triggerAction(n) }

    Behavior on width { enabled: root.__animate; NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    Behavior on height { enabled: root.__animate; NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

    Timer {
        interval: 2000
        repeat: true
        triggeredOnStart: true
        running: SharedRefs.wnd_app_visible
        onTriggered: root.is_ocellus_available = Utils.isOcellusAvailable()
    }
    Timer {
        id: aniOff
        interval: 320
        onTriggered: {
            root.__animate = false
            viewBox.__animate = false
        }
    }

    Flow {
        id: flow
        anchors.fill: parent
        flow: root.is_vertical ? Flow.TopToBottom : Flow.LeftToRight
        layoutDirection: (!root.is_vertical && root.is_flip) ? Qt.RightToLeft : Qt.LeftToRight

        Flow {
            id: strip
            width: root.is_vertical ? flow.width : root.ctrl_length
            height: root.is_vertical ? root.ctrl_length : flow.height
            flow: root.is_vertical ? Flow.LeftToRight : Flow.TopToBottom
            readonly property real len: root.is_vertical ? width : height

            Item { width: 6; height: 6 }
            Item {
                width: root.is_vertical ? strip.len - 2 * root.ctrl_length - 12 : root.ctrl_length
                height: root.is_vertical ? root.ctrl_length : strip.len - 2 * root.ctrl_length - 12
                DetailsViewCtrls {
                    id: ctrls
                    anchors.fill: parent
                    btn_length: root.ctrl_length
                    is_vertical: !root.is_vertical
                }
            }
            FontIconBtn {
                width: root.ctrl_length
                height: root.ctrl_length
                padding: 0
                visible: root.is_ocellus_available
                text: FV.Preview
                highlighted: hovered
                focusPolicy: Qt.NoFocus
                tooltip_str: qsTranslate("DetailsViewEx", "Preview with Ocellus")
                onClicked: Utils.sigPreviewWithOcellus()
            }
            Item {
                visible: !root.is_ocellus_available
                width: root.ctrl_length
                height: root.ctrl_length
            }
            FontIconBtn {
                id: collapseBtn
                width: root.ctrl_length
                height: root.ctrl_length
                padding: 0
                checkable: true
                checked: root.visible_detailed_view
                highlighted: hovered
                focusPolicy: Qt.NoFocus
                text: root.is_vertical ? (root.visible_detailed_view ? FV.Expand_D : FV.Expand_U)
                    : root.is_flip ? (root.visible_detailed_view ? FV.Expand_L : FV.Expand_R)
                    : (root.visible_detailed_view ? FV.Expand_R : FV.Expand_L)
                tooltip_str: root.visible_detailed_view ? qsTranslate("DetailsViewEx", "Collapse")
                                                        : qsTranslate("DetailsViewEx", "Expand")
                onClicked: {
                    root.__animate = true
                    viewBox.__animate = true
                    aniOff.restart()
                    SharedRefs.dv_visible = !SharedRefs.dv_visible
                }
            }
            Item { width: 6; height: 6 }
        }

        Item {
            id: viewBox
            property bool __animate: false
            width: root.is_vertical ? flow.width : Math.max(0, flow.width - root.ctrl_length)
            height: root.is_vertical ? Math.max(0, flow.height - root.ctrl_length) : flow.height
            opacity: root.visible_detailed_view ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { enabled: viewBox.__animate; NumberAnimation { duration: 250 } }
            onVisibleChanged: if (!visible) root.clear()

            DetailsView {
                id: view
                anchors.fill: parent
                blank_img: root.blank_img
                wndDetailWidth: viewBox.width
                wndDetailHeight: viewBox.height
                wndDetailVisible: root.visible_detailed_view
            }
        }
    }
    Component.onCompleted: view.clear()
}
