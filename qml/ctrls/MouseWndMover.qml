import QtQuick

// Dragging anywhere on the covered free area moves the window through the window manager.
MouseArea {
    id: mover

    property var wnd_move_target: null
    property Item wnd_anchor: null

    property bool __moving: false

    anchors.fill: wnd_anchor
    cursorShape: Qt.ArrowCursor
    acceptedButtons: Qt.LeftButton

    onPressed: __moving = false
    onReleased: __moving = false
    onPositionChanged: {
        if (!pressed || __moving || !wnd_move_target)
            return
        __moving = true
        wnd_move_target.startSystemMove()
    }
}
