import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// The search fields of both lists (stand-in: no search history).
StackView {
    id: box

    signal sigTextChanged(bool is_main, string text)
    signal sigFilterFocusChanged(bool is_inputing)

    property alias fieldMain: inputMain
    property alias fieldPin: inputPin

    focusPolicy: Qt.NoFocus
    initialItem: inputMain
    pushEnter: null
    pushExit: null
    popEnter: null
    popExit: null

    function curText() {
        return currentItem ? currentItem.text : ""
    }
    function switchFilter(is2main) {
        if (is2main && currentItem !== inputMain)
            pop(null)
        else if (!is2main && currentItem !== inputPin)
            push(inputPin)
    }
    function clearTexts() {
        inputMain.clear()
        inputPin.clear()
    }
    function getFocus() {
        if (currentItem)
            currentItem.forceActiveFocus()
    }

    Timer {
        id: debounce
        property bool is_main: true
        interval: 250
        onTriggered: box.sigTextChanged(is_main, is_main ? inputMain.text : inputPin.text)
    }

    SearchInput {
        id: inputMain
        placeholderText: qsTranslate("MainView", "Search recent clipboard")
        onTextChanged: {
            debounce.is_main = true
            debounce.restart()
        }
        onAccepted: {
            debounce.stop()
            box.sigTextChanged(true, text)
        }
        onActiveFocusChanged: {
            SharedRefs.searchFieldFocused = inputMain.activeFocus || inputPin.activeFocus
            box.sigFilterFocusChanged(SharedRefs.searchFieldFocused)
        }
    }
    SearchInput {
        id: inputPin
        visible: false
        placeholderText: qsTranslate("MainView", "Filter kept items")
        onTextChanged: {
            debounce.is_main = false
            debounce.restart()
        }
        onAccepted: {
            debounce.stop()
            box.sigTextChanged(false, text)
        }
        onActiveFocusChanged: {
            SharedRefs.searchFieldFocused = inputMain.activeFocus || inputPin.activeFocus
            box.sigFilterFocusChanged(SharedRefs.searchFieldFocused)
        }
    }
}
