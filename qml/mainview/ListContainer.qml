import QtQuick
import QtQuick.Controls
import KX.API 1.0

// The history and pin lists, stacked; switching slides between them.
StackView {
    id: root
    focusPolicy: Qt.NoFocus

    property int __aniDuration: 200
    readonly property MainViewList cb: cbList
    readonly property MainViewList pin: pinList

    function getCurList() { return root.currentItem }
    function getCurModel() { return root.currentItem ? root.currentItem.model : null }
    function switch2Pin() { if (root.currentItem === cbList) switchView(true) }
    function switch2Main() { if (root.currentItem === pinList) switchView(false) }
    function switchView(is_to_pin) {
        if (root.busy)
            return
        if (is_to_pin && root.currentItem !== pinList)
            root.push(pinList)
        else if (!is_to_pin && root.currentItem === pinList)
            root.pop()
    }
    function updateViewAnimation(enable) { root.__aniDuration = enable ? 200 : 0 }

    onCurrentItemChanged: Utils.sigUpdateDetails()

    initialItem: cbList

    MainViewList {
        id: cbList
        model: PagedModelMain
        is_parent_busy: root.busy
    }
    MainViewList {
        id: pinList
        visible: false
        model: PagedModelPin
        is_parent_busy: root.busy
    }

    pushEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "x"; from: root.width / 2; to: 0; duration: root.__aniDuration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: root.__aniDuration; easing.type: Easing.OutCubic }
        }
    }
    pushExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "x"; from: 0; to: -root.width / 2; duration: root.__aniDuration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: root.__aniDuration; easing.type: Easing.OutCubic }
        }
    }
    popEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "x"; from: -root.width / 2; to: 0; duration: root.__aniDuration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: root.__aniDuration; easing.type: Easing.OutCubic }
        }
    }
    popExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "x"; from: 0; to: root.width / 2; duration: root.__aniDuration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: root.__aniDuration; easing.type: Easing.OutCubic }
        }
    }
}
