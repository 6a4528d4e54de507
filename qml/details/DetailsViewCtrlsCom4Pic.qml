import QtQuick
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// Actions of an image: extract its text, rotate it, save it.
Flow {
    id: root
    property var model: null
    property int index: -1
    property var value
    property real btn_length: 30
    property bool is_vertical: true
    property bool show_rotate: true
    property bool show_extract: false

    flow: root.is_vertical ? Flow.TopToBottom : Flow.LeftToRight

    function visibleButtons() { return [extractBtn, rotateBtn, saveBtn].filter(b => b.visible) }
    function __proxy() { return root.model.isPin() ? ModelPin : ModelMain }
    function __proxyRow() { return root.__proxy().proxyIndexOfID(root.model.getID(root.index)) }
    function __afterCopy() { if (root.model.isPin()) Utils.sigShowWndMain() }

    ListViewBtn {
        id: extractBtn
        visible: root.show_extract
        length: root.btn_length
        text: FV.Fmt2PlainText
        tooltip_str: qsTranslate("DetailsViewCtrls", "Extract text")
        onClicked: {
            CBMgr.copyPlainText(root.model.getTypeText(root.index))
            root.__afterCopy()
        }
    }
    ListViewBtn {
        id: rotateBtn
        visible: root.show_rotate
        length: root.btn_length
        checkable: true
        text: FV.Rotate
        tooltip_str: qsTranslate("DetailsViewCtrls", "Rotate")
        // The image view owns the rotation and shows it through checked.
        onClicked: SharedRefs.sigDVPicRotate(rotateBtn)
    }
    ListViewBtn {
        id: saveBtn
        length: root.btn_length
        text: FV.Download
        tooltip_str: qsTranslate("DetailsViewCtrls", "Save")
        onClicked: {
            const row = root.__proxyRow()
            if (row !== -1)
                Utils.saveImage2Folder(root.__proxy(), row)
        }
    }
}
