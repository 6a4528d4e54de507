import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import KX.API 1.0

// A button that shows one glyph of the icon font.
ToolButton {
    id: control

    property string tooltip_str: ""
    property int tooltip_delay: Qt.styleHints.mousePressAndHoldInterval

    font: SharedRefs.ft_icon
    focusPolicy: Qt.StrongFocus

    contentItem: Text {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !control.enabled ? control.Material.hintTextColor
                                : control.checked || control.highlighted ? control.Material.accent
                                                                         : control.Material.foreground
        Behavior on color {
            ColorAnimation { duration: 200 }
        }
    }

    background: Ripple {
        implicitWidth: control.Material.touchTarget
        implicitHeight: control.Material.touchTarget
        readonly property bool square: control.contentItem.width <= control.contentItem.height
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        clip: !square
        width: square ? parent.height / 2 : parent.width
        height: square ? parent.height / 2 : parent.height
        pressed: control.pressed
        anchor: control
        active: control.down || control.visualFocus
        color: control.Material.rippleColor
    }

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    Accessible.name: tooltip_str
    Accessible.role: Accessible.Button

    ToolTipEx {
        visible: control.hovered && control.tooltip_str !== ""
        delay: control.tooltip_delay
        text: control.tooltip_str
    }
}
