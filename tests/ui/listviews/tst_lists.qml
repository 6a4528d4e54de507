import QtQuick
import QtTest
import KX.API 1.0
import "qrc:/qml/mainview"

// The two lists and the title bar over a real item database: rows, switching, the tag popup,
// the tag bar filter, dropped text, and paging to the end.
Item {
    id: top
    width: 500
    height: 600

    TitleBar {
        id: titlebar
        width: parent.width
        z: 1
        onSigFilterTextChanged: (is_main, text, tag, clr) => {
            const model = is_main ? PagedModelMain : PagedModelPin
            model.setFilterRegExpWithTag(text, tag, clr)
        }
    }
    ListContainer {
        id: lists
        y: titlebar.height
        width: parent.width
        height: parent.height - titlebar.height
        Connections {
            target: SharedRefs
            function onSigSwitchList(is_main) { lists.switchView(!is_main) }
        }
        onCurrentItemChanged: titlebar.text_filter.switchFilter(lists.currentItem === lists.initialItem)
    }

    TestCase {
        name: "Lists"
        when: windowShown

        function storeText(t) {
            ClipSource.text(t)
            verify(CBMgr.syncClipboard2Model())
        }
        function rowTexts(list) {
            const out = []
            for (let i = 0; i < list.count; ++i)
                out.push(list.model.getPlain(i))
            return out
        }

        function initTestCase() {
            SharedRefs.tags_data = JSON.stringify([
                { tag: "Work", clr: "#1E88E5", alive: true },
                { tag: "A very long tag name indeed", clr: "#F9A825", alive: true },
                { tag: "gone", clr: "#000000", alive: false }])
        }

        // Each case starts on the history list, whatever the last one left.
        function init() {
            lists.updateViewAnimation(false)
            lists.switchView(false)
            lists.updateViewAnimation(true)
        }

        function test_1_emptyTexts() {
            const cb = lists.getCurList()
            compare(cb.count, 0)
            verify(cb.is_pin_page === false)
            const cbText = findText(cb, "Clipboard history is empty. Copy something to add it here.")
            verify(cbText !== null)
            verify(cbText.visible)
            lists.switchView(true)
            tryVerify(() => !lists.busy, 2000)
            const pinText = findText(lists.pin, "Pin a few items to keep them close.")
            verify(pinText !== null)
            verify(pinText.visible)
            lists.switchView(false)
            tryVerify(() => !lists.busy, 2000)
        }

        function test_2_rowsAndSwitch() {
            storeText("alpha")
            storeText("beta")
            storeText("gamma")
            const cb = lists.getCurList()
            tryCompare(cb, "count", 3, 3000)
            compare(rowTexts(cb), ["gamma", "beta", "alpha"])
            lists.switchView(true)
            tryVerify(() => !lists.busy && lists.getCurList().is_pin_page, 2000)
            verify(titlebar.is_pin_mode)
            lists.switchView(false)
            tryVerify(() => !lists.busy && !lists.getCurList().is_pin_page, 2000)
            verify(!titlebar.is_pin_mode)
        }

        function test_3_searchFilters() {
            const cb = lists.getCurList()
            titlebar.text_filter.getFocus()
            keyClick(Qt.Key_B); keyClick(Qt.Key_E)
            tryCompare(cb, "count", 1, 2000)
            compare(cb.model.getPlain(0), "beta")
            titlebar.clearFilter()
            tryCompare(cb, "count", 3, 2000)
        }

        function test_4_dropAndTags() {
            verify(PagedModelPin.acceptExternalDrop("dropped text"))
            lists.switchView(true)
            tryVerify(() => !lists.busy, 2000)
            const pin = lists.getCurList()
            tryCompare(pin, "count", 1, 2000)
            const id = pin.model.getID(0)
            verify(pin.model.addTagById(id, "#1E88E5", "Work"))
            compare(JSON.parse(pin.model.getTagsById(id))[0].tag, "Work")
            // A 500-character tag is stored and shown without trouble.
            const longName = "x".repeat(500)
            verify(pin.model.addTagById(id, "#123456", longName))
            verify(pin.model.removeTagById(id, "#123456", longName))

            // The chip filters the pin list by its tag.
            verify(PagedModelPin.acceptExternalDrop("untagged pin"))
            tryCompare(pin, "count", 2, 2000)
            titlebar.sigFilterTextChanged(false, "", "Work", "#1e88e5")
            tryCompare(pin, "count", 1, 2000)
            compare(pin.model.getPlain(0), "dropped text")
            titlebar.clearFilter()
            tryCompare(pin, "count", 2, 2000)
            lists.switchView(false)
            tryVerify(() => !lists.busy, 2000)
        }

        function findText(item, text) {
            if (item.text === text && item.color !== undefined)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findText(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        function findBy(item, test) {
            if (test(item))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findBy(item.children[i], test)
                if (found)
                    return found
            }
            return null
        }
        function chip(name) { return findBy(titlebar, it => it.checkable === true && it.tag === name) }

        // New defined tags rebuild the chips: the checked tag stays checked and filtering while
        // it is still offered; once it is gone, the pin list is no longer filtered by it.
        function test_4d_tagsChangeWhileChecked() {
            const tags = SharedRefs.tags_data
            lists.switchView(true)
            tryVerify(() => !lists.busy, 2000)
            const pin = lists.getCurList()
            tryCompare(pin, "count", 2, 2000)
            const id = pin.model.getID(pin.model.getPlain(0) === "dropped text" ? 0 : 1)
            verify(pin.model.addTagById(id, "#1E88E5", "Work"))
            mouseClick(chip("Work"))
            tryCompare(pin, "count", 1, 2000)

            SharedRefs.tags_data = JSON.stringify([
                { tag: "Home", clr: "#388E3C", alive: true },
                { tag: "Work", clr: "#1E88E5", alive: true }])
            tryVerify(() => chip("Home") !== null, 2000)
            verify(chip("Work").checked)
            verify(!chip("Home").checked)
            wait(100)
            compare(pin.count, 1)

            SharedRefs.tags_data = JSON.stringify([{ tag: "Home", clr: "#388E3C", alive: true }])
            tryVerify(() => chip("Work") === null, 2000)
            verify(!chip("Home").checked)
            tryCompare(pin, "count", 2, 2000)

            SharedRefs.tags_data = tags
            lists.switchView(false)
            tryVerify(() => !lists.busy, 2000)
        }

        // A switch asked for while the lists slide is applied when the slide ends: the list switch
        // and the list shown agree. Without the slide (the window is going) it applies at once.
        function test_4e_switchDuringSlide() {
            const switcher = findBy(titlebar, it => it.tooltip_str === "Open pinned shelf"
                                                   || it.tooltip_str === "Back to clipboard stream")
            verify(switcher !== null)
            lists.switchView(true)
            verify(lists.busy)
            verify(switcher.checked)
            mouseClick(switcher)
            compare(switcher.checked, false)
            tryVerify(() => !lists.busy && lists.currentItem === lists.cb, 2000)
            wait(300)
            compare(lists.currentItem, lists.cb)
            compare(switcher.checked, false)
            verify(!titlebar.is_pin_mode)

            lists.switchView(true)
            verify(lists.busy)
            lists.updateViewAnimation(false)
            lists.switch2Main()
            lists.updateViewAnimation(true)
            compare(lists.currentItem, lists.cb)
            tryVerify(() => !lists.busy, 2000)
            compare(lists.currentItem, lists.cb)
            compare(lists.cb.opacity, 1)
            compare(lists.cb.x, 0)
            verify(!switcher.checked)
        }

        // The names on unchecked chips stand out from the faint fill under them, in both themes.
        function test_4c_chipNamesReadable() {
            lists.switchView(true)
            tryVerify(() => !lists.busy, 2000)
            const lum = (c) => 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b
            const wasDark = SharedRefs.is_dark
            const showedNames = SharedRefs.pin_show_names
            SharedRefs.pin_show_names = true
            for (const dark of [false, true]) {
                SharedRefs.is_dark = dark
                for (const chip of [{ name: "Work", clr: "#1E88E5" }, { name: "A very l", clr: "#F9A825" }]) {
                    const label = findText(titlebar, chip.name)
                    verify(label !== null, chip.name)
                    const c = Qt.color(chip.clr)
                    const fill = Qt.tint(SharedRefs.clr_titlebar, Qt.rgba(c.r, c.g, c.b, dark ? 0.16 : 0.10))
                    verify(Math.abs(lum(label.color) - lum(fill)) > 0.35,
                           chip.name + ": " + label.color + " on " + fill)
                }
            }
            SharedRefs.is_dark = wasDark
            SharedRefs.pin_show_names = showedNames
            lists.switchView(false)
            tryVerify(() => !lists.busy, 2000)
        }

        // The tag popup of a pinned row: its tags above, the other alive defined tags below.
        function test_4b_tagPopup() {
            lists.switchView(true)
            tryVerify(() => !lists.busy, 2000)
            const pin = lists.getCurList()
            tryVerify(() => pin.count > 0, 2000)
            const row = 0
            const id = pin.model.getID(row)
            for (const t of JSON.parse(pin.model.getTagsById(id) || "[]"))
                pin.model.removeTagById(id, t.clr, t.tag)
            pin.__openTagPopup(pin, id)
            tryVerify(() => pin.tag_popup !== null && pin.tag_popup.opened, 2000)
            const popup = pin.tag_popup
            compare(popup.own.length, 0)
            compare(popup.rest.map(t => t.tag), ["Work", "A very long tag name indeed"]) // not the dead one
            const add = findChild(popup.contentItem, "tagAdd0")
            verify(add !== null)
            add.sigBtnClicked()
            compare(JSON.parse(pin.model.getTagsById(id)).map(t => t.tag), ["Work"])
            tryCompare(popup.own, "length", 1)
            compare(popup.rest.length, 1)
            findChild(popup.contentItem, "tagRemove0").sigBtnClicked()
            compare(pin.model.getTagsById(id) === "" || JSON.parse(pin.model.getTagsById(id)).length === 0, true)
            // It holds the focus, so Esc closes it.
            verify(popup.activeFocus)
            keyClick(Qt.Key_Escape)
            tryVerify(() => pin.tag_popup === null, 2000)
            lists.switchView(false)
            tryVerify(() => !lists.busy, 2000)
        }

        function test_5_pageKeys() {
            const cb = lists.getCurList()
            const before = cb.count
            for (let i = 0; i < 60; ++i)
                storeText("row " + i)
            tryCompare(cb, "count", before + 60, 5000)
            cb.forceActiveFocus()
            cb.currentIndex = 0
            for (let i = 0; i < 40 && cb.currentIndex !== cb.count - 1; ++i)
                keyClick(Qt.Key_PageDown)
            compare(cb.currentIndex, cb.count - 1)
            for (let i = 0; i < 40 && cb.currentIndex !== 0; ++i)
                keyClick(Qt.Key_PageUp)
            compare(cb.currentIndex, 0)
            keyClick(Qt.Key_End)
            compare(cb.currentIndex, cb.count - 1)
        }

        // A search (or, for the pins, a tag) that matches nothing says so, not that the list is
        // empty; cleared, the rows are back and no text shows.
        function test_6_noMatchText() {
            const cases = [
                { pin: false, text: "no such text", tag: "", clr: "",
                  says: "No items match your search.",
                  not: "Clipboard history is empty. Copy something to add it here." },
                { pin: true, text: "no such text", tag: "", clr: "",
                  says: "No pinned items match the search or tag.",
                  not: "Pin a few items to keep them close." },
                { pin: true, text: "", tag: "Unused", clr: "#123456",
                  says: "No pinned items match the search or tag.",
                  not: "Pin a few items to keep them close." }]
            // Rows to filter away, in both lists.
            storeText("a row no search finds")
            verify(PagedModelPin.acceptExternalDrop("a pin no search finds"))
            for (const c of cases) {
                lists.switchView(c.pin)
                tryVerify(() => !lists.busy, 2000)
                const list = lists.getCurList()
                tryVerify(() => list.count > 0, 2000)
                titlebar.sigFilterTextChanged(!c.pin, c.text, c.tag, c.clr)
                tryCompare(list, "count", 0, 2000)
                const says = findText(list, c.says)
                verify(says !== null && says.visible, c.says)
                verify(findText(list, c.not) === null, c.not)
                titlebar.sigFilterTextChanged(!c.pin, "", "", "")
                tryVerify(() => list.count > 0, 2000)
                verify(!says.visible)
            }
            lists.switchView(false)
            tryVerify(() => !lists.busy, 2000)
        }

        // The buttons shown while a row is hovered stay shown with the pointer on them, which
        // they show by their highlight.
        function test_7_rowButtonsHover() {
            verify(PagedModelPin.acceptExternalDrop("pinned for the pointer"))
            lists.switchView(true)
            tryVerify(() => !lists.busy, 2000)
            const pin = lists.getCurList()
            tryVerify(() => pin.count > 0, 2000)
            for (const name of ["Copy", "Tags", "Unpin"]) {
                // Tried again until the list has settled: a reload after the drop replaces the row.
                tryVerify(() => {
                    const row = pin.itemAtIndex(0)
                    if (row === null)
                        return false
                    mouseMove(row, row.width / 2, row.height / 2)
                    const btn = findBy(row, it => it.tooltip_str === name)
                    if (btn === null || !btn.visible)
                        return false
                    // As on a desktop with a mouse (the offscreen platform turns hover effects off).
                    btn.hoverEnabled = true
                    mouseMove(btn, btn.width / 2, btn.height / 2)
                    // Checked as the move is delivered: here the offscreen platform drops the hover
                    // again on a later frame.
                    return btn.visible && btn.hovered && btn.highlighted
                }, 5000, name)
            }
            mouseMove(top, 1, 1)
            lists.switchView(false)
            tryVerify(() => !lists.busy, 2000)
        }

        // The tag popup by keys: Down and Tab move from tag to tag, Space and Return press the
        // focused tag's button, Esc closes.
        function test_8_tagPopupKeys() {
            verify(PagedModelPin.acceptExternalDrop("pinned for the keys"))
            lists.switchView(true)
            tryVerify(() => !lists.busy, 2000)
            const pin = lists.getCurList()
            tryVerify(() => pin.count > 0, 2000)
            const id = pin.model.getID(0)
            for (const t of JSON.parse(pin.model.getTagsById(id) || "[]"))
                pin.model.removeTagById(id, t.clr, t.tag)
            const tags = () => JSON.parse(pin.model.getTagsById(id) || "[]").map(t => t.tag)
            pin.__openTagPopup(pin, id)
            tryVerify(() => pin.tag_popup !== null && pin.tag_popup.opened, 2000)
            keyClick(Qt.Key_Down) // Work
            keyClick(Qt.Key_Space)
            tryCompare(pin.tag_popup.own, "length", 1)
            compare(tags(), ["Work"])
            keyClick(Qt.Key_Tab) // past Work, to the long name
            keyClick(Qt.Key_Return)
            tryCompare(pin.tag_popup.own, "length", 2)
            compare(tags(), ["Work", "A very long tag name indeed"])
            keyClick(Qt.Key_Down) // Work, now on the item
            keyClick(Qt.Key_Return)
            tryCompare(pin.tag_popup.own, "length", 1)
            compare(tags(), ["A very long tag name indeed"])
            keyClick(Qt.Key_Escape)
            tryVerify(() => pin.tag_popup === null, 2000)
            lists.switchView(false)
            tryVerify(() => !lists.busy, 2000)
        }
    }
}
