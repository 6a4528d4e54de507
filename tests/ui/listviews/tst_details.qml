import QtQuick
import QtTest
import KX.API 1.0
import "qrc:/qml/details"
import "itemstore.js" as Items

// The details pane over real stored items: each kind of view, the selection memory, and the
// action buttons that apply.
Item {
    id: top
    width: 700
    height: 500

    DetailsViewEx {
        id: pane
        anchors.fill: parent
        visible_detailed_view: true
    }
    // An item as a list row shows it.
    DetailsView {
        id: rowView
        y: parent.height - height
        width: 300
        height: 60
        wndListsWidth: 300
    }

    TestCase {
        id: details
        name: "Details"
        when: windowShown

        property var ids: ({})
        readonly property var m: PagedModelMain

        function store(kind, fill) { ids[kind] = Items.store(details, m, kind, fill) }
        function rowOf(kind) { return m.proxyIndexOfID(ids[kind]) }
        // With NESTREL_SHOT_DIR set (under X), each view is saved as a picture to look at.
        function shot(name) {
            const dir = ClipSource.shotDir()
            if (dir === "")
                return
            wait(400)
            grabImage(top).save(dir + "/details-" + name + ".png")
        }
        function show(kind) {
            pane.loadEx(m, rowOf(kind), true, true)
            tryVerify(() => pane.details_view.view && pane.details_view.view.mid === ids[kind], 3000)
            return pane.details_view.view
        }

        function initTestCase() {
            SharedRefs.wnd_app_visible = true
            store("text", () => ClipSource.text("The quick brown fox jumps over the lazy dog"))
            store("html", () => ClipSource.html("<p>see <a href=\"https://example.com/\">example</a> <b>now</b></p>", "see example now"))
            store("image", () => ClipSource.image(64, 32, "#3366cc"))
            store("urls", () => ClipSource.urls(["file:///tmp/a%20file%20%C3%BC.txt", "https://example.com/x?y=1", "file:///tmp/100%25.txt"]))
            store("color", () => ClipSource.color("#ff0000"))
            store("odd color", () => ClipSource.color("#123457"))
            store("web", () => ClipSource.text("https://example.com/page"))
            store("rtl", () => ClipSource.text("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060c \u0647\u0630\u0627 \u0646\u0635 \u0639\u0631\u0628\u064a \u0637\u0648\u064a\u0644 \u0644\u0627\u062e\u062a\u0628\u0627\u0631 \u0627\u0644\u0645\u062d\u0627\u0630\u0627\u0629 \u0648\u0627\u0644\u0644\u0641 \u0641\u064a \u0644\u0648\u062d\u0629 \u0627\u0644\u062a\u0641\u0627\u0635\u064a\u0644"))
            for (const k in ids)
                verify(rowOf(k) >= 0, k)
        }

        function test_textSelectionComesBack() {
            let v = show("text")
            tryVerify(() => v.text_area !== null)
            v.text_area.select(4, 9)
            show("html")
            compare(m.getSelection(rowOf("text")), "4_9_9")
            v = show("text")
            tryVerify(() => v.text_area !== null)
            compare(v.text_area.selectedText, "quick")
            shot("text-selection")
        }

        // Right-to-left text sits at the right edge of the pane with all of its ink inside: the
        // text's dark pixels come close to the view's right edge but leave its last columns alone.
        function test_rightToLeftTextFits() {
            const v = show("rtl")
            tryVerify(() => v.text_area !== null)
            wait(400)
            const img = grabImage(top)
            const at = v.mapToItem(top, 0, 0)
            const right = Math.round(at.x + v.width) - 1
            const bottom = Math.min(top.height, at.y + v.text_area.contentHeight + v.text_area.topPadding + 4)
            const dark = (c) => c.r + c.g + c.b < 2.2
            let ink = -1
            for (let x = right; x >= right - 40 && ink < 0; --x) {
                for (let y = Math.round(at.y); y < bottom; ++y) {
                    if (dark(img.pixel(x, y))) {
                        ink = x
                        break
                    }
                }
            }
            shot("rtl")
            verify(ink >= 0, "the text ends near the right edge")
            verify(ink < right - 2, "ink in the last columns: " + ink + ", edge " + right)
        }

        function test_untouchedTextStoresEmpty() {
            m.updateSelection(ids["web"], "")
            show("web")
            show("html")
            compare(m.getSelection(rowOf("web")), "")
        }

        function test_badSelection_data() {
            return [
                { tag: "not numbers", sel: "a_b_c", want: "" },
                { tag: "two parts", sel: "1_2", want: "" },
                { tag: "past the end", sel: "4_99999_4", want: "quick brown fox jumps over the lazy dog" },
                { tag: "skip marker", sel: "-1_3_3", want: "" },
            ]
        }
        function test_badSelection(data) {
            show("html")
            m.updateSelection(ids["text"], data.sel)
            const v = show("text")
            tryVerify(() => v.text_area !== null)
            compare(v.text_area.selectedText, data.want)
        }

        function test_htmlIsRichWithLinks() {
            const v = show("html")
            tryVerify(() => v.text_area !== null)
            shot("html")
            compare(v.is_rich_text, true)
            compare(v.text_area.textFormat, TextEdit.RichText)
            verify(v.text_area.getText(0, v.text_area.length).indexOf("<b>") < 0)
            verify(v.text_area.text.indexOf("https://example.com/") >= 0)
        }

        function test_imageRotationRemembered() {
            let v = show("image")
            tryCompare(v.image, "status", Image.Ready, 3000)
            const btn = pane.details_ctrls.set.visibleButtons()[0]
            verify(btn !== undefined)
            SharedRefs.sigDVPicRotate(btn)
            wait(300)
            SharedRefs.sigDVPicRotate(btn)
            wait(300)
            compare(v.image.rotation, 180)
            verify(btn.checked)
            shot("image-rotated")
            show("text")
            compare(m.getSelection(rowOf("image")), "180")
            v = show("image")
            compare(v.image.rotation, 180)
            // Four turns store "0".
            SharedRefs.sigDVPicRotate(btn); wait(300)
            SharedRefs.sigDVPicRotate(btn); wait(300)
            show("text")
            compare(m.getSelection(rowOf("image")), "0")
        }

        // Clicked, the Rotate button shows checked exactly while the image is turned.
        function test_rotateButtonClicks() {
            show("text")
            m.updateSelection(ids["image"], "")
            const v = show("image")
            tryCompare(v.image, "status", Image.Ready, 3000)
            const btn = pane.details_ctrls.set.visibleButtons()[0]
            compare(btn.checked, false)
            const expected = [[90, true], [180, true], [270, true], [360, false], [450, true]]
            for (const [deg, checked] of expected) {
                mouseClick(btn)
                // The turn has ended when the angle is reached; one still turning ignores a click.
                tryCompare(v.image, "rotation", deg, 3000)
                compare(btn.checked, checked, "after turning to " + deg)
            }
        }

        function test_imageFittedIntoPane() {
            const v = show("image")
            tryCompare(v.image, "status", Image.Ready, 3000)
            verify(v.image.paintedWidth <= v.width)
            verify(v.image.sourceSize.width > 0)
        }

        // Texts of the visible copyable colour notations, top to bottom.
        function shownNotations(item) {
            let out = []
            if (!item.visible)
                return out
            if (item.clickable === true && typeof item.text === "string")
                out.push(item.text)
            for (let i = 0; i < item.children.length; ++i)
                out = out.concat(shownNotations(item.children[i]))
            return out
        }

        function test_colourNotations() {
            const v = show("color")
            shot("color")
            compare(Qt.colorEqual(v.children[0].color, "#ff0000"), true)
            compare(shownNotations(v), ["#ff0000", "rgb( 255, 0, 0)", "hsv( 0%, 100%, 100%)",
                                        "hsl( 0%, 100%, 50%)", "cmyk( 0%, 100%, 100%, 0%)", "red"])
            // A colour without a name shows five texts.
            const odd = show("odd color")
            tryVerify(() => shownNotations(odd).length === 5, 2000)
            compare(shownNotations(odd)[0], "#123457")
            compare(pane.details_ctrls.visible, false) // no buttons for a colour
        }

        function test_urlRows() {
            const v = show("urls")
            compare(v.url_model.total, 3)
            shot("urls")
            const set = pane.details_ctrls.set
            compare(set.urlsAsText(), "/tmp/a file ü.txt\nhttps://example.com/x?y=1\n/tmp/100%.txt")
            compare(set.visibleButtons().length, 2) // reveal, copy as text; no single image
        }

        // A list of one image file offers Copy image once the file has been looked at (off the
        // GUI thread); a named pipe does not, and nothing waits on it.
        function test_singleFileCopyImage_data() {
            return [{ tag: "image file", file: ClipSource.imageFile(), buttons: 3 },
                    { tag: "text file", file: ClipSource.existingFile(), buttons: 2 },
                    { tag: "named pipe", file: ClipSource.pipeFile(), buttons: 2 }]
        }
        function test_singleFileCopyImage(data) {
            verify(data.file !== "")
            store(data.tag, () => ClipSource.urls(["file://" + data.file]))
            show(data.tag)
            const set = pane.details_ctrls.set
            tryVerify(() => fileInfoOf(set).ready, 10000)
            compare(set.visibleButtons().length, data.buttons)
            compare(set.show_copy_image, data.buttons === 3)
            shot("single " + data.tag)
        }

        // The look-up of a button set's file (its UrlFileInfo).
        function fileInfoOf(set) {
            for (let i = 0; i < set.resources.length; ++i) {
                if (set.resources[i].isImage !== undefined)
                    return set.resources[i]
            }
            return null
        }

        // The path field of a URL row, by its text.
        function urlField(item, text) {
            if (item.text === text && item.selectedText !== undefined)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = urlField(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        function test_urlSelectionMemory() {
            show("text")
            m.updateSelection(ids["urls"], "2_1_4_4_0")
            const v = show("urls")
            // Row 2 comes back with its selection; the other rows have none.
            tryVerify(() => urlField(v, "/tmp/100%.txt") !== null, 2000)
            compare(urlField(v, "/tmp/100%.txt").selectedText, "tmp")
            compare(urlField(v, "/tmp/a file ü.txt").selectedText, "")
            show("text")
            compare(m.getSelection(rowOf("urls")), "2_1_4_4_0")
            m.updateSelection(ids["urls"], "9_1_2_3_4") // no such row: nothing restored
            show("urls")
            show("text")
            compare(m.getSelection(rowOf("urls")), "")
        }

        function test_webAddressActions() {
            show("web")
            const set = pane.details_ctrls.set
            const btns = set.visibleButtons()
            compare(btns.length, 1)
            compare(btns[0].tooltip_str, "Open in browser")
            ClipSource.clearOpenedUrls()
            pane.triggerActionByIndex(2) // beyond the visible buttons: nothing
            compare(ClipSource.openedUrls(), [])
            pane.triggerActionByIndex(1)
            compare(ClipSource.openedUrls(), ["https://example.com/page"])
        }

        // The icon of a URL row opens the item's own file and its web link, nothing else.
        function test_urlIconsOpen() {
            store("links", () => ClipSource.urls(["file://" + ClipSource.existingFile(),
                                                  "javascript:alert(1)", "https://example.com/y"]))
            const v = show("links")
            ClipSource.clearOpenedUrls()
            for (let row = 0; row < 3; ++row) {
                // The rows are built asynchronously.
                let field = null
                tryVerify(() => (field = urlField(v, Utils.decodeLocalFileUrl(v.url_model.get(row).path))) !== null,
                          10000, "row " + row)
                mouseClick(field.parent, field.x / 2, field.height / 2)
            }
            // The file opens once it is found there, off the GUI thread.
            const expected = JSON.stringify(["file://" + ClipSource.existingFile(), "https://example.com/y"])
            tryVerify(() => JSON.stringify(ClipSource.openedUrls().slice().sort()) === expected, 10000)
        }

        function findItem(item, pred) {
            if (pred(item))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findItem(item.children[i], pred)
                if (found)
                    return found
            }
            return null
        }

        // A path of 230 characters: the row's pill stays within the row and the pane's field
        // shows it shortened with a mark while it is not being read; both keep the file name.
        function test_longPathKeepsItsName() {
            const name = "quarterly-report-final.txt"
            const path = "/tmp/" + "a-deeply-nested-folder/".repeat(9) + name
            verify(path.length >= 230)
            store("long path", () => ClipSource.urls(["file://" + path]))

            rowView.load(m, rowOf("long path"), true)
            let label = null
            tryVerify(() => (label = findItem(rowView, i => typeof i.text === "string"
                                                        && i.text.indexOf("/tmp/") === 0)) !== null, 3000)
            verify(label.text.endsWith("/" + name), label.text)
            verify(label.text.indexOf("\u2026") > 0, label.text)
            verify(label.parent.width <= rowView.width, label.parent.width)
            verify(label.x >= 0 && label.x + label.width <= label.parent.width)

            const v = show("long path")
            let field = null
            tryVerify(() => (field = urlField(v, path)) !== null, 3000)
            const mark = findItem(field, i => i.objectName === "elidedPath")
            tryVerify(() => mark.visible)
            verify(mark.text.endsWith("/" + name), mark.text)
            verify(mark.text.indexOf("\u2026") > 0, mark.text)
            compare(field.color, Qt.rgba(0, 0, 0, 0))
            field.forceActiveFocus()
            verify(!mark.visible)
            verify(field.color.a > 0)
        }

        // A file's icon is drawn within its cell at any scale (it is decoded at the screen's
        // pixel ratio).
        function test_urlIconsFitTheirCells() {
            const v = show("urls")
            let icon = null
            tryVerify(() => (icon = findItem(v, i => i.objectName === "urlIcon")) !== null, 3000)
            tryVerify(() => icon.status === Image.Ready, 3000)
            const cell = icon.parent
            verify(icon.paintedWidth > 0)
            verify(icon.paintedWidth <= cell.width && icon.paintedHeight <= cell.height,
                   icon.paintedWidth + "x" + icon.paintedHeight + " in " + cell.width + "x" + cell.height)
            verify(icon.x >= 0 && icon.x + icon.width <= cell.width)
            shot("url-icons-" + Screen.devicePixelRatio)
        }

        // Every file of a large folder: the row builds the pills it has room for and a count of
        // the others, inside the row; the pane builds the rows in sight and has every entry.
        function test_manyFilesBuildWhatIsInSight() {
            const urls = []
            for (let i = 0; i < 3000; ++i)
                urls.push("file:///tmp/many/photo-" + i + ".jpg")
            store("many files", () => ClipSource.urls(urls))

            rowView.load(m, rowOf("many files"), true)
            let more = null
            tryVerify(() => (more = findItem(rowView, i => i.objectName === "moreUrls")) !== null && more.visible, 3000)
            const flow = more.parent
            // The row's model holds the head it shows; the Repeater makes its pills one by one
            // after the count shows, so they are counted once they are all there.
            const head = () => rowView.view ? rowView.view.url_model.count : -1
            const pills = () => Array.from(flow.children).filter(
                              c => c !== more && c.visible && c.width > 0 && c.border !== undefined)
            tryVerify(() => head() >= 1 && head() === flow.shown_count
                            && pills().length === head(), 5000,
                      "head " + head() + ", pills " + pills().length)
            verify(head() <= 20, head())
            compare(more.children[0].text, "+" + (3000 - head()) + " more")
            const at = more.mapToItem(rowView, 0, 0)
            verify(at.y >= 0 && at.y + more.height <= rowView.height, "count inside the row: " + at.y)
            verify(at.x + more.width <= rowView.width, "count inside the row: " + at.x)
            shot("many-files-row")

            const v = show("many files")
            compare(v.url_model.total, 3000)
            let icons = 0
            tryVerify(() => (icons = countItems(v, i => i.objectName === "urlIcon")) > 0, 3000)
            verify(icons < 100, icons)
        }
        function countItems(item, pred) {
            let n = pred(item) ? 1 : 0
            for (let i = 0; i < item.children.length; ++i)
                n += countItems(item.children[i], pred)
            return n
        }

        // Text of 4,000 colour emoji: the pane lays out a head within the layout budget, a small
        // part of the text, and Show more adds to it (what each click adds, and how:
        // test_showMoreShowsTheItemsText), the selection made staying; the row shows a short
        // summary.
        function test_glyphHeavyTextShowsMore() {
            const cyclone = "\u{1F300}"
            store("emoji", () => ClipSource.text(cyclone.repeat(4000)))
            const v = show("emoji")
            tryVerify(() => v.text_area !== null)
            verify(v.has_more)
            const first = v.text_area.length
            verify(first <= 600, first)
            compare(v.shownText(0, first), cyclone.repeat(first / 2))
            const btn = findItem(v, i => i.objectName === "showMore")
            verify(btn !== null && btn.visible)
            compare(btn.text, "Show more")
            v.text_area.select(2, 6)
            mouseClick(btn)
            tryVerify(() => v.__shown_length > first)
            compare(v.text_area.selectedText, cyclone.repeat(2))
            compare(v.shownText(0, v.text_area.length), cyclone.repeat(v.__shown_length / 2))
            shot("emoji-pane")
            // A selection past the first part comes back with the text it needs; the selection
            // memory counts in the item's text.
            const far = v.text_area.length - 4
            v.text_area.select(far, far + 4)
            const kept = v.shownText(0, far).length
            show("text")
            compare(m.getSelection(rowOf("emoji")), [kept, kept + 4, kept + 4].join("_"))
            const again = show("emoji")
            tryVerify(() => again.text_area !== null)
            compare(again.text_area.selectedText, cyclone.repeat(2))
            compare(again.text_area.selectionStart, kept)

            rowView.load(m, rowOf("emoji"), true)
            let row = null
            tryVerify(() => (row = findItem(rowView, i => i.textFormat !== undefined && typeof i.text === "string"
                                                      && i.text.startsWith(cyclone))) !== null, 3000)
            verify(row.text.endsWith("\u2026"))
            verify(row.text.length <= 200, row.text.length)
        }

        // Show more shows the item's text as it is: after each click the text view holds a
        // prefix of it, wrapped as that prefix alone wraps (no break where a part starts, a word
        // or a run of emoji whole), and Ctrl+A, Ctrl+C copies exactly that prefix. Each click adds
        // a pane's height (costly glyphs: what the step's budget holds), lays out only what it
        // adds, and leaves the view and the selection where they were.
        function test_showMoreShowsTheItemsText_data() {
            const party = "\u{1F389}"
            let words = ""
            for (let i = 1; words.length < 9900; ++i)
                words += "m" + String(i).padStart(4, "0") + " " + party.repeat(i % 7) + " "
            let lines = ""
            for (let i = 1; i <= 40; ++i)
                lines += (i % 3 === 0 ? "line " + i : "long line " + i + " " + party.repeat(i * 4)) + "\n"
            return [
                { tag: "emoji", text: party.repeat(5000) },
                { tag: "words and emoji", text: words },
                { tag: "paragraphs", text: lines.trim() },
                // Cut into blocks of a part each where the budget cuts it: laid out whole at
                // every click, it would cost more at each.
                { tag: "a grapheme longer than any real one", text: "\u{1F44D}" + "\u{1F3FB}".repeat(4000), cut: true },
            ]
        }
        function test_showMoreShowsTheItemsText(data) {
            store(data.tag, () => ClipSource.text(data.text))
            const v = show(data.tag)
            tryVerify(() => v.text_area !== null)
            const area = v.text_area
            verify(v.has_more, area.length + " of " + v.__head.length)
            const btn = findItem(v, i => i.objectName === "showMore")
            const same = Qt.createQmlObject("import QtQuick; TextEdit { visible: false; textFormat: TextEdit.PlainText; wrapMode: TextEdit.WrapAnywhere }", top)
            same.font = area.font
            same.width = area.width - area.leftPadding - area.rightPadding
            const item = m.getVal(rowOf(data.tag))
            for (let click = 1; click <= 4 && v.has_more; ++click) {
                // The user has scrolled a little and selected a few characters.
                area.view_y = Math.min(area.view_y + area.view_height / 3, Math.max(0, area.height - area.view_height))
                const y = area.view_y
                area.select(3, 9)
                const selected = area.selectedText
                const height = area.contentHeight
                ClipSource.relaidTop(area)
                const before = v.__shown_length
                mouseClick(btn)
                // Where the step ends is found off the GUI thread; it is added when that answers.
                tryVerify(() => v.__shown_length > before, 5000, click + ": nothing added")
                const relaid = ClipSource.relaidTop(area)
                verify(relaid < 0 || relaid >= height - 3 * area.font.pixelSize - 60,
                       click + ": laid out again from " + relaid + " of " + height)
                compare(area.view_y, y, click + ": the view moved")
                compare(area.selectedText, selected, click + ": the selection moved")
                // A pane's height, or as much as the step's budget holds: eight of the pane's parts,
                // one inside a grapheme longer than any real one (which shows as one line).
                const budgetEnd = before + Utils.textShownLength(v.__head.substring(before), data.cut ? 1 : 8)
                if (v.has_more)
                    verify(area.contentHeight - height >= area.view_height || v.__shown_length === budgetEnd,
                           click + ": added " + (area.contentHeight - height) + " to a pane of " + area.view_height
                           + ", " + (v.__shown_length - before) + " of a budget of " + (budgetEnd - before))

                const shown = v.shownText(0, area.length)
                verify(shown.length > 0)
                compare(shown, item.substring(0, shown.length), click + ": not the item's text")
                // The view holds that text and only the block starts it counts.
                let held = ""
                let prev = 0
                v.__soft_breaks.forEach((at, i) => {
                    held += area.getText(prev, at + i)
                    prev = at + i + 1
                })
                held += area.getText(prev, area.length)
                compare(held.replace(/\u2029/g, "\n"), shown, click + ": the view holds other text")
                same.text = shown
                if (!data.cut)
                    compare(area.lineCount, same.lineCount, click + ": lines broken elsewhere")

                area.forceActiveFocus()
                keyClick(Qt.Key_A, Qt.ControlModifier)
                keyClick(Qt.Key_C, Qt.ControlModifier)
                tryVerify(() => ClipSource.clipboardText() === shown, 3000,
                          click + ": copied " + ClipSource.clipboardText().length + " of " + shown.length)
            }
            same.destroy()
            compare(m.getVal(rowOf(data.tag)), data.text)
        }

        // A text longer than the pane's first lines, with each kind of line end: the pane can
        // show all of it, and the view holds, wraps and copies the item's text as it is: a CR
        // LF is one line end and no character of it is dropped, a CR alone is a line end too.
        function test_wholeTextWithItsLineEnds_data() {
            // 9,632 characters in 33 lines.
            let lines = []
            for (let i = 1; i <= 33; ++i) {
                const head = "line " + i + " "
                const words = "lorem ipsum dolor sit amet ".repeat(12)
                lines.push((head + words).substring(0, i < 33 ? 290 : 288))
            }
            return [
                { tag: "33 lines, CR LF", text: lines.join("\r\n") },
                { tag: "33 lines, LF", text: lines.join("\n") },
                { tag: "33 lines, CR", text: lines.join("\r") },
            ]
        }
        function test_wholeTextWithItsLineEnds(data) {
            if (data.tag === "33 lines, CR LF")
                compare(data.text.length, 9632)
            store(data.tag, () => ClipSource.text(data.text))
            compare(m.getVal(rowOf(data.tag)), data.text)
            const v = show(data.tag)
            tryVerify(() => v.text_area !== null)
            const area = v.text_area
            const btn = findItem(v, i => i.objectName === "showMore")
            for (let click = 1; click <= 20 && v.has_more; ++click) {
                const before = v.__shown_length
                mouseClick(btn)
                tryVerify(() => v.__shown_length > before, 5000, click + ": nothing added")
            }
            verify(!v.has_more)
            const shown = v.shownText(0, area.length)
            compare(shown.length, data.text.length)
            compare(shown, data.text)
            // Laid out as the same lines with LF line ends.
            const same = Qt.createQmlObject("import QtQuick; TextEdit { visible: false; textFormat: TextEdit.PlainText; wrapMode: TextEdit.WrapAnywhere }", top)
            same.font = area.font
            same.width = area.width - area.leftPadding - area.rightPadding
            same.text = data.text.replace(/\r\n?/g, "\n")
            compare(area.lineCount, same.lineCount)
            same.destroy()
            // The last line, selected, is remembered where the item has it.
            const last = data.text.lastIndexOf("line 33")
            area.select(last, area.length)
            compare(v.shownText(area.selectionStart, area.selectionEnd), data.text.substring(last))
            show("text")
            compare(m.getSelection(rowOf(data.tag)), [last, data.text.length, data.text.length].join("_"))
            const again = show(data.tag)
            tryVerify(() => again.text_area !== null)
            compare(again.shownText(again.text_area.selectionStart, again.text_area.selectionEnd), data.text.substring(last))
            again.text_area.forceActiveFocus()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_C, Qt.ControlModifier)
            tryVerify(() => ClipSource.clipboardText() === data.text, 3000,
                      "copied " + ClipSource.clipboardText().length + " of " + data.text.length)
            shot("line-ends-" + data.tag.replace(/\W+/g, "-"))
        }

        // An inline image decoded while the pane's view is being made (in steps, as on a loaded
        // machine) shows once the view is there.
        function test_imageDecodedWhileTheViewIsMade() {
            const icon = "data:image/svg+xml," + encodeURIComponent(
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\">"
                + "<rect width=\"24\" height=\"24\" fill=\"#c0ffee\"/></svg>")
            store("icon html", () => ClipSource.html("<p>Icon <img src=\"" + icon + "\"> here</p>", "icon"))
            show("text")
            rendered.clear()
            pane.loadEx(m, rowOf("icon html"), true, true)
            verify(ClipSource.incubateUntilDecoding(top))
            tryVerify(() => rendered.count > 0, 5000)
            ClipSource.finishIncubation(top)
            const v = pane.details_view.view
            tryVerify(() => v && v.mid === ids["icon html"], 3000)
            tryVerify(() => !v.__pane.pending && v.__head.indexOf("data:image/png") >= 0, 5000,
                      "the view still waits for its image")
        }
        SignalSpy {
            id: rendered
            target: Utils
            signalName: "sigInlineImagesRendered"
        }

        function test_copyActions() {
            show("html")
            pane.triggerActionByIndex(1) // Remove formatting
            tryVerify(() => ClipSource.clipboardText() === "see example now", 3000)
        }
    }
}
