import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KX.API 1.0
import "../ctrls"

// Clipboard tab: when the window hides, where the details pane sits, the row heights, and the
// backup of the whole history.
Item {
    id: tab

    required property var wnd

    // Live previews, put back by Cancel.
    property int remembered_dv_pos: IniUtil.dp_b
    property int remembered_height_type: IniUtil.liht_small
    // The radio buttons are set up; from now on every change previews at once.
    property bool is_ready: false

    readonly property var hide_texts: [qsTr("Item pasted"), qsTr("Focus lost"), qsTr("Manually close")]
    readonly property var dv_entries: [
        { text: qsTr("Left"), value: IniUtil.dp_l },
        { text: qsTr("Right"), value: IniUtil.dp_r },
        { text: qsTr("Bottom"), value: IniUtil.dp_b }
    ]
    readonly property bool is_custom_height: radioCustom.checked

    function chosenHeightType() {
        if (radioPlain.checked)
            return IniUtil.liht_plain
        if (radioVariant.checked)
            return IniUtil.liht_dynamic
        return heightCtrl.mode
    }

    function previewHeightType() {
        if (is_ready)
            SharedRefs.item_height_type = chosenHeightType()
    }

    function saveSettings() {
        IniUtil.setIni(IniUtil.hide_wnd_when(), cmbHide.currentIndex)
        SharedRefs.dv_pos = cmbDv.currentValue
        SharedRefs.item_height_type = chosenHeightType()
    }

    function cancelSettings() {
        SharedRefs.dv_pos = remembered_dv_pos
        SharedRefs.item_height_type = remembered_height_type
    }

    // The export or import this window started; its result is told here.
    property bool is_waiting: false
    readonly property bool is_busy: CBMgr.transfer !== ""
    readonly property bool is_importing: CBMgr.transfer === "import"

    function exportData() {
        const path = Utils.getExportPath(wnd, qsTr("Export"))
        if (path === "") {
            console.debug("[settings]", "export cancelled")
            return
        }
        exportTo(path)
    }

    // A refusal comes as a toast during the call; the work already waited for stays so.
    function exportTo(path) {
        const was = is_waiting
        is_waiting = true
        is_waiting = CBMgr.exportDB(path) || was
    }

    function importData() {
        const path = Utils.getImportPath(wnd, qsTr("Import"))
        if (path === "") {
            console.debug("[settings]", "import cancelled")
            return
        }
        importFrom(path)
    }

    function importFrom(path) {
        const was = is_waiting
        is_waiting = true
        is_waiting = CBMgr.importDB(path) || was
    }

    Connections {
        target: CBMgr
        function onTransferChanged() {
            console.debug("[settings]", "backup", CBMgr.transfer !== "" ? CBMgr.transfer + " under way" : "done")
        }
        function onSigTransferDone(isImport, path, error) {
            if (!tab.is_waiting)
                return
            tab.is_waiting = false
            if (isImport) {
                tab.wnd.toast(error !== "" ? error : qsTr("Data imported successfully."))
            } else if (error === "") {
                // A failure to show the file is told here, when the file manager has answered.
                Utils.revealInExplorer(path, tab.wnd)
            }
        }
    }

    Connections {
        target: Utils
        // The manager's refusals and export failures are sent for the main window; they are
        // shown here too while this window waits for them.
        function onSigShowToastText(obj, msg) {
            if (obj === null && tab.is_waiting)
                tab.wnd.toast(msg)
        }
    }

    // The work goes on when the window goes; its result comes through the tray then.
    Component.onDestruction: {
        if (is_waiting)
            CBMgr.reportTransferInTray()
    }

    Component.onCompleted: {
        remembered_dv_pos = SharedRefs.dv_pos
        remembered_height_type = SharedRefs.item_height_type
        const hide = IniUtil.getIniInt(IniUtil.hide_wnd_when())
        cmbHide.currentIndex = hide >= 0 && hide < hide_texts.length ? hide : 0
        const at = cmbDv.indexOfValue(SharedRefs.dv_pos)
        cmbDv.currentIndex = at >= 0 ? at : 2
        const mode = SharedRefs.item_height_type
        if (mode === IniUtil.liht_plain) {
            radioPlain.checked = true
        } else if (mode === IniUtil.liht_dynamic) {
            radioVariant.checked = true
        } else {
            radioCustom.checked = true
        }
        const custom = [IniUtil.liht_small, IniUtil.liht_default, IniUtil.liht_medium, IniUtil.liht_large]
        heightCtrl.mode = custom.indexOf(mode) >= 0 ? mode : IniUtil.liht_small
        is_ready = true
    }

    FontMetrics { id: fm; font: SharedRefs.ft }

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 2
        columnSpacing: 15
        rowSpacing: 4

        Label {
            Layout.preferredWidth: Math.max(50, fm.advanceWidth(qsTr("Hide window when")),
                                            fm.advanceWidth(qsTr("Detailed view")),
                                            fm.advanceWidth(qsTr("List item height")),
                                            fm.advanceWidth(qsTr("Backup")))
            text: qsTr("Hide window when")
            font: SharedRefs.ft
        }
        ComboBoxEx {
            id: cmbHide
            objectName: "cmbHide"
            font: SharedRefs.ft
            model: tab.hide_texts
            implicitWidth: {
                let widest = 0
                for (let i = 0; i < tab.hide_texts.length; ++i)
                    widest = Math.max(widest, fm.advanceWidth(tab.hide_texts[i]))
                return widest + (leftPadding + rightPadding) * 2 + fm.advanceWidth("   ")
            }
        }

        Label {
            text: qsTr("Detailed view")
            font: SharedRefs.ft
        }
        ComboBoxEx {
            id: cmbDv
            objectName: "cmbDv"
            font: SharedRefs.ft
            model: tab.dv_entries
            textRole: "text"
            valueRole: "value"
            onActivated: SharedRefs.dv_pos = currentValue
        }

        Label {
            text: qsTr("List item height")
            font: SharedRefs.ft
        }
        Row {
            ButtonGroup { id: heightGroup; exclusive: true }
            RadioButton {
                id: radioPlain
                objectName: "radioPlain"
                width: 100
                text: qsTr("Plain")
                font: SharedRefs.ft
                topPadding: wnd.ctrl_padding_v
                bottomPadding: wnd.ctrl_padding_v
                ButtonGroup.group: heightGroup
                onCheckedChanged: if (checked) tab.previewHeightType()
            }
            RadioButton {
                id: radioCustom
                objectName: "radioCustom"
                width: 100
                text: qsTr("Custom")
                font: SharedRefs.ft
                topPadding: wnd.ctrl_padding_v
                bottomPadding: wnd.ctrl_padding_v
                ButtonGroup.group: heightGroup
                onCheckedChanged: if (checked) tab.previewHeightType()
            }
            RadioButton {
                id: radioVariant
                objectName: "radioVariant"
                width: 100
                text: qsTr("Variant")
                font: SharedRefs.ft
                topPadding: wnd.ctrl_padding_v
                bottomPadding: wnd.ctrl_padding_v
                ButtonGroup.group: heightGroup
                onCheckedChanged: if (checked) tab.previewHeightType()
            }
        }

        Item { width: 1; height: 1; visible: tab.is_custom_height }
        ItemHeightCtrl {
            id: heightCtrl
            objectName: "heightCtrl"
            visible: tab.is_custom_height
            Layout.preferredWidth: 300
            Layout.bottomMargin: 8
            onSigModeChosen: tab.previewHeightType()
        }

        Label {
            text: qsTr("Backup")
            font: SharedRefs.ft
        }
        Row {
            Button {
                objectName: "btnExport"
                flat: true
                enabled: !tab.is_busy
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.ft_sz
                font.capitalization: Font.Capitalize
                text: qsTr("Export")
                onClicked: tab.exportData()
            }
            Button {
                objectName: "btnImport"
                flat: true
                enabled: !tab.is_busy
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.ft_sz
                font.capitalization: Font.Capitalize
                text: qsTr("Import")
                onClicked: tab.importData()
            }
            BusyIndicator {
                objectName: "transferBusy"
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                visible: tab.is_busy
                running: visible
            }
            Label {
                objectName: "transferState"
                anchors.verticalCenter: parent.verticalCenter
                visible: tab.is_busy
                font: SharedRefs.ft
                color: Material.hintTextColor
                text: tab.is_importing ? qsTr("Importing…") : qsTr("Exporting…")
            }
        }
    }
}
