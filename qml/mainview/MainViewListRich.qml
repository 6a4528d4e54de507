import QtQuick
import "../details"

// A row's content in every mode but plain: the item's view in list mode.
Item {
    id: root
    property var model: null
    property int index: -1
    property string md5: ""
    property string tags: ""
    property real lists_width: 0

    anchors.fill: parent

    function reload() {
        if (root.model && root.index >= 0)
            view.load(root.model, root.index, true)
    }
    onMd5Changed: Qt.callLater(root.reload)
    onTagsChanged: Qt.callLater(root.reload)
    onIndexChanged: Qt.callLater(root.reload)
    Component.onCompleted: root.reload()

    DetailsView {
        id: view
        anchors.fill: parent
        wndListsWidth: root.lists_width
    }
}
