import QtQuick
import Qt5Compat.GraphicalEffects
import KX.API 1.0

// Title-bar background that casts a shadow below itself.
Rectangle {
    id: bg

    property real shadow_radius: 4

    layer.enabled: true
    layer.effect: DropShadow {
        transparentBorder: true
        horizontalOffset: 0
        verticalOffset: bg.shadow_radius
        radius: 8
        samples: 17
        color: SharedRefs.is_dark ? "#1a1a1a" : "lightgray"
        Behavior on verticalOffset {
            NumberAnimation { duration: SharedRefs.animation_duration }
        }
    }
}
