import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0
import "../ctrls"

// Text and HTML: a short head in list rows; in the pane a selectable text with links, whose
// selection is remembered per item.
DetailsViewAbstract {
    id: root
    property bool is_rich_text: false
    property string text: ""

    property int __start: 0
    property int __end: 0
    property int __cursor: 0
    property bool __restored: false
    property Item text_area: null
    // The pane lays out a bounded head of a plain text (costly glyphs make it shorter) and more
    // of it, part by part, on demand; copying the item still gives all of it. HTML too costly
    // to show formatted is shown as its text, the same way.
    property int __parts: 1
    // Inline images of HTML are decoded on a worker: the pane asks for its head again (read
    // below) each time one is decoded while it waits for one.
    property int __images_rendered: 0
    readonly property var __pane: root.is_standalone ? (root.__images_rendered, Utils.getPaneHead(root.text, root.is_rich_text))
                                                     : ({ text: "", rich: false, pending: false })
    readonly property string __head: root.__pane.text
    readonly property bool __rich: root.__pane.rich
    readonly property int __shown_length: root.__rich ? root.__head.length
                                                      : Utils.textShownLength(root.__head, root.__parts)
    readonly property bool has_more: root.is_standalone && root.__shown_length < root.__head.length
    // The parts the text view was made with; later parts are added to it.
    property int __first_parts: 1
    // A part that starts inside a paragraph starts on a line of its own: it lays out as blocks
    // of its own, and what is shown already is not laid out again.
    function __partText(from, to) {
        const part = root.__head.substring(from, to)
        return from > 0 && root.__head[from - 1] !== "\n" ? "\n" + part : part
    }
    // The first parts, each as showMore adds it.
    function __partsText(parts) {
        let text = ""
        let from = 0
        for (let k = 1; k <= parts && from < root.__head.length; ++k) {
            const to = Utils.textShownLength(root.__head, k)
            text += root.__partText(from, to)
            from = to
        }
        return text
    }
    // Each step adds one part to the text laid out; the selection made so far stays.
    function showMore() {
        const a = root.text_area
        const keep = a ? [a.selectionStart, a.selectionEnd, a.cursorPosition] : null
        root.__restored = false
        const from = root.__shown_length
        root.__parts += 1
        if (a && root.__shown_length > from)
            a.insert(a.length, root.__partText(from, root.__shown_length))
        if (keep) {
            if (keep[0] !== keep[1])
                a.select(keep[0], keep[1])
            else
                a.cursorPosition = keep[2]
        }
        root.__restored = true
        if (a)
            a.remember()
    }
    // The head made again with the images decoded since. An image takes one character, decoded
    // or not: the selection stays where it was.
    function __showRenderedImages() {
        const a = root.text_area
        const keep = a ? [a.selectionStart, a.selectionEnd] : null
        root.__restored = false
        root.__images_rendered += 1
        if (keep)
            a.select(keep[0], keep[1])
        root.__restored = true
    }

    function saveSelection() {
        if (!root.is_standalone || !root.model || root.mid === -1 || !root.__restored)
            return
        const all0 = root.__start === 0 && root.__end === 0 && root.__cursor === 0
        root.model.updateSelection(root.mid, all0 ? "" : [root.__start, root.__end, root.__cursor].join("_"))
    }
    Component.onDestruction: root.saveSelection()

    Connections {
        target: Utils
        enabled: root.__pane.pending === true
        function onSigInlineImagesRendered() { root.__showRenderedImages() }
    }

    Loader {
        anchors.fill: parent
        anchors.topMargin: root.is_standalone ? 0 : root.margin
        anchors.bottomMargin: root.is_standalone ? 0 : root.margin
        sourceComponent: root.is_standalone ? paneComp : listComp
    }

    Component {
        id: listComp
        Text {
            text: Utils.getTextHead(root.text, root.is_rich_text)
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            elide: Text.ElideRight
            clip: true
            verticalAlignment: Text.AlignVCenter
            font.family: SharedRefs.ft_name
            font.pointSize: SharedRefs.list_ft_sz
            color: root.Material.foreground
        }
    }

    Component {
        id: paneComp
        Item {
            ScrollView {
                id: scroll
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: moreBtn.visible ? moreBtn.top : parent.bottom
                ScrollBar.vertical: VScrollBar {}
                ScrollBar.horizontal: DetailsView4TextHtmlHorScr {
                    parent: scroll
                    x: scroll.leftPadding
                    y: scroll.height - height
                    width: scroll.availableWidth
                }
                background: Rectangle { color: root.Material.backgroundColor }

                TextArea {
                    id: area
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: root.__rich ? TextEdit.RichText : TextEdit.PlainText
                    text: root.__rich ? root.__head : root.__partsText(root.__first_parts)
                    font.family: SharedRefs.ft_name
                    font.pointSize: SharedRefs.list_ft_sz
                    selectionColor: Qt.rgba(SharedRefs.clr_accent.r, SharedRefs.clr_accent.g, SharedRefs.clr_accent.b, 0.3)
                    background: null
                    // Room at both sides: a line set flush with an edge (right-to-left text at the
                    // right) would lose the ink that glyphs draw past their advance to the clip.
                    leftPadding: 6
                    rightPadding: 6

                    function remember() {
                        if (!root.__restored)
                            return
                        root.__start = area.selectionStart
                        root.__end = area.selectionEnd
                        root.__cursor = area.cursorPosition
                    }
                    onSelectionStartChanged: remember()
                    onSelectionEndChanged: remember()
                    onCursorPositionChanged: remember()

                    // Only web and mail links open; anything else in a stored item is inert.
                    onLinkActivated: (link) => {
                        if (String(link).toLowerCase().startsWith("mailto:"))
                            Qt.openUrlExternally(link)
                        else
                            Utils.openInBrowser(link)
                    }
                    onHoveredLinkChanged: {
                        if (hoveredLink !== "")
                            linkTip.show(hoveredLink, -1)
                        else
                            linkTip.hide()
                    }
                    ToolTipEx {
                        id: linkTip
                        delay: Qt.styleHints.mousePressAndHoldInterval
                    }

                    // Keys the text does not use go to the window's shortcuts (Enter pastes, 1 to 4 act).
                    Keys.onPressed: (event) => {
                        const seq = Utils.getSequenceFromEvent(event)
                        const wnd = root.Window.window
                        const wrap = wnd && wnd.appShortcuts ? wnd.appShortcuts.shortcutsApp : null
                        if (seq !== "" && wrap && wrap.activateBySequence(seq))
                            event.accepted = true
                    }

                    Component.onCompleted: {
                        const parts = String(root.model && root.index >= 0 ? root.model.getSelection(root.index) : "").split("_")
                        if (parts.length === 3) {
                            const nums = parts.map(p => parseInt(p, 10))
                            if (nums.every(n => !isNaN(n) && n !== -1)) {
                                // A selection made further on shows as much as it needs again.
                                const want = Math.max(nums[0], nums[1], nums[2])
                                let parts = 1
                                while (!root.__rich && Utils.textShownLength(root.__head, parts) < Math.min(want, root.__head.length))
                                    parts += 1
                                root.__first_parts = parts
                                root.__parts = parts
                                const lo = Math.max(0, Math.min(nums[0], nums[1], nums[2]))
                                const hi = Math.min(area.length, want)
                                if (lo <= hi) {
                                    area.cursorPosition = lo
                                    area.select(lo, hi)
                                }
                            }
                        }
                        root.__restored = true
                        area.remember()
                        root.text_area = area
                    }
                }
            }
            Button {
                id: moreBtn
                objectName: "showMore"
                visible: root.has_more
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                focusPolicy: Qt.NoFocus
                text: qsTranslate("DetailsView4Text", "Show more")
                font.family: SharedRefs.ft_name
                onClicked: root.showMore()
            }
        }
    }
}
