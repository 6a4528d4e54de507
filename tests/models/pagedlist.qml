import QtQuick
import QtQuick.Controls

// A list over a paged model with the keys of the main window's lists: PageDown/PageUp scroll
// by one view height, End/Home go to the ends.
ListView {
    id: list
    width: 300
    height: 1200
    model: pagedModel
    clip: true
    focus: true
    boundsBehavior: Flickable.StopAtBounds
    cacheBuffer: 120

    ScrollBar.vertical: ScrollBar {
        objectName: "bar"
        policy: ScrollBar.AlwaysOn
        minimumSize: 0.05
        width: 16
    }

    delegate: Item {
        required property int index
        required property var model
        property var rid: model.rn_id
        width: ListView.view.width
        height: 30
        onRidChanged: tracker.seen(index, rid)
        Component.onCompleted: tracker.seen(index, rid)
        Text {
            text: model.rn_plain === undefined ? "" : model.rn_plain
        }
    }

    Keys.onPressed: event => {
        const top = originY;
        const bottom = originY + Math.max(0, contentHeight - height);
        if (event.key === Qt.Key_PageDown)
            contentY = Math.min(contentY + height, bottom);
        else if (event.key === Qt.Key_PageUp)
            contentY = Math.max(contentY - height, top);
        else if (event.key === Qt.Key_End)
            positionViewAtEnd();
        else if (event.key === Qt.Key_Home)
            positionViewAtBeginning();
        else
            return;
        event.accepted = true;
    }
}
