import QtQuick
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// Actions of text and HTML: other forms of it, and its address opened.
Flow {
    id: root
    property var model: null
    property int index: -1
    property var value
    property real btn_length: 30
    property bool is_vertical: true
    property bool is_html: false
    property bool show_format: false
    property bool show_color: false
    // The file a plain text may name: "Convert to file path" shows once it is found there.
    property url path_url
    readonly property bool show_path: pathInfo.exists
    property string email: ""
    property string web: ""
    property string summary: ""

    flow: root.is_vertical ? Flow.TopToBottom : Flow.LeftToRight

    function visibleButtons() {
        return [plainBtn, emailBtn, formatBtn, browserBtn, pathBtn, colorBtn].filter(b => b.visible)
    }
    function __afterCopy() { if (root.model.isPin()) Utils.sigShowWndMain() }

    UrlFileInfo {
        id: pathInfo
        url: root.path_url
    }

    ListViewBtn {
        id: plainBtn
        visible: root.is_html
        length: root.btn_length
        text: FV.Fmt2PlainText
        tooltip_str: qsTranslate("DetailsViewCtrls", "Remove formatting")
        onClicked: {
            CBMgr.copyPlainText(Utils.convertHtml2Plain(root.value))
            root.__afterCopy()
        }
    }
    ListViewBtn {
        id: emailBtn
        visible: root.email !== ""
        length: root.btn_length
        text: FV.EmailOpen
        tooltip_str: qsTranslate("DetailsViewCtrls", "Send email to ") + root.email
        onClicked: Qt.openUrlExternally("mailto:" + root.email)
    }
    ListViewBtn {
        id: formatBtn
        visible: root.show_format
        length: root.btn_length
        text: FV.Fmt2RichText
        tooltip_str: qsTranslate("DetailsViewCtrls", "Format text")
        onClicked: {
            CBMgr.copyHtml(Utils.convertPlain2Html(root.value))
            root.__afterCopy()
        }
    }
    ListViewBtn {
        id: browserBtn
        visible: root.web !== "" && Utils.isBrowserUrl(root.web)
        length: root.btn_length
        text: FV.BrowserOpen
        tooltip_str: qsTranslate("DetailsViewCtrls", "Open in browser")
        onClicked: Utils.openInBrowser(root.web)
    }
    ListViewBtn {
        id: pathBtn
        visible: root.show_path
        length: root.btn_length
        text: FV.Fmt2Url
        tooltip_str: qsTranslate("DetailsViewCtrls", "Convert to file path")
        onClicked: {
            CBMgr.copyUrl(root.summary)
            root.__afterCopy()
        }
    }
    ListViewBtn {
        id: colorBtn
        visible: root.show_color
        length: root.btn_length
        text: FV.Fmt2Color
        tooltip_str: qsTranslate("DetailsViewCtrls", "Convert to color")
        onClicked: {
            CBMgr.copyColor(root.summary)
            root.__afterCopy()
        }
    }
}
