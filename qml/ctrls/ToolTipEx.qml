import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// Tooltip in the UI font, on one line.
ToolTip {
    id: tip

    contentItem: Text {
        text: tip.text
        font.family: SharedRefs.ft_name
        font.pointSize: SharedRefs.ft_sz
        font.weight: Font.Normal
        color: tip.Material.foreground
        wrapMode: Text.NoWrap
    }
}
