import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KX.API 1.0

// The search box: one field per list, filtering as the user types, with a shared history of
// searches (setting search_history, newest first) walked by Up and Down.
StackLayout {
    id: root

    signal sigTextChanged(bool is_main, string text)
    signal sigFilterFocusChanged(bool is_inputing)

    readonly property int max_history: 20
    property var history: []
    property int historyIndex: -1
    property bool browsingHistory: false
    property bool applyingHistory: false
    property int historyBoundaryDirection: 0
    property bool __lastIsMain: true

    readonly property alias field_main: fieldMain
    readonly property alias field_pin: fieldPin

    currentIndex: 0

    function curText() { return root.currentIndex === 0 ? fieldMain.text : fieldPin.text }
    function switchFilter(is2main) { root.currentIndex = is2main ? 0 : 1 }
    function clearTexts() {
        // Hiding the window clears the fields but takes no focus from them: the search in use is
        // kept as losing the focus would keep it.
        for (const field of [fieldMain, fieldPin]) {
            if (field.activeFocus && field.text.trim() !== "")
                root.saveHistory(field.text, field === fieldMain ? "clipboard" : "pin")
        }
        root.applyingHistory = true
        fieldMain.clear()
        fieldPin.clear()
        root.applyingHistory = false
        root.__resetNavigation()
    }
    // A change still waiting for its 250 ms reported now.
    function flush() {
        if (!debounce.running)
            return
        debounce.stop()
        debounce.triggered()
    }
    function getFocus() { (root.currentIndex === 0 ? fieldMain : fieldPin).forceActiveFocus() }

    function __resetNavigation() {
        root.browsingHistory = false
        root.historyIndex = -1
        root.historyBoundaryDirection = 0
    }

    // The stored history: an array of {text, source, ts}; anything unreadable counts as empty.
    function loadHistory() {
        let parsed = []
        try {
            parsed = JSON.parse(IniUtil.getSearchHistoryRaw())
        } catch (e) {
            parsed = []
        }
        if (!Array.isArray(parsed))
            parsed = []
        root.history = parsed.filter(e => e !== null && typeof e === "object" && !Array.isArray(e)
                                     && typeof e.text === "string")
    }
    function saveHistory(text, source) {
        const t = String(text).trim()
        if (t === "")
            return
        root.loadHistory()
        const list = root.history.slice()
        const low = t.toLowerCase()
        const at = list.findIndex(e => e.text.toLowerCase() === low)
        if (at >= 0)
            list.splice(at, 1)
        list.unshift({ text: t, source: source, ts: Math.floor(Date.now() / 1000) })
        root.history = list.slice(0, root.max_history)
        IniUtil.setSearchHistoryRaw(JSON.stringify(root.history))
        console.debug("search history", root.history.length, root.history.map(e => e.text).join(" | "))
    }

    // Up (-1) and Down (+1) through the history; false when there is none (key not consumed).
    function navigate(field, direction) {
        const n = root.history.length
        if (n === 0)
            return false
        const cur = field.text.trim().toLowerCase()
        let idx
        if (root.historyBoundaryDirection === direction && cur === "") {
            idx = direction < 0 ? n - 1 : 0
            root.historyBoundaryDirection = 0
            root.browsingHistory = true
        } else {
            root.historyBoundaryDirection = 0
            if (!root.browsingHistory) {
                const at = cur === "" ? -1 : root.history.findIndex(e => e.text.toLowerCase() === cur)
                if (at >= 0)
                    idx = at + direction
                else
                    idx = direction < 0 ? 0 : n - 1
            } else {
                idx = root.historyIndex + direction
            }
        }
        let text = ""
        if (idx < 0 || idx >= n) {
            root.browsingHistory = false
            root.historyIndex = -1
            root.historyBoundaryDirection = direction
        } else {
            root.browsingHistory = true
            root.historyIndex = idx
            text = root.history[idx].text
        }
        root.applyingHistory = true
        field.text = text
        root.applyingHistory = false
        debounce.stop()
        root.sigTextChanged(field === fieldMain, text)
        return true
    }

    function __onFieldText(field) {
        if (!root.applyingHistory)
            root.__resetNavigation()
        root.__lastIsMain = field === fieldMain
        debounce.restart()
    }
    function __onFieldFocus(field) {
        const focused = fieldMain.activeFocus || fieldPin.activeFocus
        if (!field.activeFocus) {
            if (field.text.trim() !== "")
                root.saveHistory(field.text, field === fieldMain ? "clipboard" : "pin")
            root.browsingHistory = false
            root.historyBoundaryDirection = 0
        }
        SharedRefs.searchFieldFocused = focused
        root.sigFilterFocusChanged(focused)
    }

    Timer {
        id: debounce
        interval: 250
        onTriggered: root.sigTextChanged(root.__lastIsMain,
                                         root.__lastIsMain ? fieldMain.text : fieldPin.text)
    }

    SearchInput {
        id: fieldMain
        is_main: true
        placeholderText: qsTranslate("MainView", "Search recent clipboard")
        onTextChanged: root.__onFieldText(fieldMain)
        onActiveFocusChanged: root.__onFieldFocus(fieldMain)
        onAccepted: {
            debounce.stop()
            root.sigTextChanged(true, fieldMain.text)
        }
        onSigNavigate: (direction, event) => event.accepted = root.navigate(fieldMain, direction)
    }
    SearchInput {
        id: fieldPin
        is_main: false
        placeholderText: qsTranslate("MainView", "Filter kept items")
        onTextChanged: root.__onFieldText(fieldPin)
        onActiveFocusChanged: root.__onFieldFocus(fieldPin)
        onAccepted: {
            debounce.stop()
            root.sigTextChanged(false, fieldPin.text)
        }
        onSigNavigate: (direction, event) => event.accepted = root.navigate(fieldPin, direction)
    }

    Component.onCompleted: root.loadHistory()
}
