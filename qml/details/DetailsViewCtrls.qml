import QtQuick
import KX.API 1.0

// The action buttons of the item shown: the set for its type, with the buttons that apply.
Item {
    id: root
    property var model: null
    property int index: -1
    property real btn_length: 30
    property bool is_vertical: true
    readonly property Item set: loader.item

    function load(m, idx, is_standalone_dv_visible) {
        root.visible = true
        root.model = m
        root.index = idx
        loader.active = false
        if (!SharedRefs.wnd_app_visible || !m || idx < 0)
            return
        const type = m.getType(idx)
        // A URL list may be long: its set reads it when a button needs it.
        const value = type === Constants.dt_urls ? null : m.getVal(idx)
        const common = { model: m, index: idx, btn_length: Qt.binding(() => root.btn_length),
                         is_vertical: Qt.binding(() => root.is_vertical), value: value }
        if (type === Constants.dt_urls) {
            // The one file is looked at on a worker: the button shows once it reads as an image.
            if (m.getUrlCount(idx) === 1)
                common.single_url = m.getVal(idx)[0]
            loader.setSource("DetailsViewCtrlsCom4Url.qml", common)
        } else if (type === Constants.dt_img) {
            common.show_rotate = is_standalone_dv_visible
            common.show_extract = m.isTypeExist(idx, Constants.dt_txt)
            loader.setSource("DetailsViewCtrlsCom4Pic.qml", common)
        } else if (type === Constants.dt_html || type === Constants.dt_txt) {
            const is_html = type === Constants.dt_html
            const plain = is_html ? Utils.convertHtml2Plain(value) : String(value)
            common.is_html = is_html
            if (!is_html) {
                common.show_format = Utils.isRichText(value)
                common.show_color = !common.show_format && Utils.isColor(plain)
                // Looked up off the GUI thread: the button shows once the path is found there.
                if (!common.show_format && !common.show_color)
                    common.path_url = Utils.filePathUrl(plain)
            }
            common.email = Utils.isEmailUrl(plain) ? plain.trim() : ""
            common.web = Utils.isWebUrl(plain) ? plain.trim() : ""
            common.summary = m.getPlain(idx)
            loader.setSource("DetailsViewCtrlsCom4Text.qml", common)
        } else {
            root.clear()
            return
        }
        loader.active = true
    }
    function clear() {
        loader.active = false
        loader.source = ""
        root.visible = false
    }
    function triggerAction(n) {
        if (!loader.item || !root.visible)
            return
        const btns = loader.item.visibleButtons()
        if (n >= 1 && n <= btns.length)
            btns[n - 1].clicked()
    }

    Connections {
        target: Utils
        function onSigSaveImage2FolderDone(path) {
            if (path !== "")
                Utils.revealInExplorer(path)
            else
                Utils.sigShowToastText(root.Window.window, qsTranslate("DetailsViewCtrls", "Failed to save file"))
        }
    }

    Loader {
        id: loader
        anchors.fill: parent
        active: false
        onLoaded: console.debug("[details]", "actions loaded,", item.visibleButtons().length, "shown")
    }
}
