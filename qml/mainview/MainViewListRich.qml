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
    // Deferred so that a burst of role changes reloads once; the timer goes with the row.
    onMd5Changed: reloadTimer.restart()
    onTagsChanged: reloadTimer.restart()
    onIndexChanged: reloadTimer.restart()
    Component.onCompleted: root.reload()
    Timer {
        id: reloadTimer
        interval: 0
        onTriggered: root.reload()
    }

    DetailsView {
        id: view
        anchors.fill: parent
        wndListsWidth: root.lists_width
    }
}
