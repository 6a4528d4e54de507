import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// Head of the main window: paused button, list switch, list name and hint, window buttons;
// search; and for the pins the tag bar.
TitlebarBg {
    id: root

    property bool is_active: false
    property alias is_paused: pausedBtn.visible
    readonly property alias text_filter: filterBox
    readonly property bool is_pin_mode: filterBox.currentIndex === 1
    readonly property bool __showTags: root.is_pin_mode && tagBar.count > 0

    signal sigFilterTextChanged(bool is_main, string text, string tag, string clr)

    // Follows the list shown; a click switches the list, which then confirms the state here.
    onIs_pin_modeChanged: switcher.checked = root.is_pin_mode

    function clearFilter() {
        filterBox.clearTexts()
        tagBar.clearTags()
    }

    height: __showTags ? 92 : 65
    Behavior on height { NumberAnimation { duration: 200 } }
    shadow_radius: root.is_active ? 6 : (root.is_pin_mode ? 1 : 2)

    Item {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        anchors.topMargin: 4

        Item {
            id: row1
            width: parent.width
            height: 28
            Row {
                id: leftPart
                height: parent.height
                Button {
                    id: pausedBtn
                    visible: CBMgr.isPaused()
                    highlighted: true
                    focusPolicy: Qt.NoFocus
                    height: parent.height
                    width: visible ? Math.min(implicitWidth, 120) : 0
                    topInset: 0
                    bottomInset: 0
                    text: qsTranslate("MainView", "Paused")
                    onClicked: CBMgr.setPaused(false)
                    ToolTip.visible: hovered
                    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                    ToolTip.text: qsTranslate("MainView", "Nestrel has paused monitoring the clipboard")
                }
                PinSwitcher {
                    id: switcher
                    length: 28
                }
                Label {
                    id: listName
                    leftPadding: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.is_pin_mode ? qsTranslate("MainView", "Pin") : qsTranslate("MainView", "Clipboard")
                    color: root.is_pin_mode ? SharedRefs.clr_text_muted : root.Material.foreground
                    font.pointSize: SharedRefs.ft_sz - (root.is_pin_mode ? 0.6 : 0.1)
                    font.weight: root.is_pin_mode ? Font.Medium : Font.DemiBold
                    opacity: root.is_pin_mode ? 0.88 : 1
                }
            }
            Label {
                anchors.left: leftPart.right
                anchors.leftMargin: 6
                anchors.right: btns.left
                anchors.verticalCenter: parent.verticalCenter
                text: root.is_pin_mode ? qsTranslate("MainView", "Kept nearby") : qsTranslate("MainView", "Recent copies")
                color: SharedRefs.clr_text_muted
                font.pointSize: SharedRefs.ft_sz - 2.1
                opacity: root.is_pin_mode ? 0.74 : 0.8
                elide: Text.ElideRight
            }
            TitleBarBtns {
                id: btns
                anchors.right: parent.right
                height: parent.height
                opacity: root.is_pin_mode ? 0.62 : 0.92
                Behavior on opacity { NumberAnimation { duration: 160 } }
            }
        }

        Item {
            id: row2
            y: row1.height + 1
            width: parent.width
            height: 28
            TypeFilterBtn {
                id: searchBtn
                width: 28
                height: 28
                padding: 5
                text: FV.Search
                opacity: root.is_pin_mode ? 0.78 : 1
                onClicked: filterBox.getFocus()
            }
            TextFilterBox {
                id: filterBox
                anchors.left: searchBtn.right
                anchors.right: parent.right
                height: parent.height
                onSigTextChanged: (is_main, text) => {
                    if (is_main) {
                        root.sigFilterTextChanged(true, text, "", "")
                    } else {
                        const tc = tagBar.getCurTagClr()
                        root.sigFilterTextChanged(false, text, tc[0], tc[1])
                    }
                }
                onSigFilterFocusChanged: (is_inputing) => root.is_active = is_inputing
            }
        }

        TagBar {
            id: tagBar
            y: row2.y + row2.height + 1
            width: parent.width
            height: 26
            model: PagedModelPin
            opacity: root.__showTags ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
            onSigTagChecked: (tag, clr) => root.sigFilterTextChanged(false, filterBox.field_pin.text, tag, String(clr).toLowerCase())
        }
    }
}
