import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// A row's text in plain mode: one line, elided.
Text {
    property bool is_placeholder: false
    anchors.fill: parent
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    verticalAlignment: Text.AlignVCenter
    font.family: SharedRefs.ft_name
    font.pointSize: SharedRefs.list_ft_sz
    font.weight: Font.Normal
    color: is_placeholder ? SharedRefs.clr_text_muted : Material.foreground
}
