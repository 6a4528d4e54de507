import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0
import "../ctrls"

// One item list (history or pins) over a paged model. Stand-in rows: the row text on one line,
// the current row marked; the full rows come with the list views.
AbstractList {
    id: list

    property bool is_parent_busy: false
    readonly property bool is_pin_page: model ? model.isPin() : false
    property int pendingActivatedId: -1

    function isUnknownPlaceholderAt(index) {
        return !is_pin_page && model && index >= 0 && model.getID(index) === -1
                && model.getType(index) === Constants.dt_unknown
    }

    function handleItemClicked(index) {
        currentIndex = index
        forceActiveFocus()
    }

    function move2NextPage() {
        currentIndex = Math.min(count - 1, currentIndex + Math.max(1, Math.floor(height / SharedRefs.item_height_val)))
    }
    function move2PrevPage() {
        currentIndex = Math.max(0, currentIndex - Math.max(1, Math.floor(height / SharedRefs.item_height_val)))
    }

    onCurrentIndexChanged: {
        if (isUnknownPlaceholderAt(currentIndex)) {
            currentIndex = model.getNextVisibleRow(currentIndex)
            return
        }
        Utils.sigUpdateDetails()
    }
    onActiveFocusChanged: {
        if (activeFocus && currentIndex < 0 && model) {
            const row = model.getNextVisibleRow(-1)
            if (row !== -1)
                currentIndex = row
        }
    }

    highlight: Rectangle {
        radius: 6
        color: list.is_pin_page ? (list.activeFocus ? SharedRefs.clr_selected_soft : SharedRefs.clr_selected_soft_idle)
                                : (list.activeFocus ? SharedRefs.clr_selected_strong : SharedRefs.clr_selected_strong_idle)
        Rectangle {
            visible: list.activeFocus
            x: 2
            y: 5
            width: 3
            height: parent.height - 10
            radius: 1.5
            color: SharedRefs.clr_accent
        }
    }

    delegate: Item {
        id: row

        required property int index
        required property string rn_plain

        readonly property bool placeholder: list.isUnknownPlaceholderAt(index)

        width: ListView.view.width
        height: placeholder ? SharedRefs.lihv_plain : SharedRefs.item_height_val

        Text {
            anchors.fill: parent
            anchors.leftMargin: SharedRefs.list_item_margin_h
            anchors.rightMargin: SharedRefs.list_item_margin_h
            text: row.rn_plain
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            font.family: SharedRefs.ft_name
            font.pointSize: SharedRefs.list_ft_sz
            color: row.placeholder ? list.Material.secondaryTextColor : list.Material.foreground
        }

        MouseArea {
            anchors.fill: parent
            enabled: !row.placeholder
            onClicked: list.handleItemClicked(row.index)
            onDoubleClicked: {
                const proxy = list.is_pin_page ? ModelPin : ModelMain
                const prow = proxy.proxyIndexOfID(list.model.getID(row.index))
                if (prow >= 0)
                    SharedRefs.sigDirectPaste(proxy, prow)
            }
        }
    }
}
