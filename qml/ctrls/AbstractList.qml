import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// Base of the item lists: keyboard selection is driven by the window's shortcuts, so the built-in
// key navigation is off; Home/End style keys jump to the first or last row.
ListView {
    id: list

    property bool enable_row_change_ani: true

    focus: true
    cacheBuffer: 400
    currentIndex: -1
    highlightFollowsCurrentItem: true
    highlightMoveDuration: enable_row_change_ani ? 200 : 0
    highlightMoveVelocity: -1
    highlightResizeDuration: 200
    highlightResizeVelocity: -1
    keyNavigationEnabled: false
    keyNavigationWraps: false
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ScrollBar.vertical: VScrollBar {}

    onVisibleChanged: {
        if (visible)
            forceActiveFocus()
    }

    Keys.onPressed: function (event) {
        if (event.matches(StandardKey.MoveToEndOfLine)
                || event.matches(StandardKey.MoveToEndOfDocument)) {
            move2EndRow()
            event.accepted = true
        } else if (event.matches(StandardKey.MoveToStartOfLine)
                   || event.matches(StandardKey.MoveToStartOfDocument)) {
            move2StartRow()
            event.accepted = true
        }
    }

    function move2NextRow() {
        incrementCurrentIndex()
    }
    function move2PrevRow() {
        decrementCurrentIndex()
    }
    function move2StartRow() {
        if (count > 0)
            currentIndex = 0
    }
    function move2EndRow() {
        if (count > 0)
            currentIndex = count - 1
    }
}
