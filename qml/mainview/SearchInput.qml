import QtQuick
import QtQuick.Controls
import KX.API 1.0

// One search field (history or pins), without background.
TextField {
    id: root
    property bool is_main: true
    signal sigNavigate(int direction, var event)

    font.family: SharedRefs.ft_name
    font.pointSize: SharedRefs.list_ft_sz
    leftPadding: 4
    rightPadding: 4
    topPadding: 0
    bottomPadding: 0
    persistentSelection: true
    selectByMouse: true
    background: null
    Accessible.name: root.placeholderText
    Accessible.role: Accessible.EditableText
    Accessible.description: qsTranslate("MainView", "Search clipboard history")

    Keys.onUpPressed: (event) => root.sigNavigate(-1, event)
    Keys.onDownPressed: (event) => root.sigNavigate(1, event)
}
