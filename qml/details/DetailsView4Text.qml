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
    // of it on demand, a pane's height at a step; copying the item still gives all of it. HTML
    // too costly to show formatted is shown as its text, the same way.
    property int __parts: 1
    // Inline images of HTML are decoded on a worker: the pane asks for its head again (read
    // below) each time one is decoded while it waits for one.
    property int __images_rendered: 0
    readonly property var __pane: root.is_standalone ? (root.__images_rendered, Utils.getPaneHead(root.text, root.is_rich_text))
                                                     : ({ text: "", rich: false, pending: false })
    readonly property string __head: root.__pane.text
    readonly property bool __rich: root.__pane.rich
    // The head as the text view holds it, a character for each of the item's: Qt would drop the
    // CR of a CR LF line end, so it is held as an invisible character, and a CR alone as the line
    // break it shows.
    readonly property string __view_head: root.__rich ? "" : root.__head.replace(/\r(?!\n)/g, "\n").replace(/\r/g, "\u200B")
    // How much of the head the text view holds.
    property int __shown_length: root.__rich ? root.__head.length : Utils.textShownLength(root.__head, root.__parts)
    readonly property bool has_more: root.is_standalone && root.__shown_length < root.__head.length
    // A step that ends inside a paragraph starts a block of its own where a line wraps (so it
    // shows no break), and later steps are added to that block: what is shown already is not
    // laid out again. These block starts are no characters of the item: copying and the
    // selection memory count positions in the item's text.
    property var __soft_breaks: []
    // Where the text view's last block starts, in the item's text.
    property int __block_start: 0

    // Position in the item's text of a position of the text view.
    function __itemPos(pos) {
        let n = 0
        while (n < root.__soft_breaks.length && root.__soft_breaks[n] + n < pos)
            ++n
        return pos - n
    }
    function __lastParagraphStart(end) {
        return end > 0 ? root.__view_head.lastIndexOf("\n", end - 1) + 1 : 0
    }
    // The item's text between two positions of the text view.
    function shownText(from, to) {
        return root.__head.substring(root.__itemPos(from), root.__itemPos(to))
    }
    // The primary selection gets the item's text of what the user selected: Qt sets it, after a
    // mouse release or a key that selects, to the view's text, which holds the pane's block
    // starts. Another key leaves it alone, as Qt does.
    property bool __selection_moved: false
    function __selectPrimary() {
        const a = root.text_area
        if (!a || !root.__selection_moved)
            return
        root.__selection_moved = false
        if (!root.__rich && a.selectionStart !== a.selectionEnd)
            CBMgr.selectPlainText(root.shownText(a.selectionStart, a.selectionEnd))
    }

    // Each step adds a pane's height of text (within the layout budget) to what is laid out; the
    // view and the selection stay where they are. Where the step ends is found off the GUI
    // thread: the click adds it when the answer comes, and a click meanwhile adds nothing more.
    function showMore() {
        const a = root.text_area
        if (!a || root.__rich || !root.has_more || stepFinder.busy)
            return
        root.__asked = { from: root.__shown_length, width: root.__lineWidth() }
        stepFinder.find(root.__view_head, root.__block_start, root.__shown_length, a.font,
                        root.__lineWidth(), a.view_height)
    }
    PaneStepFinder {
        id: stepFinder
        onFound: (end, lineStart) => root.__addStep(end, lineStart)
    }
    // What the step being found was asked for: an answer for what is no longer shown is dropped.
    property var __asked: null
    function __lineWidth() {
        const a = root.text_area
        return a ? a.width - a.leftPadding - a.rightPadding : 0
    }
    function __addStep(end, lineStart) {
        const a = root.text_area
        const asked = root.__asked
        root.__asked = null
        const from = root.__shown_length
        if (!a || !asked || asked.from !== from || asked.width !== root.__lineWidth() || end <= from)
            return
        const keep = [a.selectionStart, a.selectionEnd, a.cursorPosition]
        const y = a.view_y
        root.__restored = false
        let part = root.__view_head.substring(from, end)
        if (lineStart >= from) {
            const at = lineStart - from
            part = part.substring(0, at) + "\n" + part.substring(at)
            root.__soft_breaks = root.__soft_breaks.concat([lineStart])
            root.__block_start = lineStart
        } else {
            root.__block_start = Math.max(root.__block_start, root.__lastParagraphStart(end))
        }
        root.__shown_length = end
        a.insert(a.length, part)
        if (keep[0] !== keep[1])
            a.select(keep[0], keep[1])
        else
            a.cursorPosition = keep[2]
        a.view_y = y
        root.__restored = true
        a.remember()
    }
    // A new width wraps the lines elsewhere: the text view holds the text alone again.
    function __rewrap() {
        const a = root.text_area
        if (!a || root.__soft_breaks.length === 0)
            return
        stepFinder.cancel()
        root.__asked = null
        const keep = [a.selectionStart, a.selectionEnd, a.cursorPosition].map(p => root.__itemPos(p))
        const y = a.view_y
        root.__restored = false
        root.__soft_breaks = []
        root.__block_start = root.__lastParagraphStart(root.__shown_length)
        a.text = root.__view_head.substring(0, root.__shown_length)
        if (keep[0] !== keep[1])
            a.select(keep[0], keep[1])
        else
            a.cursorPosition = keep[2]
        a.view_y = y
        root.__restored = true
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
    // An image decoded while the view was being made (the loader makes it in steps, and the
    // Connections below listen only once it is complete) shows now.
    Component.onCompleted: if (root.__pane.pending) root.__showRenderedImages()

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
            Rectangle {
                anchors.fill: scroll
                color: root.Material.backgroundColor
            }
            // A Flickable of its own rather than a ScrollView: a TextArea in a ScrollView has its
            // natural width read at every change, which lays the whole text out again, twice.
            Flickable {
                id: scroll
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: moreBtn.visible ? moreBtn.top : parent.bottom
                clip: true
                contentWidth: root.__rich ? Math.max(width, area.contentWidth + area.leftPadding + area.rightPadding) : width
                contentHeight: area.height
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: VScrollBar {}
                ScrollBar.horizontal: DetailsView4TextHtmlHorScr {
                    parent: scroll
                    x: 0
                    y: scroll.height - height
                    width: scroll.width
                }
                TextArea {
                    id: area
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: root.__rich ? TextEdit.RichText : TextEdit.PlainText
                    width: scroll.width
                    height: Math.max(implicitHeight, scroll.height)
                    text: root.__rich ? root.__head : ""
                    // Where the view is, for showMore to keep it.
                    readonly property real view_height: scroll.height
                    property alias view_y: scroll.contentY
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
                        root.__start = root.__itemPos(area.selectionStart)
                        root.__end = root.__itemPos(area.selectionEnd)
                        root.__cursor = root.__itemPos(area.cursorPosition)
                    }
                    function selectionMoved() {
                        remember()
                        if (root.__restored)
                            root.__selection_moved = true
                    }
                    onSelectionStartChanged: selectionMoved()
                    onSelectionEndChanged: selectionMoved()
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

                    // After Qt has set the primary selection of the view's text.
                    onReleased: {
                        root.__selection_moved = true
                        Qt.callLater(root.__selectPrimary)
                    }

                    // Keys the text does not use go to the window's shortcuts (Enter pastes, 1 to 4 act).
                    Keys.onPressed: (event) => {
                        // Qt sets the primary selection at Select All even when all is selected.
                        if (event.matches(StandardKey.SelectAll))
                            root.__selection_moved = true
                        Qt.callLater(root.__selectPrimary)
                        // A copy gives the item's text as it is, without the pane's block starts.
                        if (event.matches(StandardKey.Copy) && !root.__rich) {
                            if (area.selectionStart !== area.selectionEnd)
                                CBMgr.copyPlainText(root.shownText(area.selectionStart, area.selectionEnd))
                            event.accepted = true
                            return
                        }
                        const seq = Utils.getSequenceFromEvent(event)
                        const wnd = root.Window.window
                        const wrap = wnd && wnd.appShortcuts ? wnd.appShortcuts.shortcutsApp : null
                        if (seq !== "" && wrap && wrap.activateBySequence(seq))
                            event.accepted = true
                    }

                    onWidthChanged: if (root.__soft_breaks.length > 0) rewrapTimer.restart()
                    Timer {
                        id: rewrapTimer
                        interval: 150
                        onTriggered: root.__rewrap()
                    }

                    Component.onCompleted: {
                        const parts = String(root.model && root.index >= 0 ? root.model.getSelection(root.index) : "").split("_")
                        const nums = parts.length === 3 ? parts.map(p => parseInt(p, 10)) : []
                        const restore = nums.length === 3 && nums.every(n => !isNaN(n) && n !== -1)
                        // A selection made further on shows as much as it needs again.
                        const want = restore ? Math.max(nums[0], nums[1], nums[2]) : 0
                        let shown = 1
                        while (!root.__rich && Utils.textShownLength(root.__head, shown) < Math.min(want, root.__head.length))
                            shown += 1
                        root.__parts = shown
                        if (!root.__rich)
                            area.text = root.__view_head.substring(0, root.__shown_length)
                        if (restore) {
                            const lo = Math.max(0, Math.min(nums[0], nums[1], nums[2]))
                            const hi = Math.min(area.length, want)
                            if (lo <= hi) {
                                area.cursorPosition = lo
                                area.select(lo, hi)
                            }
                        }
                        root.__block_start = root.__lastParagraphStart(root.__shown_length)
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
