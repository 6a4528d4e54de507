import QtQuick
import QtTest
import KX.API 1.0
import "qrc:/qml/details"
import "itemstore.js" as Items

// Colour emoji never reach a styled (raised, outlined, sunken) text: Qt draws their bitmaps past
// the end of its glyph buffer there. A colour offered with a text of its own shows that text in
// its row, so any text can reach the colour views.
Item {
    id: top
    width: 700
    height: 500

    DetailsViewEx {
        id: pane
        anchors.fill: parent
        visible_detailed_view: true
    }
    DetailsView {
        id: rowView
        y: parent.height - height
        width: 300
        height: 60
        wndListsWidth: 300
    }

    TestCase {
        id: glyphs
        name: "ColorGlyphs"
        when: windowShown

        property var ids: ({})
        readonly property var m: PagedModelMain
        readonly property font uiFont: Qt.font({ family: SharedRefs.ft_name, pointSize: SharedRefs.ft_sz + 2 })

        function store(kind, fill) { ids[kind] = Items.store(glyphs, m, kind, fill) }
        function rowOf(kind) { return m.proxyIndexOfID(ids[kind]) }

        function initTestCase() {
            SharedRefs.wnd_app_visible = true
            store("party", () => ClipSource.color("#ff8000", "Sunset \u{1F389}"))
            store("family", () => ClipSource.color("#3366cc", "\u{1F468}\u200d\u{1F469}\u200d\u{1F467} blue"))
            store("cjk", () => ClipSource.color("#cc0000", "\u7ea2\u8272"))
            store("plain", () => ClipSource.color("#00aa00"))
            for (const k in ids)
                verify(rowOf(k) >= 0, k)
        }

        // The visible texts drawn with a style, below item.
        function styledTexts(item) {
            let out = []
            if (!item || !item.visible)
                return out
            if ("styleColor" in item && "text" in item && item.style !== Text.Normal)
                out.push(item)
            for (let i = 0; i < item.children.length; ++i)
                out = out.concat(styledTexts(item.children[i]))
            return out
        }
        function texts(item) {
            let out = []
            if (!item || !item.visible)
                return out
            if ("styleColor" in item && "text" in item)
                out.push(item)
            for (let i = 0; i < item.children.length; ++i)
                out = out.concat(texts(item.children[i]))
            return out
        }
        function showRow(kind) {
            rowView.load(m, rowOf(kind), true)
            tryVerify(() => rowView.view && rowView.view.mid === ids[kind], 3000)
            return rowView.view
        }
        function showPane(kind) {
            pane.loadEx(m, rowOf(kind), true, true)
            tryVerify(() => pane.details_view.view && pane.details_view.view.mid === ids[kind], 3000)
            return pane.details_view.view
        }

        function test_colorBitmapGlyphsFound_data() {
            return [
                { tag: "notation", text: "#ff8000", want: false },
                { tag: "accent", text: "caf\u00e9", want: false },
                { tag: "cjk", text: "\u4e2d\u6587", want: false },
                { tag: "hebrew", text: "\u05e9\u05dc\u05d5\u05dd", want: false },
                { tag: "empty", text: "", want: false },
                { tag: "party popper", text: "Sunset \u{1F389}", want: true },
                { tag: "zwj family", text: "a \u{1F468}\u200d\u{1F469}\u200d\u{1F467}", want: true },
            ]
        }
        function test_colorBitmapGlyphsFound(data) {
            compare(Utils.drawsColorBitmapGlyphs(data.text, uiFont), data.want)
        }

        // Decided by the emoji themselves, not by the check the views use: a check blind to a
        // kind of colour font would pass any style.
        function test_rowAndPaneStyleNoColorGlyphs_data() {
            return [
                { tag: "party", kind: "party", summary: "Sunset \u{1F389}", emoji: "\u{1F389}" },
                { tag: "family", kind: "family", summary: "\u{1F468}\u200d\u{1F469}\u200d\u{1F467} blue", emoji: "\u{1F468}" },
            ]
        }
        function test_rowAndPaneStyleNoColorGlyphs(data) {
            const row = showRow(data.kind)
            // The row still shows the colour's own text.
            tryVerify(() => texts(row).some(t => t.text === data.summary), 2000)
            const withEmoji = (item) => texts(item).filter(t => String(t.text).indexOf(data.emoji) >= 0)
            verify(withEmoji(row).length >= 1, "the row shows the emoji")
            for (const t of withEmoji(row))
                compare(t.style, Text.Normal, "row text: " + t.text)
            const view = showPane(data.kind)
            tryVerify(() => texts(view).length >= 5, 2000)
            for (const t of withEmoji(view))
                compare(t.style, Text.Normal, "pane text: " + t.text)
        }

        // Texts without colour glyphs keep their raised shadow, in rows and in the pane.
        function test_notationsKeepTheirShadow() {
            for (const kind of ["plain", "cjk"]) {
                const row = showRow(kind)
                tryVerify(() => styledTexts(row).length === 1, 2000, kind)
                compare(styledTexts(row)[0].style, Text.Raised)
            }
            const view = showPane("party")
            tryVerify(() => styledTexts(view).length >= 5, 2000)
            for (const t of styledTexts(view))
                compare(t.style, Text.Raised)
        }
    }
}
