import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// A glyph button without background that takes no focus.
ToolButton {
    id: root
    property string tooltip_str: ""
    focusPolicy: Qt.NoFocus
    font.family: SharedRefs.ft_icon.family
    font.pointSize: SharedRefs.ft_icon.pointSize
    background: null
    contentItem: Text {
        text: root.text
        font: root.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: root.checked ? SharedRefs.clr_accent : root.hovered ? root.Material.foreground : root.Material.hintTextColor
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    ToolTip.visible: root.tooltip_str !== "" && root.hovered
    ToolTip.text: root.tooltip_str
    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
}
