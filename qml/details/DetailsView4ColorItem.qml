import QtQuick
import QtQuick.Controls
import KX.API 1.0
import "../ctrls"

// One colour text; clickable ones copy themselves.
Text {
    id: root
    property bool clickable: true
    font.family: SharedRefs.ft_name
    font.pointSize: SharedRefs.ft_sz + 2
    font.weight: Font.Thin
    textFormat: Text.PlainText
    color: SharedRefs.is_dark ? "white" : "black"
    // A colour offered with a text of its own shows that text, which may hold emoji. Qt 6.4 draws
    // the glyphs of a styled text through its grey path, which writes a colour emoji bitmap past
    // the end of its buffer: such text goes without the shadow.
    style: Utils.drawsColorBitmapGlyphs(root.text, root.font) ? Text.Normal : Text.Raised
    styleColor: SharedRefs.is_dark ? "black" : "white"
    horizontalAlignment: root.clickable ? Text.AlignHCenter : Text.AlignLeft
    verticalAlignment: Text.AlignVCenter
    Behavior on color { ColorAnimation { duration: 200 } }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: root.clickable
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            Utils.sigShowWndMain(false)
            CBMgr.copyPlainText(root.text)
        }
    }
    ToolTipEx {
        visible: root.clickable && mouse.containsMouse
        delay: 0
        text: qsTranslate("MainView", "Copy text")
    }
}
