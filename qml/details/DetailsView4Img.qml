import QtQuick
import KX.API 1.0

// A stored image, fitted; in the pane it can be rotated and the rotation is remembered.
DetailsViewAbstract {
    id: root
    property alias source: img.source
    property var rotateBtn: null
    property bool __animate: true
    readonly property alias image: img

    function saveSelection() {
        if (!root.is_standalone || !root.model || root.mid === -1)
            return
        const deg = ((Math.round(img.rotation / 90) * 90) % 360 + 360) % 360
        root.model.updateSelection(root.mid, String(deg))
    }
    function rotate() {
        if (rotNum.running)
            return
        img.rotation = img.rotation + 90
    }

    Component.onCompleted: {
        if (!root.is_standalone || root.index < 0)
            return
        const stored = parseInt(root.model.getSelection(root.index), 10)
        if (!isNaN(stored) && stored !== 0) {
            root.__animate = false
            img.rotation = ((Math.round(stored / 90) * 90) % 360 + 360) % 360
            root.__animate = true
        }
    }
    Component.onDestruction: root.saveSelection()

    Connections {
        target: SharedRefs
        enabled: root.is_standalone
        function onSigDVPicRotate(btn) {
            root.rotateBtn = btn
            root.rotate()
            // Bound again at every click: the click's own toggle has just set the button.
            if (btn)
                btn.checked = Qt.binding(() => (img.rotation % 360) !== 0)
        }
    }

    Image {
        id: img
        readonly property bool sideways: (Math.round(rotation / 90) % 2) !== 0
        anchors.centerIn: root.is_standalone ? parent : undefined
        anchors.verticalCenter: root.is_standalone ? undefined : parent.verticalCenter
        readonly property real boxW: root.width
        readonly property real boxH: root.is_standalone ? root.height : root.height - 2 * root.margin
        width: sideways ? boxH : boxW
        height: sideways ? boxW : boxH
        asynchronous: true
        cache: true
        smooth: true
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: root.is_standalone ? Image.AlignHCenter : Image.AlignLeft
        sourceSize: root.is_standalone
                    ? (root.wndDetailVisible ? Qt.size(Math.max(1, root.wndDetailWidth) * Screen.devicePixelRatio,
                                                       Math.max(1, root.wndDetailHeight) * Screen.devicePixelRatio)
                                             : undefined)
                    : Qt.size(Math.max(1, root.wndListsWidth) * Screen.devicePixelRatio,
                              SharedRefs.lihv_large * Screen.devicePixelRatio)
        onSourceChanged: {
            root.__animate = false
            rotation = 0
            root.__animate = true
        }
        Behavior on rotation {
            enabled: root.__animate
            NumberAnimation { id: rotNum; duration: 200; alwaysRunToEnd: true }
        }
    }
}
