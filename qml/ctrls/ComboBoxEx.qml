import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import KX.API 1.0

// The combo box of the settings window: entries in the combo's font, the current one in the
// accent colour, and a flat elevated box.
ComboBox {
    id: control

    implicitWidth: 120
    implicitHeight: 38
    topInset: 3
    bottomInset: 3

    function entryText(entry) {
        if (entry === null || entry === undefined)
            return ""
        if (typeof entry === "object")
            return entry[control.textRole !== "" ? control.textRole : "text"]
        return String(entry)
    }

    delegate: MenuItem {
        required property var modelData
        required property int index

        width: ListView.view ? ListView.view.width : control.width
        text: control.entryText(modelData)
        font: control.font
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        Material.foreground: control.currentIndex === index ? control.Material.accent
                                                            : control.Material.foreground
    }

    // Keys choose an entry only while the list is open.
    Connections {
        target: control.popup
        function onOpened() { console.debug("[combo]", "open", control.objectName) }
        function onClosed() { console.debug("[combo]", "closed", control.objectName) }
    }

    background: Rectangle {
        implicitWidth: control.implicitWidth
        implicitHeight: control.implicitHeight - 6
        color: SharedRefs.clr_bg
        radius: 2
        // Reached by Tab: the box says so.
        border.width: control.visualFocus ? 2 : 0
        border.color: control.Material.accent
        layer.enabled: control.enabled
        layer.effect: ElevationEffect {
            elevation: SharedRefs.is_dark ? 3 : 1
        }
    }
}
