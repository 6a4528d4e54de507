import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// The history list and the pin list, stacked; the pin list slides in over the history.
StackView {
    id: stack

    property alias cb: listMain
    property alias pin: listPin
    property int __duration: 200

    focusPolicy: Qt.NoFocus
    initialItem: listMain

    function getCurList() {
        return currentItem
    }
    function getCurModel() {
        return currentItem ? currentItem.model : null
    }
    function switchView(is_to_pin) {
        if (busy)
            return
        if (is_to_pin && currentItem !== listPin)
            push(listPin)
        else if (!is_to_pin && currentItem === listPin)
            pop()
    }
    function switch2Pin() {
        switchView(true)
    }
    function switch2Main() {
        switchView(false)
    }
    function updateViewAnimation(enable) {
        __duration = enable ? 200 : 0
    }

    onCurrentItemChanged: Utils.sigUpdateDetails()

    pushEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "x"; from: stack.width / 2; to: 0; duration: stack.__duration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.__duration; easing.type: Easing.OutCubic }
        }
    }
    pushExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "x"; from: 0; to: -stack.width / 2; duration: stack.__duration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.__duration; easing.type: Easing.OutCubic }
        }
    }
    popEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "x"; from: -stack.width / 2; to: 0; duration: stack.__duration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.__duration; easing.type: Easing.OutCubic }
        }
    }
    popExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "x"; from: 0; to: stack.width / 2; duration: stack.__duration; easing.type: Easing.OutCubic }
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.__duration; easing.type: Easing.OutCubic }
        }
    }

    MainViewList {
        id: listMain
        objectName: "listMain"
        model: PagedModelMain
        is_parent_busy: stack.busy
    }
    MainViewList {
        id: listPin
        objectName: "listPin"
        visible: false
        model: PagedModelPin
        is_parent_busy: stack.busy
    }
}
