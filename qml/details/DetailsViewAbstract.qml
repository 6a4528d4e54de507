import QtQuick

// Base of the per-type item views: in the pane (standalone) or in a list row.
Item {
    property bool is_standalone: true
    property var model: null
    property int mid: -1
    readonly property int index: model ? model.proxyIndexOfID(mid) : -1
    property int margin: 10
    property real wndDetailWidth: 0
    property real wndDetailHeight: 0
    property bool wndDetailVisible: true
    property real wndListsWidth: 0

    clip: true
}
