import QtQuick
import QtQuick.Window

Window {
    id: root
    title: "Nestrel"
    width: 400
    height: 300
    visible: false
}
