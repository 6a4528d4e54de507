import QtQuick
import QtQuick.Controls.Material
import KX.API 1.0

// Up to max_count messages stacked in one popup; each fades in, stays for its duration, fades
// out and goes. A further message removes the oldest at once.
Popup {
    id: popup

    property int max_count: 3
    property var __labels: []

    opacity: 0.95
    closePolicy: Popup.NoAutoClose
    padding: 8
    height: 0

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0.0; to: 0.95; duration: 150 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 0.95; to: 0.0; duration: 150 }
    }

    Behavior on height {
        NumberAnimation { duration: 200 }
    }

    contentItem: Column {
        id: column
        width: popup.availableWidth
    }

    function showText(text, duration) {
        if (duration === undefined)
            duration = 5000
        while (__labels.length >= max_count)
            __remove(__labels[0])
        const label = labelComponent.createObject(column, {
                                                      "text": text,
                                                      "duration": duration
                                                  })
        __labels.push(label)
        Qt.callLater(__updateHeight)
        if (!opened)
            open()
    }

    // The number of messages shown (for tests and the loader).
    function count() {
        return __labels.length
    }
    function texts() {
        return __labels.map(l => l.text)
    }

    function __remove(label) {
        const i = __labels.indexOf(label)
        if (i < 0)
            return
        __labels.splice(i, 1)
        label.visible = false
        label.parent = null
        label.destroy()
        Qt.callLater(__updateHeight)
        if (__labels.length === 0)
            close()
    }

    function __updateHeight() {
        let h = topPadding + bottomPadding
        for (const l of __labels)
            h += l.height
        height = h
    }

    property Component labelComponent: Label {
        id: label

        property int duration: 5000

        width: column.width
        font.family: SharedRefs.ft_name
        font.pointSize: SharedRefs.ft_sz
        font.italic: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        topPadding: 13
        bottomPadding: 13
        opacity: 0

        onHeightChanged: Qt.callLater(popup.__updateHeight)

        NumberAnimation on opacity {
            from: 0
            to: 1
            duration: 500
        }
        Timer {
            running: true
            interval: label.duration
            onTriggered: fadeOut.start()
        }
        NumberAnimation {
            id: fadeOut
            target: label
            property: "opacity"
            to: 0
            duration: 500
            onFinished: popup.__remove(label)
        }
    }
}
