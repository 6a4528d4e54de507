pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// A list of files and links: pills in list rows; in the pane one row per URL with its icon, its
// path (selectable, remembered per item) and a copy button.
DetailsViewAbstract {
    id: root
    readonly property alias url_model: urlModel
    property bool __restoring: false

    // Rows show the first entries that fit and a count; the pane scrolls through all of them.
    UrlListModel {
        id: urlModel
        limit: root.is_standalone ? -1 : flow.shown_count
    }

    function saveSelection() {
        if (!root.is_standalone || !root.model || root.mid === -1)
            return
        const row = urlModel.lastSelectedRow()
        const r = row >= 0 ? urlModel.get(row) : null
        root.model.updateSelection(root.mid, r ? [row, r.pos1, r.pos2, r.cur, r.posstart].join("_") : "")
    }
    function __markSelected(row, pos1, pos2, cur, posstart, has_selection) {
        urlModel.markSelected(row, pos1, pos2, cur, posstart, has_selection)
    }

    Component.onCompleted: {
        urlModel.load(root.model, root.index)
        if (!root.is_standalone || root.index < 0)
            return
        const parts = String(root.model.getSelection(root.index)).split("_")
        if (parts.length !== 5)
            return
        const n = parts.map(p => parseInt(p, 10))
        if (n.some(v => isNaN(v)) || n[0] < 0)
            return
        urlModel.fetchTo(n[0])
        if (n[0] >= urlModel.count)
            return
        root.__restoring = true
        urlModel.setField(n[0], "pos1", n[1])
        urlModel.setField(n[0], "pos2", n[2])
        urlModel.setField(n[0], "cur", n[3])
        urlModel.setField(n[0], "posstart", n[4])
        urlModel.setField(n[0], "selected", true)
        root.__restoring = false
    }
    Component.onDestruction: root.saveSelection()

    DetailsView4UrlsFlowList {
        id: flow
        visible: !root.is_standalone
        anchors.fill: parent
        anchors.topMargin: root.margin
        anchors.bottomMargin: root.margin
        model_data: root.is_standalone ? null : urlModel
        total: urlModel.total
    }

    ListView {
        id: list
        visible: root.is_standalone
        anchors.fill: parent
        anchors.topMargin: root.margin
        anchors.bottomMargin: root.margin
        clip: true
        model: root.is_standalone ? urlModel : null
        ScrollBar.vertical: VScrollBar {}
        reuseItems: false

        delegate: Item {
            id: entry
            required property int index
            required property string path
            required property bool exists
            required property string kind
            required property bool selected
            required property int pos1
            required property int pos2
            required property int cur
            required property int posstart

            width: list.width
            height: SharedRefs.list_ft_height + 15

            Item {
                id: icon
                width: entry.height
                height: entry.height
                // Decoded at the screen's pixel ratio, drawn at its cell's size.
                Image {
                    objectName: "urlIcon"
                    anchors.centerIn: parent
                    width: entry.height - 7.5
                    height: entry.height - 7.5
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: true
                    sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
                    // The kind comes from the file probe; nothing shows until it answered.
                    source: entry.kind === "" ? ""
                            : "image://ico/" + (entry.kind === "link" ? "" : entry.kind + "/") + entry.path
                    layer.enabled: !entry.exists
                    layer.effect: Desaturate { desaturation: 1 }
                }
                MouseArea {
                    id: iconMouse
                    anchors.fill: parent
                    enabled: entry.exists
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Utils.openUrlEntry(entry.path)
                }
                ToolTipEx {
                    visible: iconMouse.containsMouse
                    delay: Qt.styleHints.mousePressAndHoldInterval
                    text: qsTranslate("MainView", "Open")
                }
            }
            TextField {
                id: field
                x: icon.width + 3.75
                width: entry.width - x - (copyBtn.visible ? copyBtn.width : 0)
                height: entry.height
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                text: Utils.decodeLocalFileUrl(entry.path)
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.ft_sz
                // Not being read closely, a path too long for the field shows shortened with a
                // mark, its file name in view; the field itself shows it whole once focused.
                readonly property bool is_elided: !activeFocus && selectedText === ""
                                                  && contentWidth > width - leftPadding - rightPadding
                readonly property color text_color: entry.exists ? root.Material.foreground : SharedRefs.clr_text_muted
                color: is_elided ? "transparent" : text_color
                horizontalAlignment: TextInput.AlignLeft
                rightPadding: 7.5
                leftPadding: 0
                topPadding: 0
                bottomPadding: 0
                background: null
                selectionColor: Qt.rgba(SharedRefs.clr_accent.r, SharedRefs.clr_accent.g, SharedRefs.clr_accent.b, 0.3)

                property bool __applying: false
                onSelectedTextChanged: {
                    if (root.__restoring || __applying)
                        return
                    const has = selectedText !== ""
                    const p1 = has ? selectionStart : cursorPosition
                    const p2 = has ? selectionEnd : cursorPosition
                    root.__markSelected(entry.index, p1, p2, cursorPosition, positionAt(0, 0), has)
                }
                function applyStored() {
                    if (!entry.selected) {
                        if (selectedText !== "")
                            deselect()
                        return
                    }
                    if (entry.pos1 < 0 && entry.pos2 < 0 && entry.cur < 0)
                        return
                    __applying = true
                    const lo = Math.max(0, Math.min(entry.pos1, entry.pos2, entry.cur))
                    const hi = Math.min(length, Math.max(entry.pos1, entry.pos2, entry.cur))
                    cursorPosition = Math.max(0, Math.min(length, entry.posstart))
                    cursorPosition = lo
                    select(lo, hi)
                    __applying = false
                }
                Component.onCompleted: applyStored()
                Connections {
                    target: entry
                    function onSelectedChanged() { field.applyStored() }
                }
                Text {
                    objectName: "elidedPath"
                    visible: field.is_elided
                    x: field.leftPadding
                    width: field.width - field.leftPadding - field.rightPadding
                    anchors.verticalCenter: parent.verticalCenter
                    text: Utils.elidePath(field.text, field.font, width)
                    textFormat: Text.PlainText
                    font: field.font
                    color: field.text_color
                }
            }
            ListViewBtn {
                id: copyBtn
                anchors.right: parent.right
                length: entry.height
                visible: urlModel.count > 1 && entry.exists
                         && (field.activeFocus || field.hovered || copyBtn.hovered || copyBtn.activeFocus)
                text: FV.Copy
                tooltip_str: qsTranslate("DetailsViewCtrls", "Copy")
                onClicked: {
                    CBMgr.copyUrl(field.text)
                    SharedRefs.sigSwitchList(true)
                }
            }
        }
    }
}
