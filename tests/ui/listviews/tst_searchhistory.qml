import QtQuick
import QtTest
import KX.API 1.0
import "qrc:/qml/mainview"

// Search as you type, and the search history: saved on leaving a field, newest first, at most
// 20 distinct texts, walked by Up and Down.
Item {
    id: top
    width: 400
    height: 100

    TextFilterBox {
        id: box
        width: 300
        height: 28
    }
    TextInput { id: elsewhere; y: 50; width: 50; height: 20 }

    SignalSpy { id: spy; target: box; signalName: "sigTextChanged" }

    TestCase {
        name: "SearchHistory"
        when: windowShown

        function stored() { return JSON.parse(IniUtil.getSearchHistoryRaw()) }
        function search(text, pin) {
            box.switchFilter(!pin)
            box.getFocus()
            const f = pin ? box.field_pin : box.field_main
            f.text = text
            elsewhere.forceActiveFocus()
        }
        function init() {
            box.clearTexts()
            IniUtil.setSearchHistoryRaw("[]")
            box.loadHistory()
            box.switchFilter(true)
            spy.clear()
        }

        function test_debounce() {
            box.getFocus()
            keyClick(Qt.Key_A); keyClick(Qt.Key_B); keyClick(Qt.Key_C)
            compare(spy.count, 0)
            tryCompare(spy, "count", 1, 1000)
            compare(spy.signalArguments[0][0], true)
            compare(spy.signalArguments[0][1], "abc")
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_Return)
            compare(spy.count, 2) // Enter filters at once
            compare(spy.signalArguments[1][1], "abcd")
            wait(350)
            compare(spy.count, 2) // and the pending timer is stopped
        }

        function reports(from) {
            const out = []
            for (let i = from; i < spy.count; ++i)
                out.push((spy.signalArguments[i][0] ? "main:" : "pin:") + spy.signalArguments[i][1])
            return out.sort()
        }

        // Each field reports its own change: text in both within the 250 ms loses neither, and
        // clearing both (the window hides) unfilters both lists at once.
        function test_bothFieldsReported() {
            box.field_main.text = "one"
            box.field_pin.text = "two"
            tryCompare(spy, "count", 2, 1000)
            compare(reports(0), ["main:one", "pin:two"])
            box.field_main.text = "three"
            box.field_pin.text = "four"
            box.clearTexts()
            compare(reports(2), ["main:", "pin:"])
            wait(350)
            compare(spy.count, 4)
        }

        function test_saveDistinctNewestFirst() {
            search("Foo")
            search("  bar ", true)
            search("foo")
            search("   ")
            const h = stored()
            compare(h.length, 2)
            compare(h[0].text, "foo")
            compare(h[0].source, "clipboard")
            compare(h[1].text, "bar")
            compare(h[1].source, "pin")
            verify(Math.abs(h[0].ts - Date.now() / 1000) < 60)
            compare(Object.keys(h[0]).join(","), "text,source,ts")
        }

        function test_keepsTwenty() {
            for (let i = 1; i <= 21; ++i)
                search("query " + i)
            const h = stored()
            compare(h.length, 20)
            compare(h[0].text, "query 21")
            compare(h[19].text, "query 2")
        }

        function test_badStoredHistory_data() {
            return [
                { tag: "not JSON", raw: "{oops", count: 0 },
                { tag: "not an array", raw: "{\"text\":\"a\"}", count: 0 },
                { tag: "non-objects dropped", raw: "[1, \"x\", null, [], {\"text\": 5}, {\"text\": \"ok\"}]", count: 1 },
            ]
        }
        function test_badStoredHistory(data) {
            IniUtil.setSearchHistoryRaw(data.raw)
            box.loadHistory()
            compare(box.history.length, data.count)
            search("new")
            compare(stored().length, data.count + 1)
            compare(stored()[0].text, "new")
        }

        function test_walk() {
            IniUtil.setSearchHistoryRaw(JSON.stringify([
                { text: "c", source: "clipboard", ts: 3 },
                { text: "b", source: "clipboard", ts: 2 },
                { text: "a", source: "clipboard", ts: 1 }]))
            box.loadHistory()
            box.getFocus()
            const f = box.field_main
            keyClick(Qt.Key_Up); compare(f.text, "c")
            keyClick(Qt.Key_Up); compare(f.text, "")
            keyClick(Qt.Key_Up); compare(f.text, "a")
            keyClick(Qt.Key_Up); compare(f.text, "b")
            compare(spy.signalArguments[spy.count - 1][1], "b") // filters at once
            keyClick(Qt.Key_Down); compare(f.text, "a")
            keyClick(Qt.Key_Down); compare(f.text, "")
            keyClick(Qt.Key_Down); compare(f.text, "c")

            // A typed entry text starts one step from it.
            f.text = "B"
            keyClick(Qt.Key_Up); compare(f.text, "c")
            f.text = "b"
            keyClick(Qt.Key_Down); compare(f.text, "a")
        }

        // Hiding the window clears the fields with the focus still in one: its search is kept.
        function test_clearKeepsFocusedSearch() {
            search("older")
            box.getFocus()
            box.field_main.text = " kiwi "
            box.field_pin.text = "not focused"
            box.clearTexts()
            compare(box.field_main.text, "")
            compare(box.field_pin.text, "")
            compare(stored().map(e => e.text), ["kiwi", "older"])
        }

        function test_emptyHistoryLeavesKeys() {
            box.getFocus()
            box.field_main.text = "x"
            keyClick(Qt.Key_Up)
            compare(box.field_main.text, "x")
        }
    }
}
