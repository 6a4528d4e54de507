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
    // Fields whose text changed since their last report: each reports its own change, so a
    // change of one field is never lost to a later change of the other.
    property bool __pendingMain: false
    property bool __pendingPin: false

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
        // The lists are unfiltered at once, not 250 ms later when the window may be back.
        root.flush()
    }
    // Changes still waiting for their 250 ms reported now.
    function flush() {
        debounce.stop()
        if (root.__pendingMain) {
            root.__pendingMain = false
            root.sigTextChanged(true, fieldMain.text)
        }
        if (root.__pendingPin) {
            root.__pendingPin = false
            root.sigTextChanged(false, fieldPin.text)
        }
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
        // Counts only: search texts never go to the log.
        console.debug("search history", root.history.length, "entries, newest", t.length, "characters")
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
        root.__markPending(field)
        root.flush()
        return true
    }

    function __onFieldText(field) {
        if (!root.applyingHistory)
            root.__resetNavigation()
        root.__markPending(field)
        debounce.restart()
    }
    function __markPending(field) {
        if (field === fieldMain)
            root.__pendingMain = true
        else
            root.__pendingPin = true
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
        onTriggered: root.flush()
    }

    SearchInput {
        id: fieldMain
        is_main: true
        placeholderText: qsTranslate("MainView", "Search recent clipboard")
        onTextChanged: root.__onFieldText(fieldMain)
        onActiveFocusChanged: root.__onFieldFocus(fieldMain)
        onAccepted: {
            root.__markPending(fieldMain)
            root.flush()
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
            root.__markPending(fieldPin)
            root.flush()
        }
        onSigNavigate: (direction, event) => event.accepted = root.navigate(fieldPin, direction)
    }

    Component.onCompleted: root.loadHistory()
}
