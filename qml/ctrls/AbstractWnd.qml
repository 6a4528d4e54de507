import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0
import "../FontVars.js" as FV

// Base of the sub-windows (About, settings, update): frameless, fading in and out, movable from
// any free area, closed by its round button or Esc. The shadow margin needs a compositor; without
// one, or when the screen's free area has no room for it beside the content, the window is drawn
// edge to edge with a thin border.
Window {
    id: wnd

    property alias main_box: container
    property alias btn_close: closeBtn
    property WndData wd: WndData {
        readonly property bool compositing: Utils.isCompositing()
        readonly property int shadow_max: 36
        property int shadow_len: compositing && wnd.shadow_fits ? shadow_max : 0
        property int shadow_ele: 9
        property int wnd_radius: shadow_len > 0 ? 6 : 0
    }

    // Opened at the user's request, the window takes the keyboard focus; opened by a background
    // event (an update found by a silent check), it leaves the focus where the user has it until
    // clicked.
    property bool activate_on_open: true

    function closeWithAni() {
        opacity = 0
    }
    // What Esc and the round button do; a window with unsaved previews puts them back first.
    function dismiss() {
        closeWithAni()
    }

    // The size the content asks for, and with the shadow margin the size the window asks for. It
    // is centred on the free area of the screen it opens on, at most as large as that area, and
    // centred again whenever the wanted size changes, so a growing window never runs off its
    // screen. On a screen too small for both, the content keeps the room and the margin goes.
    property int content_wanted_width: 0
    property int content_wanted_height: 0
    readonly property bool shadow_fits: {
        const full = Qt.size(wnd.content_wanted_width + wnd.wd.shadow_max * 2,
                             wnd.content_wanted_height + wnd.wd.shadow_max * 2)
        const r = Utils.getCentredWndRect(wnd, full)
        return r.width >= full.width && r.height >= full.height
    }
    readonly property int wanted_width: wnd.content_wanted_width + wnd.wd.shadow_len * 2
    readonly property int wanted_height: wnd.content_wanted_height + wnd.wd.shadow_len * 2
    // How long a change of the wanted size takes on screen.
    property int resize_duration: 0
    readonly property rect placement: Utils.getCentredWndRect(wnd, Qt.size(wanted_width, wanted_height))
    // Position and size change in one request: set one by one, each would start from where the
    // window manager last reported the window, and a moving, growing window would lose its move.
    property rect shown_rect: placement
    Behavior on shown_rect {
        enabled: wnd.resize_duration > 0
        PropertyAnimation { duration: wnd.resize_duration }
    }
    onShown_rectChanged: setGeometry(shown_rect.x, shown_rect.y, shown_rect.width,
                                       shown_rect.height)

    flags: Qt.FramelessWindowHint | Qt.Window
    color: wd.shadow_len > 0 ? "transparent" : SharedRefs.clr_bg
    Material.theme: SharedRefs.theme
    Material.accent: SharedRefs.clr_accent
    Material.background: SharedRefs.clr_bg

    opacity: 0.1
    visible: opacity !== 0
    Behavior on opacity {
        NumberAnimation { duration: 180 }
    }
    Component.onCompleted: {
        // Placed by us: left to itself, the window manager may put it in a corner.
        setGeometry(shown_rect.x, shown_rect.y, shown_rect.width, shown_rect.height)
        opacity = 1
        raise()
        if (activate_on_open)
            requestActivate()
    }
    onVisibleChanged: {
        if (!visible)
            close()
    }
    // Keys reach the window from "focus in" on; the window manager's activation may come later
    // than the window shows.
    onActiveChanged: console.debug("[subwnd]", active ? "focus in" : "focus out", title)

    WndContainer {
        id: container
        anchors.fill: parent
        anchors.margins: wnd.wd.shadow_len

        MouseWndMover {
            wnd_move_target: wnd
            wnd_anchor: container
        }
    }

    // Without the shadow nothing shows where the window ends.
    Rectangle {
        objectName: "wndEdge"
        anchors.fill: parent
        z: 99
        visible: wnd.wd.shadow_len === 0
        color: "transparent"
        border.width: 1
        border.color: SharedRefs.clr_border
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
