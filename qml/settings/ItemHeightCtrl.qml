import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0

// Segment selector of the custom row heights: each segment as wide as its row is high, relative
// to the others, with an accent bar under the chosen one.
Item {
    id: ctrl

    // One of the row-height modes small, default, medium and large.
    property int mode: IniUtil.liht_small
    signal sigModeChosen(int mode)

    readonly property int spacing: 2
    readonly property real sum_heights: SharedRefs.lihv_small + SharedRefs.lihv_default
                                        + SharedRefs.lihv_medium + SharedRefs.lihv_large
    readonly property var segments: [
        { mode: IniUtil.liht_small, height: SharedRefs.lihv_small,
          text: qsTranslate("SettingsWnd4Stack", "Small") },
        { mode: IniUtil.liht_default, height: SharedRefs.lihv_default,
          text: qsTranslate("SettingsWnd4Stack", "Default") },
        { mode: IniUtil.liht_medium, height: SharedRefs.lihv_medium,
          text: qsTranslate("SettingsWnd4Stack", "Medium") },
        { mode: IniUtil.liht_large, height: SharedRefs.lihv_large,
          text: qsTranslate("SettingsWnd4Stack", "Large") }
    ]

    implicitWidth: 360
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: ctrl.spacing
        Repeater {
            id: repeater
            model: ctrl.segments
            ItemHeightCtrlImp {
                required property var modelData
                objectName: "segment_" + modelData.mode
                width: (ctrl.width - ctrl.spacing * 3) * modelData.height / ctrl.sum_heights
                text: modelData.text
                checked: ctrl.mode === modelData.mode
                onClicked: {
                    ctrl.mode = modelData.mode
                    ctrl.sigModeChosen(modelData.mode)
                }
            }
        }
    }

    Rectangle {
        id: bar
        readonly property Item chosen: {
            for (let i = 0; i < repeater.count; ++i) {
                const item = repeater.itemAt(i)
                if (item && item.checked)
                    return item
            }
            return null
        }
        visible: chosen !== null
        x: chosen ? chosen.x : 0
        width: chosen ? chosen.width : 0
        y: ctrl.height - height
        height: 4
        color: Material.accent
        Behavior on x { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
        Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
    }
}
