import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KX.API 1.0
import "../ctrls"

// General tab: theme, language, automatic update, autostart, tray icon and reset.
Item {
    id: tab

    required property var wnd

    // Live previews, put back by Cancel.
    property bool remembered_dark: false
    property bool remembered_show_tray: true
    property bool is_resetting: false

    readonly property bool has_updater: typeof AppUpdater !== "undefined" && AppUpdater !== null
    // Each language in its own script; the stored value is the code.
    readonly property var languages: [
        { text: "English", value: IniUtil.i18n_en },
        { text: "简体中文", value: IniUtil.i18n_cn_zh },
        { text: "繁體中文", value: "zh_TW" },
        { text: "العربية", value: "ar" },
        { text: "Français", value: "fr" },
        { text: "Deutsch", value: "de" },
        { text: "Bahasa Indonesia", value: "id" },
        { text: "Italiano", value: "it" },
        { text: "日本語", value: "ja" },
        { text: "한국어", value: "ko" },
        { text: "Norsk", value: "no" },
        { text: "Polski", value: "pl" },
        { text: "Русский", value: "ru" },
        { text: "Español", value: "es" },
        { text: "Svenska", value: "sv" },
        { text: "Українська", value: "uk" },
        { text: "Tiếng Việt", value: "vi" },
        { text: "Português (Brasil)", value: "pt_BR" }
    ]

    function saveSettings() {
        SharedRefs.is_dark = !radioLight.checked
        IniUtil.startupSetup(chkStartup.checked)
        IniUtil.setIni(IniUtil.lang(), cmbLang.currentValue)
        IniUtil.setIni(IniUtil.show_tray(), chkTray.checked)
        if (has_updater)
            IniUtil.setIni(IniUtil.autoupdate(), chkUpdate.checked)
    }

    function cancelSettings() {
        SharedRefs.is_dark = remembered_dark
        Utils.sigUpdateTrayIcon(remembered_show_tray)
    }

    Component.onCompleted: {
        remembered_dark = SharedRefs.is_dark
        remembered_show_tray = IniUtil.getIniBl(IniUtil.show_tray()) !== 0
        chkTray.checked = remembered_show_tray
        chkStartup.checked = IniUtil.isAutoStartup()
        if (has_updater)
            chkUpdate.checked = IniUtil.getIniBl(IniUtil.autoupdate()) !== 0
        const stored = IniUtil.getIniStr(IniUtil.lang())
        const at = cmbLang.indexOfValue(stored)
        cmbLang.currentIndex = at >= 0 ? at : 0
    }

    FontMetrics { id: fm; font: SharedRefs.ft }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        GridLayout {
            columns: 2
            columnSpacing: 15
            rowSpacing: 4

            Label {
                Layout.preferredWidth: Math.max(50, fm.advanceWidth(qsTr("Theme")), fm.advanceWidth(qsTr("Language")))
                text: qsTr("Theme")
                font: SharedRefs.ft
            }
            Row {
                RadioButton {
                    id: radioLight
                    objectName: "radioLight"
                    width: 90
                    text: qsTr("Light")
                    font: SharedRefs.ft
                    topPadding: wnd.ctrl_padding_v
                    bottomPadding: wnd.ctrl_padding_v
                    checked: !SharedRefs.is_dark
                    onToggled: if (checked) SharedRefs.is_dark = false
                }
                RadioButton {
                    id: radioDark
                    objectName: "radioDark"
                    width: 90
                    text: qsTr("Dark")
                    font: SharedRefs.ft
                    topPadding: wnd.ctrl_padding_v
                    bottomPadding: wnd.ctrl_padding_v
                    checked: SharedRefs.is_dark
                    onToggled: if (checked) SharedRefs.is_dark = true
                }
            }

            Label {
                text: qsTr("Language")
                font: SharedRefs.ft
            }
            ComboBoxEx {
                id: cmbLang
                objectName: "cmbLang"
                implicitWidth: 150
                font: SharedRefs.ft
                model: tab.languages
                textRole: "text"
                valueRole: "value"
                onActivated: {
                    const stored = IniUtil.getIniStr(IniUtil.lang())
                    wnd.sigRestartNeeded(cmbLang, currentValue !== stored)
                }
            }
        }

        CheckBox {
            id: chkUpdate
            objectName: "chkUpdate"
            visible: tab.has_updater
            text: qsTr("Update automatically")
            font: SharedRefs.ft
            topPadding: wnd.ctrl_padding_v
            bottomPadding: wnd.ctrl_padding_v
        }
        CheckBox {
            id: chkStartup
            objectName: "chkStartup"
            text: qsTr("Run on system startup")
            font: SharedRefs.ft
            topPadding: wnd.ctrl_padding_v
            bottomPadding: wnd.ctrl_padding_v
        }
        CheckBox {
            id: chkTray
            objectName: "chkTray"
            text: qsTr("Show tray icon")
            font: SharedRefs.ft
            topPadding: wnd.ctrl_padding_v
            bottomPadding: wnd.ctrl_padding_v
            onToggled: Utils.sigUpdateTrayIcon(checked)
        }

        Item { Layout.fillHeight: true }

        Row {
            spacing: 4
            Button {
                objectName: "btnReset"
                visible: !tab.is_resetting
                flat: true
                font: SharedRefs.ft
                text: qsTr("Reset")
                onClicked: tab.is_resetting = true
            }
            Button {
                objectName: "btnResetCancel"
                visible: tab.is_resetting
                flat: true
                font: SharedRefs.ft
                text: qsTr("Cancel")
                onClicked: tab.is_resetting = false
            }
            Button {
                objectName: "btnResetRestart"
                visible: tab.is_resetting
                flat: true
                font: SharedRefs.ft
                text: qsTr("Reset && Restart")
                Material.foreground: Material.Red
                onClicked: {
                    wnd.is_restarting = true
                    IniUtil.reset()
                }
            }
        }
    }
}
