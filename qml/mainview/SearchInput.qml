import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// A search field without background in the list font.
TextField {
    font.family: SharedRefs.ft_name
    font.pointSize: SharedRefs.list_ft_sz
    leftPadding: 4
    rightPadding: 4
    topPadding: 0
    bottomPadding: 0
    persistentSelection: true
    selectByMouse: true
    background: null
    Accessible.name: placeholderText
    Accessible.role: Accessible.EditableText
}
