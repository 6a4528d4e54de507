import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// The tag colour picker: a round button in the chosen colour; a click lists the seven tag
// colours, the wheel steps through them.
ComboBox {
    id: control

    readonly property var palette_entries: [
        { name: qsTr("Red"), clr: "#D32F2F" },
        { name: qsTr("Yellow"), clr: "#F9A825" },
        { name: qsTr("Green"), clr: "#388E3C" },
        { name: qsTr("Blue"), clr: "#1976D2" },
        { name: qsTr("Purple"), clr: "#7B1FA2" },
        { name: qsTr("Orange"), clr: "#F57C00" },
        { name: qsTr("Gray"), clr: "#424242" }
    ]
    // The chosen colour as stored ("#D32F2F").
    readonly property string clr: palette_entries[Math.max(0, currentIndex)].clr

    function step(delta) {
        const n = palette_entries.length
        currentIndex = ((currentIndex + delta) % n + n) % n
        activated(currentIndex)
    }

    model: palette_entries
    textRole: "name"
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 0
    topInset: 0
    bottomInset: 0
    implicitWidth: 30
    implicitHeight: 30
    indicator: null
    contentItem: Item {}

    Accessible.name: palette_entries[Math.max(0, currentIndex)].name

    background: Item {
        // The focus mark: a ring around the circle.
        Rectangle {
            objectName: "focusRing"
            anchors.centerIn: parent
            width: circle.width + 8
            height: width
            radius: width / 2
            visible: control.visualFocus
            color: "transparent"
            border.width: 2
            border.color: control.Material.accent
        }
        Rectangle {
            id: circle
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height)
            height: width
            radius: width / 2
            color: control.clr
            border.width: 1
            border.color: Qt.darker(control.clr, 1.2)
            opacity: control.hovered ? 0.85 : 1
            layer.enabled: true
            layer.effect: ElevationEffect { elevation: control.hovered ? 5 : 2 }
            Behavior on color { ColorAnimation { duration: 200 } }
        }
    }

    delegate: ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        readonly property bool is_chosen: control.currentIndex === index
        width: ListView.view ? ListView.view.width : control.width
        height: control.height + 10
        hoverEnabled: true
        padding: 0
        Accessible.name: modelData.name
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: entry.height - 10
                height: width
                radius: width / 2
                color: entry.modelData.clr
                opacity: entry.hovered ? 0.8 : 1
                border.width: entry.is_chosen ? 2.5 : 1
                border.color: Qt.darker(entry.modelData.clr, entry.is_chosen ? 1.1 : 1.3)
                layer.enabled: entry.is_chosen
                layer.effect: ElevationEffect { elevation: 5 }
            }
        }
        background: null
    }

    popup: Popup {
        y: control.height + 2
        x: (control.width - width) / 2
        width: control.height + 20
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            interactive: false
        }
    }

    WheelHandler {
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            if (event.angleDelta.y === 0)
                return
            control.step(event.angleDelta.y > 0 ? 1 : -1)
            control.popup.close()
        }
    }
}
