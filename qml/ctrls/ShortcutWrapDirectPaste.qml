import QtQuick

// F1 to F9 paste the first nine rows of the shown list.
Item {
    id: wrap

    signal sigDirectPasteIndexFunctionKey(int index)

    Repeater {
        model: 9
        Item {
            required property int index
            Shortcut {
                sequence: "F" + (index + 1)
                autoRepeat: false
                onActivated: wrap.sigDirectPasteIndexFunctionKey(index)
            }
        }
    }
}
