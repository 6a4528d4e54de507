import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// Head of the main window (stand-in): list name, stay-on-top and close buttons, and the search
// box of the shown list.
TitlebarBg {
    id: bar

    property bool is_active: false
    property bool is_paused: false
    property alias text_filter: filterBox
    readonly property bool is_pin_mode: filterBox.currentItem === filterBox.fieldPin

    signal sigFilterTextChanged(bool is_main, string text, string tag, string clr)

    function clearFilter() {
        filterBox.clearTexts()
        bar.sigFilterTextChanged(true, "", "", "")
        bar.sigFilterTextChanged(false, "", "", "")
    }

    height: 65
    color: Window.window && Window.window.wd ? Window.window.wd.clr_titlebar : SharedRefs.clr_titlebar
    shadow_radius: is_active ? 6 : (is_pin_mode ? 1 : 2)

    Row {
        id: row1
        x: 6
        y: 4
        width: parent.width - 12
        height: 28
        spacing: 4

        Label {
            id: pausedLabel
            visible: bar.is_paused
            anchors.verticalCenter: parent.verticalCenter
            text: qsTranslate("MainView", "Paused")
            color: SharedRefs.clr_accent
            font.family: SharedRefs.ft_name
            font.pointSize: SharedRefs.ft_sz
        }
        Label {
            id: listName
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 6
            text: bar.is_pin_mode ? qsTranslate("MainView", "Pin") : qsTranslate("MainView", "Clipboard")
            font.family: SharedRefs.ft_name
            font.pointSize: SharedRefs.ft_sz
            font.weight: Font.DemiBold
        }
        Item {
            width: row1.width - listName.width - (pausedLabel.visible ? pausedLabel.width + 4 : 0) - btnTop.width - btnClose.width - 3 * row1.spacing
            height: 1
        }
        ListViewBtn {
            id: btnTop
            length: 28
            checkable: true
            checked: IniUtil.getIniBl(IniUtil.stay_on_top()) !== 0
            text: checked ? FV.Pin_top_on : FV.Pin_top_off
            tooltip_str: qsTranslate("MainView", "Stay on top")
            onClicked: Utils.sigMenuStayOnTop(checked)
            Connections {
                target: Utils
                function onSigMenuStayOnTop(c) {
                    btnTop.checked = c
                }
            }
        }
        ListViewBtn {
            id: btnClose
            length: 28
            text: FV.Close
            tooltip_str: qsTranslate("MainView", "Close")
            onClicked: Utils.sigHideWnd()
        }
    }

    Row {
        x: 6
        y: 4 + 28 + 1
        width: parent.width - 12
        height: 28
        ListViewBtn {
            id: btnSearch
            length: 28
            text: FV.Search
            highlighted: false
            onClicked: filterBox.getFocus()
        }
        TextFilterBox {
            id: filterBox
            width: parent.width - btnSearch.width
            height: 28
            onSigTextChanged: function (is_main, text) {
                bar.sigFilterTextChanged(is_main, text, "", "")
            }
            onSigFilterFocusChanged: function (is_inputing) {
                bar.is_active = is_inputing
            }
        }
    }
}
