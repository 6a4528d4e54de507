import QtQuick
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// Switches between the history and the pin list; checked while the pins are shown.
ListViewBtn {
    id: root
    checkable: true
    highlighted: false
    background: null
    text: FV.View_2_pin
    tooltip_str: root.checked ? qsTranslate("MainView", "Back to clipboard stream")
                              : qsTranslate("MainView", "Open pinned shelf")
    onCheckedChanged: SharedRefs.sigSwitchList(!root.checked)
}
