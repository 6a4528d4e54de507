import QtQuick
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// Actions of a URL list: reveal the files, copy them as text, copy the one image.
Flow {
    id: root
    property var model: null
    property int index: -1
    property var value
    property real btn_length: 30
    property bool is_vertical: true
    // The URL of a list of one: "Copy image" shows when its file reads as an image.
    property url single_url
    readonly property bool show_copy_image: imageInfo.isImage

    flow: root.is_vertical ? Flow.TopToBottom : Flow.LeftToRight

    function visibleButtons() { return [revealBtn, textBtn, imageBtn].filter(b => b.visible) }
    function __afterCopy() { if (root.model.isPin()) Utils.sigShowWndMain() }
    // Local files as paths, everything else as it stands; one a line.
    function urlsAsText() { return Utils.urlsAsText(root.__urls()) }
    // Read when a button needs them, from the item itself (rows move as copies come in).
    function __urls() { return root.value ? root.value : root.model.getVal(root.model.proxyIndexOfID(root.__mid)) }
    property int __mid: -1
    Component.onCompleted: root.__mid = root.model ? root.model.getID(root.index) : -1

    UrlFileInfo {
        id: imageInfo
        url: root.single_url
    }

    ListViewBtn {
        id: revealBtn
        length: root.btn_length
        text: FV.FolderOpen
        tooltip_str: qsTranslate("DetailsViewCtrls", "Show in file manager")
        // A failure is told by a toast once the files were looked up.
        onClicked: Utils.revealInExplorer(root.__urls())
    }
    ListViewBtn {
        id: textBtn
        length: root.btn_length
        text: FV.Type_text
        tooltip_str: qsTranslate("DetailsViewCtrls", "Copy URLs as text")
        onClicked: {
            CBMgr.copyPlainText(root.urlsAsText())
            root.__afterCopy()
        }
    }
    ListViewBtn {
        id: imageBtn
        visible: root.show_copy_image
        length: root.btn_length
        text: FV.Image
        tooltip_str: qsTranslate("DetailsViewCtrls", "Copy image")
        onClicked: {
            CBMgr.copyImageContent(root.__urls())
            root.__afterCopy()
        }
    }
}
