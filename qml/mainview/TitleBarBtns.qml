import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// Window buttons: the menu (while the tray icon is hidden), stay on top, close.
Row {
    id: root
    property real btn_length: 28
    property bool show_menu: IniUtil.getIniBl(IniUtil.show_tray()) === 0
    readonly property bool __hasUpdater: {
        try {
            return AppUpdater !== undefined && AppUpdater !== null
        } catch (e) {
            return false
        }
    }

    Connections {
        target: Utils
        function onSigUpdateTrayIcon(is_visible) { root.show_menu = !is_visible }
        function onSigMenuStayOnTop(c) { topBtn.checked = c }
    }

    ListViewBtn {
        id: menuBtn
        visible: root.show_menu
        length: root.btn_length
        text: FV.Menu
        tooltip_str: qsTranslate("MainView", "Menu")
        onClicked: menuLoader.active = true
    }
    ListViewBtn {
        id: topBtn
        length: root.btn_length
        checkable: true
        checked: IniUtil.getIniBl(IniUtil.stay_on_top()) !== 0
        highlighted: false
        text: checked ? FV.Pin_top_on : FV.Pin_top_off
        tooltip_str: qsTranslate("MainView", "Stay on top")
        contentItem: Text {
            text: topBtn.text
            font: topBtn.font
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: !topBtn.enabled ? topBtn.Material.hintTextColor
                 : topBtn.hovered ? SharedRefs.clr_accent : topBtn.Material.foreground
            Behavior on color { ColorAnimation { duration: 200 } }
        }
        onClicked: Utils.sigMenuStayOnTop(checked)
    }
    ListViewBtn {
        length: root.btn_length
        text: FV.Close
        tooltip_str: qsTranslate("MainView", "Close")
        onClicked: Utils.sigHideWnd()
    }

    Loader {
        id: menuLoader
        active: false
        sourceComponent: Menu {
            id: menu
            parent: menuBtn
            y: menuBtn.height
            width: 150
            font.family: SharedRefs.ft_name
            onClosed: menuLoader.active = false
            Component.onCompleted: open()
            MenuItem {
                text: qsTranslate("MainView", "Settings")
                onTriggered: Utils.sigMenuSettings()
            }
            Menu {
                title: qsTranslate("MainView", "About")
                font.family: SharedRefs.ft_name
                MenuItem { text: qsTranslate("MainView", "About Nestrel"); onTriggered: Utils.sigMenuAbout() }
                MenuItem { text: qsTranslate("MainView", "Found a bug?"); onTriggered: Utils.sigMenuReport() }
                MenuItem {
                    text: qsTranslate("MainView", "Check for update")
                    visible: root.__hasUpdater
                    height: visible ? implicitHeight : 0
                    onTriggered: Utils.sigMenuCheckUpdate()
                }
                MenuItem { text: qsTranslate("MainView", "Get Ocellus"); onTriggered: Utils.sigMenuOcellus() }
            }
            MenuItem {
                text: qsTranslate("Global", "Quit")
                onTriggered: {
                    Utils.sigHideWnd()
                    Utils.sigQuitApp()
                }
            }
        }
    }
}
