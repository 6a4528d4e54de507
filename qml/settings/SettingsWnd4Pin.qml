import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KX.API 1.0
import "../ctrls"

// Pin tab: the defined tags (add, colour, switch off, reorder by drag, remove) and whether tag
// names show on pinned items.
Item {
    id: tab

    required property var wnd

    // Put back by Cancel.
    property bool remembered_show_names: false
    property string remembered_tags_data: ""
    property string error_text: ""
    // Tags removed in this session: stripped from the items only on OK, so Cancel changes nothing.
    property var removed_tags: []

    readonly property int row_height: 48
    readonly property int max_name_length: 64
    readonly property string drag_format: "ini_pin_drag"

    // Control characters become blanks; the name is trimmed and kept short enough to show.
    function cleanName(name) {
        const blanked = String(name).replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, " ").trim()
        return Utils.leftChars(blanked, max_name_length).trim()
    }

    function isColor(clr) {
        return typeof clr === "string" && /^#[0-9A-Fa-f]{6}$/.test(clr)
    }

    // Name and colour together are unique.
    function hasTag(tag, clr) {
        for (let i = 0; i < tagModel.count; ++i) {
            const e = tagModel.get(i)
            if (e.tag + e.clr === tag + clr)
                return true
        }
        return false
    }

    function addTag(tag, clr, alive) {
        if (hasTag(tag, clr))
            return false
        tagModel.append({ tag: tag, clr: clr, alive: alive })
        return true
    }

    // Entries that are not tag objects are left out, and so are exact duplicates.
    function loadTags(json) {
        tagModel.clear()
        let list = []
        try {
            list = JSON.parse(json)
        } catch (e) {
            console.warn("[settings]", "tags_data is not JSON")
        }
        if (!Array.isArray(list))
            return
        for (let i = 0; i < list.length; ++i) {
            const e = list[i]
            if (e === null || typeof e !== "object" || Array.isArray(e))
                continue
            if ((typeof e.tag !== "string" && e.tag !== undefined) || !isColor(e.clr))
                continue
            addTag(cleanName(e.tag === undefined ? "" : e.tag), e.clr, e.alive !== false)
        }
    }

    function tagsJson() {
        const list = []
        for (let i = 0; i < tagModel.count; ++i) {
            const e = tagModel.get(i)
            list.push({ tag: e.tag, clr: e.clr, alive: e.alive })
        }
        return JSON.stringify(list)
    }

    function addFromInput() {
        const tag = cleanName(nameInput.text)
        if (!addTag(tag, colorBtn.clr, true)) {
            error_text = qsTr("Tag & Color already exists")
            return
        }
        nameInput.text = ""
        error_text = ""
        tagList.positionViewAtEnd()
    }

    // The dragged tag lands just below the row it was dropped on.
    function moveTag(s, t) {
        if (s === t || s < 0 || t < 0 || s >= tagModel.count || t >= tagModel.count)
            return
        console.debug("[settings]", "tag moved", s, t)
        tagModel.move(s, s < t ? t : t + 1, 1)
    }

    function removeTag(index) {
        const e = tagModel.get(index)
        removed_tags = removed_tags.concat([{ tag: e.tag, clr: e.clr }])
        tagModel.remove(index)
    }

    function saveSettings() {
        SharedRefs.pin_show_names = chkShowNames.checked
        SharedRefs.tags_data = tagsJson()
        // A tag added again before OK stays on its items.
        for (const e of removed_tags) {
            if (!hasTag(e.tag, e.clr))
                ModelPin.rmTagFromAll(e.clr, e.tag)
        }
        removed_tags = []
    }

    function cancelSettings() {
        SharedRefs.pin_show_names = remembered_show_names
        SharedRefs.tags_data = remembered_tags_data
        removed_tags = []
    }

    Component.onCompleted: {
        remembered_show_names = SharedRefs.pin_show_names
        remembered_tags_data = SharedRefs.tags_data
        chkShowNames.checked = remembered_show_names
        loadTags(remembered_tags_data)
    }

    ListModel { id: tagModel }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CheckBox {
            id: chkShowNames
            objectName: "chkShowNames"
            text: qsTr("Show tag names")
            font: SharedRefs.ft
            topPadding: wnd.ctrl_padding_v
            bottomPadding: wnd.ctrl_padding_v
            onToggled: SharedRefs.pin_show_names = checked
        }

        RowLayout {
            id: addRow
            Layout.fillWidth: true
            Layout.preferredHeight: tab.row_height
            spacing: 8

            ColorDialogButton {
                id: colorBtn
                objectName: "colorBtn"
                Layout.preferredHeight: addRow.height * 0.65
                Layout.preferredWidth: addRow.height
                onActivated: tab.error_text = ""
            }
            TextField {
                id: nameInput
                objectName: "nameInput"
                Layout.fillWidth: true
                placeholderText: qsTr("Tag name")
                font: SharedRefs.ft
                maximumLength: tab.max_name_length
                background: null
                onTextChanged: tab.error_text = ""
                // Add names a tag; Return with nothing typed is no request for a nameless one.
                onAccepted: if (tab.cleanName(text) !== "") tab.addFromInput()
            }
            Label {
                objectName: "errorLabel"
                visible: tab.error_text !== ""
                text: tab.error_text
                font: SharedRefs.ft
                color: Material.color(Material.Red)
            }
            Button {
                objectName: "btnAdd"
                flat: true
                font: SharedRefs.ft
                text: qsTr("Add")
                onClicked: tab.addFromInput()
            }
        }

        ListView {
            id: tagList
            objectName: "tagList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: tagModel
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: row
                required property int index
                required property string tag
                required property string clr
                required property bool alive

                width: ListView.view.width
                height: tab.row_height

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 3
                    color: dropArea.containsDrag ? row.Material.listHighlightColor : "transparent"
                    border.width: dragArea.drag.active ? 1 : 0
                    border.color: Qt.darker(row.clr, 1.2)
                }

                HoverHandler { id: hover }

                Item {
                    id: dragProxy
                    objectName: "dragProxy"
                    width: row.width
                    height: row.height
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.MoveAction
                    Drag.proposedAction: Qt.MoveAction
                    Drag.mimeData: ({ [tab.drag_format]: String(row.index) })
                }

                MouseArea {
                    id: dragArea
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton
                    drag.target: dragProxy
                    drag.threshold: Qt.styleHints.startDragDistance
                    // A vertical drag is a reorder, not a flick of the list.
                    preventStealing: true
                    // Started by hand: a binding to the drag state loops when the drag ends.
                    drag.onActiveChanged: {
                        if (drag.active)
                            dragProxy.Drag.active = true
                    }
                    onPressed: chipRow.grabToImage(result => { dragProxy.Drag.imageSource = result.url })
                    onReleased: { dragProxy.x = 0; dragProxy.y = 0 }
                }

                DropArea {
                    id: dropArea
                    anchors.fill: parent
                    keys: [tab.drag_format]
                    onDropped: drop => {
                        const s = parseInt(drop.getDataAsString(tab.drag_format))
                        if (!isNaN(s))
                            tab.moveTag(s, row.index)
                        drop.acceptProposedAction()
                    }
                }

                Row {
                    id: chipRow
                    anchors.left: parent.left
                    anchors.leftMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    Rectangle {
                        id: chip
                        objectName: "chip"
                        anchors.verticalCenter: parent.verticalCenter
                        width: chkShowNames.checked ? Math.max(40, chipText.implicitWidth + 24) : 40
                        height: 24
                        radius: height / 2
                        color: row.clr
                        border.width: row.alive ? 1 : 0
                        border.color: Qt.darker(row.clr, 1.2)
                        clip: true

                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, tagList.width * 0.5)
                            visible: chkShowNames.checked
                            text: row.tag
                            elide: Text.ElideRight
                            color: "white"
                            font.family: SharedRefs.ft_name
                            font.pointSize: 10.5
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            visible: !row.alive
                            color: "#888"
                            opacity: 0.5
                        }
                        NumberAnimation on height {
                            from: 0
                            to: 24
                            duration: 300
                            easing.type: Easing.OutBack
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, tagList.width * 0.5)
                        visible: !chkShowNames.checked
                        text: row.tag
                        elide: Text.ElideRight
                        color: row.Material.foreground
                        opacity: row.alive ? 1 : 0.5
                        font.family: SharedRefs.ft_name
                        font.pointSize: 12
                    }
                }

                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4

                    Button {
                        objectName: "btnRemove"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: hover.hovered
                        flat: true
                        font: SharedRefs.ft
                        text: qsTr("Remove")
                        onClicked: tab.removeTag(row.index)
                    }
                    CheckBox {
                        objectName: "chkAlive"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: row.alive
                        onToggled: tagModel.setProperty(row.index, "alive", checked)
                    }
                }
            }
        }
    }
}
