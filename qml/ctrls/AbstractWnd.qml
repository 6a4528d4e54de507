import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0
import "../FontVars.js" as FV

// Base of the sub-windows (About, settings, update): frameless, fading in and out, movable from
// any free area, closed by its round button or Esc. The shadow margin needs a compositor; without
// one the window is drawn edge to edge.
Window {
    id: wnd

    property alias main_box: container
    property alias btn_close: closeBtn
    property WndData wd: WndData {
        readonly property bool compositing: Utils.isCompositing()
        property int shadow_len: compositing ? 36 : 0
        property int shadow_ele: 9
        property int wnd_radius: compositing ? 6 : 0
    }

    function closeWithAni() {
        opacity = 0
    }
    // What Esc and the round button do; a window with unsaved previews puts them back first.
    function dismiss() {
        closeWithAni()
    }

    flags: Qt.FramelessWindowHint | Qt.Window
    color: wd.compositing ? "transparent" : SharedRefs.clr_bg
    Material.theme: SharedRefs.theme
    Material.accent: SharedRefs.clr_accent
    Material.background: SharedRefs.clr_bg

    opacity: 0.1
    visible: opacity !== 0
    Behavior on opacity {
        NumberAnimation { duration: 180 }
    }
    Component.onCompleted: {
        // Centred on its screen: left to itself, the window manager may put it in a corner.
        x = Screen.virtualX + Math.max(0, (Screen.width - width) / 2)
        y = Screen.virtualY + Math.max(0, (Screen.height - height) / 2)
        opacity = 1
    }
    onVisibleChanged: {
        if (!visible)
            close()
    }

    WndContainer {
        id: container
        anchors.fill: parent
        anchors.margins: wnd.wd.shadow_len

        MouseWndMover {
            wnd_move_target: wnd
            wnd_anchor: container
        }
    }

    ListViewBtn {
        id: closeBtn
        length: 30
        z: 100
        x: wnd.width - 30 - SharedRefs.wnd_margin - wnd.wd.shadow_len
        y: SharedRefs.wnd_margin + wnd.wd.shadow_len
        text: FV.Close
        tooltip_str: qsTranslate("MainView", "Close")
        onClicked: wnd.dismiss()
    }

    Shortcut {
        sequence: "Esc"
        onActivated: wnd.dismiss()
    }
}
