import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import KX.API 1.0
import "qrc:/qml/ctrls"

// The update window: checks once when it opens, then says the result or shows the new version
// with its release notes and offers the download.
AbstractWnd {
    id: wnd

    // 0: checking (or its result), 1: a new version was found.
    property int page: 0
    property bool is_checking: true
    property string status_text: qsTr("Checking for updates")
    property string new_version: ""
    property string relnote_html: ""

    content_wanted_width: page === 0 ? 350 : 675
    content_wanted_height: page === 0 ? 150 : 360
    resize_duration: 200

    // Release notes come from the network: only web and mail links open.
    function openLink(link) {
        const url = String(link).trim()
        const scheme = url.indexOf(":") > 0 ? url.slice(0, url.indexOf(":")).toLowerCase() : ""
        if (scheme !== "http" && scheme !== "https" && scheme !== "mailto") {
            console.warn("[updater]", "link not opened, scheme:", scheme)
            return false
        }
        return Qt.openUrlExternally(url)
    }

    function download() {
        if (AppUpdater.downloadNewVersion()) {
            wnd.closeWithAni()
            Utils.sigQuitApp()
        } else {
            Utils.sigShowTrayText(qsTr("Failed to auto-open browser to download."))
            console.error("[updater]", "failed to open the download page")
        }
    }

    // Closed before the answer came: nobody waits for it, and a later check starts afresh.
    Component.onDestruction: AppUpdater.abortCheck()

    // Deferred: a check that finds an update asks the controller to open this window, which
    // must already exist by then.
    Timer {
        interval: 0
        running: true
        onTriggered: AppUpdater.checkSilently()
    }

    Connections {
        target: AppUpdater
        function onSigFoundUpdates(version_num, relnote_html) {
            wnd.new_version = version_num
            wnd.relnote_html = relnote_html
            wnd.is_checking = false
            wnd.page = 1
        }
        function onSigCheckFailed() {
            wnd.page = 0
            wnd.status_text = qsTr("Failed to check for updates")
            wnd.is_checking = false
        }
        function onSigNoUpdates() {
            wnd.page = 0
            wnd.status_text = qsTr("You're up to date!")
            wnd.is_checking = false
        }
    }

    StackLayout {
        parent: wnd.main_box
        anchors.fill: parent
        anchors.margins: 15
        anchors.bottomMargin: 0
        currentIndex: wnd.page

        ColumnLayout {
            Item { Layout.fillHeight: true }
            Label {
                objectName: "statusText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: wnd.status_text
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.ft_sz + 1
            }
            ProgressBar {
                objectName: "checkingBar"
                visible: wnd.is_checking
                indeterminate: true
                Layout.fillWidth: true
                Layout.leftMargin: 38
                Layout.rightMargin: 38
            }
            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            spacing: 8

            Label {
                objectName: "foundTitle"
                text: qsTr("A new version is available!")
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.ft_sz + 1
                font.bold: true
            }
            Label {
                objectName: "foundText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: Constants.app_name + " " + wnd.new_version + " "
                      + qsTr("is now available (you have %1).").arg(Constants.app_ver) + "\n"
                      + qsTr("Would you like to download it now?")
                font.family: SharedRefs.ft_name
                font.pointSize: SharedRefs.ft_sz
                font.italic: true
            }
            Flickable {
                id: notesView
                objectName: "notesView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: notes.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick
                ScrollIndicator.vertical: ScrollIndicator { active: notesHover.hovered }

                HoverHandler { id: notesHover }

                Text {
                    id: notes
                    objectName: "notes"
                    width: notesView.width
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    // Rich text takes its link colour from a style sheet.
                    text: "<style>a { color: " + wnd.Material.accent + "; }</style>"
                          + Utils.containedRichText(wnd.relnote_html)
                    color: SharedRefs.clr_text_muted
                    font.family: SharedRefs.ft_name
                    font.pointSize: SharedRefs.ft_sz
                    onLinkActivated: link => wnd.openLink(link)

                    HoverHandler {
                        cursorShape: notes.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }
            Row {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "btnDownload"
                    flat: true
                    font: SharedRefs.ft
                    text: qsTr("Download") + " && " + qsTr("Quit")
                    onClicked: wnd.download()
                }
                Button {
                    objectName: "btnCancel"
                    flat: true
                    font: SharedRefs.ft
                    text: qsTranslate("Global", "Cancel")
                    onClicked: wnd.closeWithAni()
                }
            }
        }
    }
}
