import QtQuick
import Qt5Compat.GraphicalEffects
import KX.API 1.0

// The visible body of a sub-window, with the window's shadow around it when there is room.
Rectangle {
    id: container

    property int shadow_len: Window.window && Window.window.wd ? Window.window.wd.shadow_len : 0
    property int shadow_ele: Window.window && Window.window.wd ? Window.window.wd.shadow_ele : 0

    color: SharedRefs.clr_bg
    radius: Window.window && Window.window.wd ? Window.window.wd.wnd_radius : 0
    border.width: 0

    layer.enabled: shadow_len > 0
    layer.effect: DropShadow {
        transparentBorder: true
        horizontalOffset: 0
        verticalOffset: container.shadow_ele / 3
        radius: container.shadow_ele * 2
        samples: container.shadow_ele * 4 + 1
        color: SharedRefs.is_dark ? "#a0000000" : "#50000000"
    }
}
