import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// One list (history or pins): rows, row buttons, marks, flash after a copy, the tag popup of
// pinned rows, the empty-list text, and in the pin list a drop target for text from elsewhere.
AbstractList {
    id: root

    property bool is_parent_busy: false
    readonly property bool is_pin_page: root.model ? root.model.isPin() : false
    property int pendingActivatedId: -1

    property string __curMd5: CBMgr.getCurItemMd5()
    property bool __pasteBusy: false
    readonly property bool __hoverAvailable: {
        try {
            return Hoverer !== undefined && Hoverer !== null
        } catch (e) {
            return false
        }
    }
    readonly property bool __showBar: root.activeFocus && !root.is_parent_busy
    readonly property var __proxy: root.is_pin_page ? ModelPin : ModelMain

    interactive: !root.is_parent_busy

    function handleItemClicked(index) {
        root.currentIndex = index
        root.forceActiveFocus()
    }
    function isUnknownPlaceholderAt(index) {
        return !root.is_pin_page && index >= 0 && root.model.getType(index) === Constants.dt_unknown
                && root.model.getID(index) === -1
    }
    function __proxyRowOf(index) {
        const id = root.model.getID(index)
        return id === -1 ? -1 : root.model.proxyIndexOfID(id)
    }
    function __topVisibleRow() {
        const row = root.indexAt(root.width / 2, root.contentY + 1)
        return row >= 0 ? row : root.currentIndex
    }
    function move2NextPage() {
        if (root.count === 0)
            return
        const bar = root.ScrollBar.vertical
        const step = root.height / root.contentHeight
        if (bar.position + bar.size + step >= 1) {
            root.positionViewAtEnd()
            root.currentIndex = root.count - 1
            return
        }
        bar.position = bar.position + step
        root.currentIndex = root.__topVisibleRow()
    }
    function move2PrevPage() {
        if (root.count === 0)
            return
        const bar = root.ScrollBar.vertical
        const step = root.height / root.contentHeight
        if (bar.position - step <= 0) {
            root.positionViewAtBeginning()
            root.currentIndex = root.model.getNextVisibleRow(-1)
            return
        }
        bar.position = bar.position - step
        root.currentIndex = root.__topVisibleRow()
    }

    onCurrentIndexChanged: {
        if (root.isUnknownPlaceholderAt(root.currentIndex))
            root.currentIndex = root.model.getNextVisibleRow(root.currentIndex)
        else
            Utils.sigUpdateDetails()
    }
    onActiveFocusChanged: {
        if (root.activeFocus && root.currentIndex < 0) {
            const next = root.model.getNextVisibleRow(-1)
            if (next !== -1)
                root.currentIndex = next
        }
    }
    onIs_parent_busyChanged: if (root.is_parent_busy) tagPopupLoader.active = false

    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.MoveToNextPage)) {
            root.move2NextPage()
            event.accepted = true
        } else if (event.matches(StandardKey.MoveToPreviousPage)) {
            root.move2PrevPage()
            event.accepted = true
        }
    }

    Connections {
        target: Utils
        function onSigCurItemMd5Changed(md5) { root.__curMd5 = md5 }
        function onSigDirectPasteStart() { root.__pasteBusy = true }
        function onSigDirectPasteEnd() { root.__pasteBusy = false }
    }
    Connections {
        target: SharedRefs
        enabled: !root.is_pin_page
        function onJustActivatedIdChanged() {
            if (SharedRefs.justActivatedId === -1)
                return
            root.pendingActivatedId = SharedRefs.justActivatedId
            flashTimer.restart()
        }
    }
    Timer {
        id: flashTimer
        interval: 1000
        onTriggered: {
            root.pendingActivatedId = -1
            SharedRefs.justActivatedId = -1
        }
    }

    delegate: Item {
        id: row

        required property int index
        required property string rn_plain
        required property string rn_md5
        required property int rn_id
        required property int rn_type
        required property int rn_pin_num
        required property string rn_tags

        readonly property bool is_placeholder: !root.is_pin_page && row.rn_type === Constants.dt_unknown
                                               && row.rn_id === -1
        readonly property bool is_current: ListView.isCurrentItem
        // A hover handler, unlike the mouse area, still counts the row as hovered while the
        // pointer is on one of its buttons, so the buttons stay for their own hover.
        readonly property bool is_hovered: rowHover.hovered && !root.is_parent_busy
        readonly property bool is_plain_mode: SharedRefs.item_height_type === IniUtil.liht_plain
        readonly property real btn_len: SharedRefs.list_btns_row_length
        readonly property real pad_r: root.is_pin_page ? 12 : 15
        readonly property int fx_slot: (SharedRefs.show_fx_key && !row.is_placeholder)
                                       ? root.model.getDirectPasteShortcutIndex(row.index) : -1

        width: ListView.view ? ListView.view.width : 0
        height: {
            if (row.is_placeholder)
                return SharedRefs.lihv_plain
            const mode = SharedRefs.item_height_type
            if (root.is_pin_page) {
                if (mode === IniUtil.liht_dynamic) return SharedRefs.lihv_small
                if (mode === IniUtil.liht_large) return SharedRefs.lihv_medium
                if (mode === IniUtil.liht_medium) return SharedRefs.lihv_default
            }
            if (mode !== IniUtil.liht_dynamic)
                return SharedRefs.item_height_val
            return root.model.getItemHeight(row.rn_type, row.rn_id, row.index)
        }
        Behavior on height { NumberAnimation { duration: 200 } }

        function checkFlash() {
            if (row.index === 0 && row.rn_id !== -1 && row.rn_id === root.pendingActivatedId) {
                root.pendingActivatedId = -1
                SharedRefs.justActivatedId = -1
                flashAni.restart()
            }
        }
        Component.onCompleted: row.checkFlash()
        Connections {
            target: root
            function onPendingActivatedIdChanged() { row.checkFlash() }
        }

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: !row.is_current || row.is_placeholder ? "transparent"
                 : root.is_pin_page ? (root.activeFocus ? SharedRefs.clr_selected_soft : SharedRefs.clr_selected_soft_idle)
                 : (root.activeFocus ? SharedRefs.clr_selected_strong : SharedRefs.clr_selected_strong_idle)
        }
        Rectangle {
            // current-row bar
            visible: row.is_current && root.__showBar && !row.is_placeholder
            x: 2
            y: 5
            width: 3
            height: parent.height - 10
            radius: 1.5
            color: SharedRefs.clr_accent
        }
        Rectangle {
            // the item now on the clipboard
            readonly property real d: 4.5 * 1.4
            visible: !row.is_placeholder && row.rn_md5 !== "" && row.rn_md5 === root.__curMd5
                     && (root.is_pin_page || row.index === 0)
            width: d
            height: d
            radius: d / 2
            x: -(d * 3 / 5 - 1) + ((row.is_current && root.__showBar) ? 5 : 0)
            anchors.verticalCenter: parent.verticalCenter
            color: SharedRefs.clr_accent
        }
        Rectangle {
            id: flash
            anchors.fill: parent
            radius: 6
            color: SharedRefs.clr_accent
            opacity: 0
            SequentialAnimation {
                id: flashAni
                NumberAnimation { target: flash; property: "opacity"; from: 0; to: 0.12; duration: 130; easing.type: Easing.OutQuad }
                NumberAnimation { target: flash; property: "opacity"; to: 0; duration: 280; easing.type: Easing.InOutQuad }
            }
        }
        Ripple {
            anchors.fill: parent
            clipRadius: 6
            pressed: mouse.pressed && !row.is_placeholder
            active: !row.is_placeholder && (mouse.pressed || row.is_hovered)
            color: Material.rippleColor
            visible: !row.is_placeholder
        }

        Loader {
            id: content
            x: 15
            width: parent.width - 15 - btns.width - (row.is_plain_mode || row.is_placeholder ? 0 : row.pad_r)
            height: parent.height
            asynchronous: true
            active: row.height > 0
            sourceComponent: (row.is_plain_mode || row.is_placeholder) ? plainComp : richComp
        }
        Component {
            id: plainComp
            MainViewListPlain {
                text: Utils.getTextHead(row.rn_plain, false)
                is_placeholder: row.is_placeholder
            }
        }
        Component {
            id: richComp
            MainViewListRich {
                model: root.model
                index: row.index
                md5: row.rn_md5
                tags: row.rn_tags
                lists_width: root.width
            }
        }

        MouseArea {
            id: mouse
            anchors.fill: parent
            enabled: !row.is_placeholder
            acceptedButtons: Qt.LeftButton
            preventStealing: true
            property point pressPos
            property bool dragging: false

            onPressed: (mouse_ev) => {
                pressPos = Qt.point(mouse_ev.x, mouse_ev.y)
                dragging = false
            }
            onClicked: root.handleItemClicked(row.index)
            onDoubleClicked: {
                const proxyRow = root.__proxyRowOf(row.index)
                if (proxyRow !== -1)
                    SharedRefs.sigDirectPaste(root.__proxy, proxyRow)
            }
            onPositionChanged: (mouse_ev) => {
                if (!pressed || dragging || root.__pasteBusy || row.is_placeholder)
                    return
                if (Math.abs(mouse_ev.x - pressPos.x) < Qt.styleHints.startDragDistance
                        && Math.abs(mouse_ev.y - pressPos.y) < Qt.styleHints.startDragDistance)
                    return
                dragging = true
                row.startDragOut()
            }
        }
        HoverHandler {
            id: rowHover
            enabled: !row.is_placeholder
            onHoveredChanged: row.onHover(hovered)
        }

        function startDragOut() {
            const glyph = row.rn_type === Constants.dt_img ? FV.Drag_img
                        : row.rn_type === Constants.dt_urls ? FV.Drag_url
                        : row.rn_type === Constants.dt_clr ? FV.Drag_clr : FV.Drag_text
            const proxy = root.__proxy
            const proxyRow = root.__proxyRowOf(row.index)
            if (proxyRow === -1)
                return
            const dpi = Utils.getDPI(row)
            const id = row.rn_id
            Qt.callLater(function() {
                if (root.model.proxyIndexOfID(id) === -1 || !root.visible || root.__pasteBusy)
                    return
                Dragger.startDrag(proxy, proxy.proxyIndexOfID(id), dpi, SharedRefs.clr_accent,
                                  SharedRefs.clr_bg, SharedRefs.clr_border, glyph)
            })
        }

        function onHover(hovered) {
            if (!root.__hoverAvailable || row.is_placeholder || root.is_parent_busy)
                return
            if (hovered) {
                if (row.index !== root.currentIndex)
                    SharedRefs.sigUpdateDetailsByIndex(row.index)
                else
                    Utils.sigUpdateDetails()
            }
            Hoverer.hover(hovered, row.index, root.currentIndex)
        }

        Row {
            id: btns
            anchors.right: parent.right
            anchors.rightMargin: row.pad_r
            anchors.verticalCenter: parent.verticalCenter
            height: row.btn_len
            visible: !row.is_placeholder && !root.is_parent_busy

            Text {
                // F-key badge
                visible: row.fx_slot >= 0 && row.fx_slot <= 8 && !pinBtn.visible
                width: visible ? row.btn_len : 0
                height: row.btn_len
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: FV.getDiectPasteCode(row.fx_slot)
                font.family: SharedRefs.ft_icon.family
                font.pointSize: SharedRefs.ft_icon.pointSize + 1
                opacity: 0.25
                color: (row.is_current && root.activeFocus) ? SharedRefs.clr_accent : SharedRefs.clr_text_muted
                Behavior on color { ColorAnimation { duration: 500 } }
            }
            ListViewBtn {
                visible: row.is_hovered && (root.is_pin_page || row.index !== 0)
                length: row.btn_len
                text: FV.Copy
                tooltip_str: qsTranslate("MainView", "Copy")
                onClicked: {
                    const proxyRow = root.__proxyRowOf(row.index)
                    if (proxyRow !== -1)
                        SharedRefs.sigActivateItem(root.__proxy, proxyRow)
                }
            }
            ListViewBtn {
                id: tagsBtn
                visible: root.is_pin_page && row.is_hovered
                length: row.btn_len
                text: FV.LabelsStack
                tooltip_str: tagPopupLoader.active ? "" : qsTranslate("MainView", "Tags")
                onClicked: root.__openTagPopup(tagsBtn, row.rn_id)
            }
            ListViewBtn {
                id: pinBtn
                readonly property bool pinned: row.rn_pin_num >= 0
                visible: root.is_pin_page ? (row.is_hovered || row.is_current) : (row.is_hovered || pinned)
                length: row.btn_len
                highlighted: pinned || hovered
                text: pinned ? FV.Pinned : FV.Unpin
                tooltip_str: pinned ? qsTranslate("MainView", "Unpin") : qsTranslate("MainView", "Pin")
                onClicked: SharedRefs.sigPinItem(root.model, row.index)
            }
        }
    }

    // Tag popup of a pinned row.
    readonly property var tag_popup: tagPopupLoader.item
    property Item __tagAnchor: null
    property int __tagItemId: -1
    function __openTagPopup(anchor, id) {
        root.__tagAnchor = anchor
        root.__tagItemId = id
        tagPopupLoader.active = true
    }
    Loader {
        id: tagPopupLoader
        active: false
        sourceComponent: tagPopupComp
        onLoaded: item.open()
    }
    Component {
        id: tagPopupComp
        Popup {
            id: tagPopup
            parent: root.__tagAnchor
            padding: 8
            // Takes the focus, so Esc reaches it.
            focus: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            x: root.__tagAnchor ? -width : 0
            y: root.__tagAnchor ? root.__tagAnchor.height / 2 : 0
            width: Math.max(tagCol.implicitWidth, 90) + leftPadding + rightPadding
            onClosed: tagPopupLoader.active = false

            property var own: []
            property var rest: []
            // After a tag pressed by keys (focus_pos >= 0) the focus stays at the same place in
            // the new list.
            function reread(focus_pos) {
                let defined = []
                try {
                    defined = JSON.parse(SharedRefs.tags_data)
                } catch (e) {
                    defined = []
                }
                let mine = []
                try {
                    mine = JSON.parse(root.model.getTagsById(root.__tagItemId) || "[]")
                } catch (e) {
                    mine = []
                }
                if (!Array.isArray(defined)) defined = []
                if (!Array.isArray(mine)) mine = []
                mine = mine.filter(t => t && typeof t.tag === "string")
                const same = (a, b) => a.tag === b.tag && String(a.clr).toLowerCase() === String(b.clr).toLowerCase()
                tagPopup.own = mine
                tagPopup.rest = defined.filter(d => d && d.alive && typeof d.tag === "string"
                                               && !mine.some(m => same(m, d)))
                if (focus_pos !== undefined && focus_pos >= 0)
                    Qt.callLater(() => keysScope.focusAt(focus_pos))
            }
            Component.onCompleted: reread()

            // Down or Tab and Up or Shift+Tab move from tag to tag; Space and Return press the
            // focused tag's button.
            FocusScope {
                id: keysScope
                focus: true
                implicitWidth: tagCol.implicitWidth
                implicitHeight: tagCol.implicitHeight

                function pills() {
                    const list = []
                    for (let i = 0; i < tagCol.children.length; ++i) {
                        const c = tagCol.children[i]
                        if (c instanceof TagItemOpt && c.visible)
                            list.push(c)
                    }
                    return list
                }
                function focusedPos() {
                    return pills().findIndex(p => p.activeFocus)
                }
                function focusAt(pos) {
                    const list = pills()
                    if (list.length > 0)
                        list[Math.max(0, Math.min(pos, list.length - 1))].forceActiveFocus(Qt.TabFocusReason)
                }
                function moveFocus(step) {
                    const n = pills().length
                    const at = focusedPos()
                    if (n > 0)
                        focusAt(at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n)
                }
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Down || event.key === Qt.Key_Tab) {
                        moveFocus(1)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Backtab) {
                        moveFocus(-1)
                        event.accepted = true
                    }
                }

                Column {
                    id: tagCol
                    spacing: 2
                    Label {
                        visible: tagPopup.own.length === 0
                        text: qsTranslate("TagBar", "No tags")
                        font.italic: true
                    }
                    Repeater {
                        model: tagPopup.own
                        TagItemOpt {
                            required property var modelData
                            required property int index
                            objectName: "tagRemove" + index
                            clr: modelData.clr
                            tag: modelData.tag
                            btn_text: FV.Close
                            tooltip_text: qsTranslate("TagBar", "Delete tag")
                            onSigBtnClicked: {
                                // Re-reading destroys this pill: nothing of it is used after.
                                const popup = tagPopup
                                const pos = activeFocus ? keysScope.focusedPos() : -1
                                if (root.model.removeTagById(root.__tagItemId, clr, tag)) {
                                    popup.reread(pos)
                                } else {
                                    Utils.sigShowToastText(root.Window.window, qsTranslate("TagBar", "Failed to remove tag"))
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 2 }
                    Rectangle { width: tagCol.width; height: 1; color: SharedRefs.clr_text_muted }
                    Item { width: 1; height: 2 }
                    Label {
                        visible: tagPopup.rest.length === 0
                        text: qsTranslate("TagBar", "No available tags to assign")
                        font.italic: true
                    }
                    Repeater {
                        model: tagPopup.rest
                        TagItemOpt {
                            required property var modelData
                            required property int index
                            objectName: "tagAdd" + index
                            clr: modelData.clr
                            tag: modelData.tag
                            btn_text: FV.Add
                            tooltip_text: qsTranslate("TagBar", "Add tag")
                            onSigBtnClicked: {
                                const popup = tagPopup
                                const pos = activeFocus ? keysScope.focusedPos() : -1
                                if (root.model.addTagById(root.__tagItemId, clr, tag)) {
                                    SharedRefs.sigTagAdded2Item()
                                    popup.reread(pos)
                                } else {
                                    Utils.sigShowToastText(root.Window.window, qsTranslate("TagBar", "Failed to add tag"))
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Empty list.
    Label {
        anchors.centerIn: parent
        width: root.width - 4 * SharedRefs.wnd_margin
        visible: root.count === 0 && !root.is_parent_busy
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.italic: true
        font.pointSize: SharedRefs.ft_sz + (root.is_pin_page ? 1 : 2)
        opacity: root.is_pin_page ? 0.84 : 1
        color: SharedRefs.clr_text_muted
        text: {
            // A filter that matches nothing is no empty list.
            if (root.model && root.model.filtered)
                return root.is_pin_page ? qsTranslate("MainView", "No pinned items match the search or tag.")
                                        : qsTranslate("MainView", "No items match your search.")
            return root.is_pin_page ? qsTranslate("MainView", "Pin a few items to keep them close.")
                                    : qsTranslate("MainView", "Clipboard history is empty. Copy something to add it here.")
        }
    }

    // Text dragged in from other programs becomes a new pin.
    DropArea {
        id: drop
        anchors.fill: parent
        enabled: root.is_pin_page
        property bool accepting: false
        onEntered: (drag) => {
            const own = drag.formats.indexOf("_internal_tag_drop_row_") >= 0
                      || drag.formats.indexOf("_internal_tag_drop_is_pin_") >= 0
            accepting = !own && drag.hasText
            if (accepting) {
                drag.accepted = true
                drag.action = Qt.CopyAction
            } else {
                drag.accepted = false
            }
        }
        onExited: accepting = false
        onDropped: (drop_ev) => {
            accepting = false
            const own = drop_ev.formats.indexOf("_internal_tag_drop_row_") >= 0
                      || drop_ev.formats.indexOf("_internal_tag_drop_is_pin_") >= 0
            const text = own ? "" : String(drop_ev.getDataAsString("text/plain") || drop_ev.text || "").trim()
            if (text !== "" && root.model.acceptExternalDrop(text)) {
                // The new pin takes the current row's place without a change of the current
                // index: the details pane is told to show it.
                Utils.sigUpdateDetails()
                drop_ev.acceptProposedAction()
                drop_ev.action = Qt.CopyAction
                drop_ev.accept(Qt.CopyAction)
            } else {
                drop_ev.accepted = false
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: drop.accepting && drop.containsDrag
        color: "transparent"
        border.width: 3
        border.color: SharedRefs.clr_accent
        radius: 8
        opacity: 0.15
    }
}
