pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0
import "../ctrls"

// Chips of the defined tags: a checked chip filters the pin list; a pinned row dropped on a
// chip gets its tag.
Item {
    id: root
    property var model: null
    readonly property var tags: {
        let all = []
        try {
            all = JSON.parse(SharedRefs.tags_data)
        } catch (e) {
            all = []
        }
        if (!Array.isArray(all))
            return []
        return all.filter(t => t && t.alive && typeof t.tag === "string" && typeof t.clr === "string")
    }
    readonly property int count: root.tags.length
    property int checkedIndex: -1
    // The checked tag as the list is filtered by it; followed when the defined tags change.
    property var __checkedTag: null

    signal sigTagChecked(string tag, string clr)

    function clearTags() {
        root.checkedIndex = -1
        root.__checkedTag = null
        root.sigTagChecked("", "")
    }
    function __check(index) {
        const t = root.tags[index]
        root.checkedIndex = index
        root.__checkedTag = { tag: t.tag, clr: t.clr }
        root.sigTagChecked(t.tag, t.clr)
    }
    function getCurTagClr() {
        if (root.checkedIndex < 0 || root.checkedIndex >= root.tags.length)
            return ["", ""]
        const t = root.tags[root.checkedIndex]
        return [t.tag, String(t.clr).toLowerCase()]
    }
    // The chips are rebuilt: the checked tag stays checked while it is still offered, else the
    // pin list loses its tag filter with the chip.
    onTagsChanged: {
        const was = root.__checkedTag
        if (was === null) {
            root.checkedIndex = -1
            return
        }
        const at = root.tags.findIndex(t => t.tag === was.tag
                                       && String(t.clr).toLowerCase() === String(was.clr).toLowerCase())
        if (at >= 0)
            root.checkedIndex = at
        else
            root.clearTags()
    }

    implicitHeight: 26

    Row {
        spacing: 6
        y: 3
        Repeater {
            model: root.tags
            Button {
                id: chip
                required property var modelData
                required property int index
                readonly property string tag: modelData.tag
                readonly property color clr: modelData.clr
                readonly property bool round: !SharedRefs.pin_show_names || chip.tag === ""
                property bool dropHover: false
                property color flashColor: "transparent"
                readonly property color fill: Qt.rgba(chip.clr.r, chip.clr.g, chip.clr.b, SharedRefs.is_dark ? 0.16 : 0.10)

                flat: true
                focusPolicy: Qt.NoFocus
                checkable: true
                checked: root.checkedIndex === chip.index
                height: 20
                width: chip.round ? chip.height : label.implicitWidth + 6
                Behavior on width { NumberAnimation { duration: SharedRefs.animation_duration_fast } }
                padding: 0
                topInset: 0
                bottomInset: 0
                opacity: chip.dropHover ? 0.5 : chip.hovered ? 0.94 : 1

                contentItem: Text {
                    id: label
                    text: chip.round ? "" : Utils.leftChars(chip.tag, 8)
                    font.pointSize: 10.5
                    // An unchecked chip is judged by the faint fill under its text, not by the
                    // tag colour: white names on a near-white fill could not be read.
                    color: SharedRefs.colorOnTag(chip.checked ? chip.clr : Qt.tint(SharedRefs.clr_titlebar, chip.fill),
                                                 chip.checked)
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    radius: height / 2
                    color: chip.checked ? chip.clr : chip.fill
                    border.width: chip.dropHover ? 3 : 1
                    border.color: chip.flashColor !== Qt.color("transparent") ? chip.flashColor
                                : chip.checked ? Qt.darker(chip.clr, 1.08)
                                : Qt.rgba(chip.clr.r, chip.clr.g, chip.clr.b, SharedRefs.is_dark ? 0.28 : 0.20)
                    Behavior on color { ColorAnimation { duration: SharedRefs.animation_duration_medium } }
                    Behavior on border.width { NumberAnimation { duration: SharedRefs.animation_duration_fast } }
                }
                ToolTip.visible: chip.tag !== "" && chip.hovered
                ToolTip.text: chip.tag
                ToolTip.delay: SharedRefs.pin_show_names ? Qt.styleHints.mousePressAndHoldInterval : 0

                onClicked: {
                    if (chip.checked)
                        root.__check(chip.index)
                    else
                        root.clearTags()
                }

                SequentialAnimation {
                    id: flashAni
                    ColorAnimation { target: chip; property: "flashColor"; to: SharedRefs.clr_accent; duration: 130; easing.type: Easing.OutCubic }
                    ColorAnimation { target: chip; property: "flashColor"; to: "transparent"; duration: 160 }
                }

                DropArea {
                    anchors.fill: parent
                    keys: ["_internal_tag_drop_row_"]
                    onEntered: (drag) => {
                        // Only rows of Nestrel's own lists: another program could offer the markers.
                        const ok = drag.source !== null
                                 && drag.formats.indexOf("_internal_tag_drop_row_") >= 0
                                 && drag.formats.indexOf("_internal_tag_drop_is_pin_") >= 0
                        drag.accepted = ok
                        chip.dropHover = ok
                    }
                    onExited: chip.dropHover = false
                    onDropped: (drop) => {
                        chip.dropHover = false
                        if (drop.source === null || drop.formats.indexOf("_internal_tag_drop_row_") < 0
                                || drop.formats.indexOf("_internal_tag_drop_is_pin_") < 0) {
                            console.warn("Invalid drop data")
                            return
                        }
                        if (drop.getDataAsString("_internal_tag_drop_is_pin_") !== "1") {
                            console.warn("not pin model data")
                            return
                        }
                        const id = parseInt(drop.getDataAsString("_internal_tag_drop_row_"), 10)
                        if (!isNaN(id) && root.model && root.model.addTagById(id, chip.modelData.clr, chip.tag)) {
                            flashAni.restart()
                            SharedRefs.sigTagAdded2Item()
                            drop.accept(Qt.CopyAction)
                        } else {
                            Utils.sigShowToastText(root.Window.window, qsTranslate("TagBar", "Failed to add tag"))
                        }
                    }
                }
            }
        }
    }
}
