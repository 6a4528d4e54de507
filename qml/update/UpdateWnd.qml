import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// Software update window: stand-in until the update view is built; it shows the running
// version and closes on Esc.
Window {
    id: wnd
    width: 420
    height: 220
    visible: true
    color: SharedRefs.clr_bg
    Material.theme: SharedRefs.theme
    Material.accent: SharedRefs.clr_accent

    Label {
        anchors.centerIn: parent
        text: Constants.app_name + " " + Constants.app_ver
        font.family: SharedRefs.ft_name
        font.pointSize: SharedRefs.ft_sz + 2
    }
    Shortcut {
        sequence: "Esc"
        onActivated: wnd.close()
    }
}
