import QtQuick
import KX.API 1.0

// Picks and loads the view for an item, in the pane or in a list row.
Item {
    id: root

    property real wndDetailWidth: 0
    property real wndDetailHeight: 0
    property bool wndDetailVisible: true
    property real wndListsWidth: 0
    property url blank_img: ""

    readonly property Item view: loader.item

    function clear() {
        loader.setSource("DetailsView4Blank.qml", { img_src: root.blank_img })
    }

    function load(m, index, is_in_list) {
        if (!m || index < 0)
            return
        const id = m.getID(index)
        const cur = loader.item
        if (cur && loader.status === Loader.Ready && !loader.__blank && cur.mid === id)
            return
        const type = m.getType(index)
        // A URL list's view reads the list itself.
        const value = type === Constants.dt_urls ? null : m.getVal(index)
        const props = {
            model: m,
            mid: id,
            is_standalone: !is_in_list,
            wndDetailWidth: Qt.binding(() => root.wndDetailWidth),
            wndDetailHeight: Qt.binding(() => root.wndDetailHeight),
            wndDetailVisible: Qt.binding(() => root.wndDetailVisible),
            wndListsWidth: Qt.binding(() => root.wndListsWidth)
        }
        let file = ""
        if (type === Constants.dt_img) {
            file = "DetailsView4Img.qml"
            props.source = "image://img/" + id
        } else if (type === Constants.dt_urls) {
            file = "DetailsView4Urls.qml"
        } else if (type === Constants.dt_clr) {
            file = "DetailsView4Color.qml"
            props.clr = value
            if (!is_in_list && cur && loader.status === Loader.Ready && loader.__file === file) {
                cur.model = m
                cur.mid = id
                cur.clr = value
                return
            }
        } else if (type === Constants.dt_html || type === Constants.dt_txt) {
            file = "DetailsView4Text.qml"
            const rich = type === Constants.dt_html
            if (is_in_list && rich) {
                props.is_rich_text = false
                props.text = m.getPlain(index)
            } else {
                props.is_rich_text = rich
                props.text = value
            }
        } else {
            return
        }
        // The view being replaced writes its selection memory when it goes.
        if (!is_in_list && cur && loader.__file === file && cur.saveSelection)
            cur.saveSelection()
        loader.__file = file
        loader.__blank = false
        loader.setSource(file, props)
    }

    Loader {
        id: loader
        property string __file: ""
        property bool __blank: true
        anchors.fill: parent
        asynchronous: true
        onSourceChanged: if (String(source).endsWith("DetailsView4Blank.qml")) { __blank = true; __file = "" }
    }
}
