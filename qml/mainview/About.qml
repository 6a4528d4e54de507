import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import KX.API 1.0
import "../ctrls"
import "../FontVars.js" as FV

// The About window: logo (a click spins it), name, version, slogan and the links.
AbstractWnd {
    id: wnd

    readonly property color clr_ver_bg: SharedRefs.is_dark ? SharedRefs.clr_accent : "#fb2d54"
    readonly property int content_width: 550
    readonly property int content_height: 330

    content_wanted_width: content_width
    content_wanted_height: content_height

    // The first syllable of a name: leading consonants, the vowels, one consonant after them.
    function firstSyllable(name) {
        const m = String(name).match(/^[^aeiouy]*[aeiouy]+[^aeiouy]?/i)
        return m ? m[0] : String(name)
    }

    Item {
        parent: wnd.main_box
        anchors.fill: parent

        Row {
            anchors.fill: parent

            Item {
                width: wnd.wd.shadow_len
                height: parent.height
            }

            Item {
                id: logoArea
                width: parent.width - wnd.wd.shadow_len - textArea.width
                height: parent.height

                Image {
                    id: logo
                    objectName: "logo"
                    anchors.centerIn: parent
                    width: 128
                    height: 128
                    sourceSize: Qt.size(128, 128)
                    source: "qrc:/logo/256.png"
                    fillMode: Image.Pad
                    smooth: true

                    transform: Rotation {
                        id: spin
                        objectName: "spin"
                        origin.x: logo.width / 2
                        origin.y: logo.height / 2
                        axis { x: 0; y: 1; z: 0 }
                        angle: 0
                    }

                    NumberAnimation {
                        id: spinAni
                        objectName: "spinAni"
                        target: spin
                        property: "angle"
                        duration: 1800
                        easing.type: Easing.OutBounce
                        easing.amplitude: 2.0
                        easing.period: 1.5
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: mouse => {
                            if (spinAni.running)
                                return
                            spinAni.from = 0
                            spinAni.to = mouse.x < width / 2 ? -360 : 360
                            spinAni.start()
                        }
                    }
                }
            }

            Item {
                id: textArea
                width: wnd.content_width * 3 / 5
                height: parent.height

                ColumnLayout {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 22

                    Row {
                        spacing: 11

                        Item {
                            width: appName.implicitWidth
                            height: appName.implicitHeight + 4.5 + 4.5

                            Text {
                                id: appName
                                objectName: "appName"
                                text: Constants.app_name
                                font.family: "Segoe UI"
                                font.pointSize: 30
                                font.bold: true
                                opacity: 0.9
                                color: wnd.Material.foreground
                            }
                            TextMetrics {
                                id: syllable
                                font: appName.font
                                text: wnd.firstSyllable(Constants.app_name)
                            }
                            Rectangle {
                                anchors.top: appName.bottom
                                anchors.topMargin: 4.5
                                width: syllable.advanceWidth
                                height: 4.5
                                color: wnd.clr_ver_bg
                            }
                        }

                        Item {
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.verticalCenterOffset: -4.5
                            width: pill.width
                            height: pill.height

                            RectangularGlow {
                                anchors.fill: pill
                                glowRadius: 4.5
                                spread: 0.1
                                color: wnd.clr_ver_bg
                                opacity: 0.8
                                cornerRadius: pill.radius + 4.5
                            }
                            Rectangle {
                                id: pill
                                width: verText.implicitWidth + 24
                                height: verText.implicitHeight + 9
                                radius: height / 2
                                color: wnd.clr_ver_bg

                                Text {
                                    id: verText
                                    objectName: "version"
                                    anchors.centerIn: parent
                                    text: Constants.app_ver + Utils.versionEx()
                                    color: "white"
                                    font: SharedRefs.ft
                                }
                            }
                        }
                    }

                    Text {
                        objectName: "slogan"
                        text: qsTr("A Linux Clipboard Tool")
                        color: SharedRefs.clr_text_muted
                        font.family: SharedRefs.ft_name
                        font.pointSize: SharedRefs.ft_sz + 2
                        font.weight: Font.Light
                        lineHeight: 1.25
                    }

                    Row {
                        spacing: 22 * 1.4

                        AboutBtn {
                            text: SharedRefs.is_cn ? FV.Weibo : FV.Twitter
                            tooltip_str: "@Maelor"
                            onClicked: Qt.openUrlExternally(SharedRefs.is_cn ? Constants.url_sns_cn
                                                                             : Constants.url_sns)
                        }
                        AboutBtn {
                            text: FV.About_email
                            tooltip_str: qsTr("Contact")
                            onClicked: Qt.openUrlExternally("mailto:" + Constants.url_emial_addr)
                        }
                        AboutBtn {
                            text: FV.About_home
                            tooltip_str: qsTr("Homepage")
                            onClicked: Qt.openUrlExternally(Constants.url_home)
                        }
                        AboutBtn {
                            text: FV.Dribble
                            tooltip_str: qsTr("Designer")
                            onClicked: Qt.openUrlExternally(Constants.url_designer)
                        }
                    }
                }
            }
        }
    }
}
