import QtQuick
import QtQuick.Controls
import KX.API 1.0

// The history and pin lists, stacked; switching slides between them.
StackView {
    id: root
    focusPolicy: Qt.NoFocus

    property int __aniDuration: 200
    // A switch asked for while the lists slide: applied when the slide ends (the latest wins),
    // so the list switch and the list shown never disagree. null: none.
    property var __pendingToPin: null
    readonly property MainViewList cb: cbList
    readonly property MainViewList pin: pinList

    function getCurList() { return root.currentItem }
    function getCurModel() { return root.currentItem ? root.currentItem.model : null }
    function switch2Pin() { switchView(true) }
    function switch2Main() { switchView(false) }
    function switchView(is_to_pin) {
        // Without animation (the window is hidden or about to show) at once, ending a slide.
        const immediate = root.__aniDuration === 0
        if (root.busy && !immediate) {
            root.__pendingToPin = is_to_pin
            return
        }
        root.__pendingToPin = null
        if (is_to_pin && root.currentItem !== pinList)
            root.push(pinList, immediate ? StackView.Immediate : StackView.PushTransition)
        else if (!is_to_pin && root.currentItem === pinList)
            root.pop(null, immediate ? StackView.Immediate : StackView.PopTransition)
    }
    function updateViewAnimation(enable) { root.__aniDuration = enable ? 200 : 0 }
    function __applyPending() {
        if (!root.busy && root.__pendingToPin !== null)
            root.switchView(root.__pendingToPin)
    }

    // Which list shows, once it has settled: a press during a slide does not reach the lists.
    function __logShown() {
        console.debug("[list]", root.currentItem === pinList ? "pins shown" : "history shown")
    }

    onCurrentItemChanged: {
        Utils.sigUpdateDetails()
        if (!root.busy)
            root.__logShown()
    }
    onBusyChanged: {
        if (root.busy)
            return
        root.__logShown()
        if (root.__pendingToPin !== null)
            Qt.callLater(root.__applyPending)
    }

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
