import QtQuick
import QtQuick.Window
import KX.API 1.0
import QuickAppWindow 1.0

// The main window as far as the core needs it: shown and hidden on request, closed only when
// the program quits, and reporting its visibility.
QuickAppWindow {
    id: mainWnd
    title: "Nestrel"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 860
    height: 560
    visible: false
    color: SharedRefs.clr_bg

    function bringUp() {
        mainWnd.show()
        mainWnd.raise()
        mainWnd.requestActivate()
    }

    function toggle(hideWhenMatch) {
        if (hideWhenMatch && mainWnd.visible && mainWnd.active)
            mainWnd.hide()
        else
            bringUp()
    }

    onVisibleChanged: Utils.sigWndVisibleChanged(visible, mainWnd)

    Connections {
        target: Utils
        function onSigShowWnd(hide_when_match) { mainWnd.toggle(hide_when_match) }
        function onSigShowWndMain(hide_when_match) { mainWnd.toggle(hide_when_match) }
        function onSigShowWndPin(hide_when_match) { mainWnd.toggle(hide_when_match) }
        function onSigHideWnd() { mainWnd.hide() }
        function onSigCloseWnd() { mainWnd.close() }
    }

    Text {
        anchors.centerIn: parent
        text: "Nestrel"
        color: "#607d8b"
        font.pixelSize: 28
    }
}
