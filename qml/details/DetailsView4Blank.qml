import QtQuick

// Nothing to show: the window's faint logo.
DetailsViewAbstract {
    id: root
    property url img_src: ""
    Image {
        anchors.centerIn: parent
        width: 128
        height: 128
        fillMode: Image.Pad
        asynchronous: true
        cache: true
        source: root.img_src
    }
}
