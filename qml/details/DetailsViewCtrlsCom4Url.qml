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
    property bool show_copy_image: false

    flow: root.is_vertical ? Flow.TopToBottom : Flow.LeftToRight

    function visibleButtons() { return [revealBtn, textBtn, imageBtn].filter(b => b.visible) }
    function __afterCopy() { if (root.model.isPin()) Utils.sigShowWndMain() }
    // Local files as paths, everything else as it stands; one a line.
    function urlsAsText() { return Utils.urlsAsText(root.value) }

    ListViewBtn {
        id: revealBtn
        length: root.btn_length
        text: FV.FolderOpen
        tooltip_str: qsTranslate("DetailsViewCtrls", "Show in file manager")
        onClicked: {
            if (!Utils.revealInExplorer(root.value))
                Utils.sigShowToastText(root.Window.window, qsTranslate("DetailsViewCtrls", "Failed to reveal in file manager"))
        }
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
            CBMgr.copyImageContent(root.value)
            root.__afterCopy()
        }
    }
}
