import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material
import KX.API 1.0
import QuickAppWindow 1.0
import "ctrls"
import "mainview"
import "details"

// The main window: title bar over a split view of the lists and the details pane, with the
// toasts, the confirmation dialog, the keyboard shortcuts and the controller.
QuickAppWindow {
    id: app

    property alias listsWnd: listContainer
    property alias detailWnd: detailsView
    property alias titlebar: titleBar
    property alias splitView: split
    property alias loaderConfirm: confirmLoader
    property alias appShortcuts: shortcuts
    readonly property real titlebarHeight: titleBar.height

    property WndData wd: WndData {
        property color clr_titlebar: SharedRefs.clr_titlebar
        Behavior on clr_titlebar {
            enabled: SharedRefs.animation_duration !== 0
            ColorAnimation { duration: SharedRefs.animation_duration }
        }
        readonly property url img_dv_bg: SharedRefs.is_dark ? "qrc:/logo/def_dark.png" : "qrc:/logo/def.png"
        readonly property real content_min_width: SharedRefs.list_min_width * 2.5
        readonly property real wnd_min_width: content_min_width
        readonly property real wnd_min_height: SharedRefs.lihv_plain * 6 + 90
    }

    function raiseWnd() {
        app.raise()
        app.requestActivate()
        app.requestUpdate()
    }

    function clearDetailedView() {
        detailsView.clear()
    }

    function updateDetailedViewByIndex(m, i) {
        detailsView.loadEx(m, i, SharedRefs.dv_visible, false)
    }

    function updateDetailedViewCur() {
        const list = listContainer.getCurList()
        if (!app.visible || !list || !list.model || list.currentIndex < 0
                || list.currentIndex >= list.count) {
            detailsView.clear()
            return
        }
        detailsView.loadEx(list.model, list.currentIndex, SharedRefs.dv_visible, true)
    }

    function getDetailPosStateName(v) {
        switch (parseInt(v)) {
        case IniUtil.dp_l:
            return "state_dv_l"
        case IniUtil.dp_r:
            return "state_dv_r"
        case IniUtil.dp_b:
            return "state_dv_b"
        }
        console.trace()
        return "state_dv_r"
    }

    // Geometry and the last settings are written before the window goes (a destroyed window can
    // no longer be read); the quit path and the close both come here, the first one writes.
    property bool __stored: false
    function storeOnQuit() {
        if (__stored)
            return
        __stored = true
        IniUtil.setIni(IniUtil.wnd_size(), Qt.size(app.width, app.height))
        IniUtil.setIni(IniUtil.wnd_pos(), Qt.point(app.x, app.y))
        SharedRefs.cleanup()
    }

    title: Constants.app_name
    visible: false
    color: SharedRefs.clr_bg
    flags: Qt.Window | Qt.FramelessWindowHint
           | (IniUtil.getIniBl(IniUtil.stay_on_top()) !== 0 ? Qt.WindowStaysOnTopHint : 0)
    minimumWidth: wd.wnd_min_width
    minimumHeight: wd.wnd_min_height
    Material.theme: SharedRefs.theme
    Material.accent: SharedRefs.clr_accent
    Material.background: SharedRefs.clr_bg

    // The stored geometry, fitted to the free area of the screen the window opens on. That area
    // may change after the fit: a panel that comes up after the program (as at log-in), or a
    // work area the window manager publishes late. Until the user moves or resizes the window,
    // it is fitted again.
    property rect __fitted
    function fitToFreeArea() {
        const r = Utils.getAvailableWndPos(IniUtil.getIni(IniUtil.wnd_pos()),
                                           IniUtil.getIni(IniUtil.wnd_size()))
        // One request: set one by one, each would start from where the window manager last put
        // a shown window.
        app.setGeometry(r.x, r.y, Math.max(r.width, app.minimumWidth),
                        Math.max(r.height, app.minimumHeight))
        __fitted = Qt.rect(app.x, app.y, app.width, app.height)
    }
    function isPlacedByUser() {
        // A pixel or two of rounding at fractional scales is not a move.
        const slack = 2
        return Math.abs(app.x - __fitted.x) > slack || Math.abs(app.y - __fitted.y) > slack
                || Math.abs(app.width - __fitted.width) > slack
                || Math.abs(app.height - __fitted.height) > slack
    }
    onFreeAreaChanged: {
        const byUser = isPlacedByUser()
        console.debug("[main] free area: window",
                      byUser ? "kept where the user put it" : "fitted again")
        if (!byUser)
            fitToFreeArea()
    }

    Component.onCompleted: fitToFreeArea()

    onClosing: storeOnQuit()

    onVisibleChanged: {
        if (visible) {
            // First: the pane's buttons load only while the window counts as visible.
            SharedRefs.wnd_app_visible = true
            raiseWnd()
            for (const list of [listContainer.cb, listContainer.pin]) {
                if (list.count > 0) {
                    list.enable_row_change_ani = false
                    list.currentIndex = 0
                    list.positionViewAtBeginning()
                    list.enable_row_change_ani = true
                }
            }
            const cur = listContainer.getCurList()
            if (cur)
                cur.forceActiveFocus()
            updateDetailedViewCur()
        } else {
            titleBar.clearFilter()
            listContainer.updateViewAnimation(false)
            listContainer.switch2Main()
            listContainer.updateViewAnimation(true)
        }
        SharedRefs.wnd_app_visible = visible
        Utils.sigWndVisibleChanged(visible, app)
    }

    // A drag on any free area moves the window.
    MouseWndMover {
        wnd_move_target: app
        wnd_anchor: app.contentItem
        z: -2
    }

    TitleBar {
        id: titleBar
        width: parent.width
        z: 1
        color: app.wd.clr_titlebar
        onSigFilterTextChanged: function (is_main, text, tag, clr) {
            const list = is_main ? listContainer.cb : listContainer.pin
            list.currentIndex = -1
            list.model.setFilterRegExpWithTag(text, tag, clr)
        }
    }

    SplitView {
        id: split

        property bool is_dv_focused: false

        function reorderForDetailPos(pos) {
            const dvFirst = parseInt(pos) === IniUtil.dp_l
            const dvIndex = dvFirst ? 0 : 1
            if (split.itemAt(dvIndex) !== detailsView)
                split.moveItem(1 - dvIndex, dvIndex)
        }

        function arrange() {
            reorderForDetailPos(SharedRefs.dv_pos)
            split.state = SharedRefs.dv_visible ? app.getDetailPosStateName(SharedRefs.dv_pos)
                                                : "state_dv_h"
        }

        function updateListMinimums() {
            if (split.state === "state_dv_b"
                    || (split.state === "state_dv_h" && SharedRefs.dv_pos === IniUtil.dp_b)) {
                const mode = SharedRefs.item_height_type
                listContainer.SplitView.minimumHeight = mode === IniUtil.liht_plain
                        ? SharedRefs.lihv_plain
                        : mode === IniUtil.liht_dynamic ? SharedRefs.lihv_default
                                                        : SharedRefs.getCustomLIHV(mode)
                listContainer.SplitView.minimumWidth = 0
            } else {
                listContainer.SplitView.minimumWidth = SharedRefs.list_min_width
                listContainer.SplitView.minimumHeight = 0
            }
        }

        y: titleBar.height
        z: -1
        width: parent.width
        height: parent.height - titleBar.height
        orientation: Qt.Horizontal

        handle: SplitViewHandle {
            is_focused: split.is_dv_focused
            is_show: SharedRefs.dv_visible
            is_horizontal: split.orientation === Qt.Horizontal
        }

        ListContainer {
            id: listContainer
            SplitView.fillWidth: true
            SplitView.fillHeight: true
            Component.onCompleted: split.updateListMinimums()
            onCurrentItemChanged: {
                if (!currentItem)
                    return
                titleBar.text_filter.switchFilter(currentItem === listContainer.cb)
                app.updateDetailedViewCur()
                currentItem.forceActiveFocus()
            }
        }

        DetailsViewEx {
            id: detailsView
            visible_detailed_view: SharedRefs.dv_visible
            is_vertical: SharedRefs.dv_pos === IniUtil.dp_b
            is_flip: SharedRefs.dv_pos === IniUtil.dp_l
            opacity: 1
            visible: opacity !== 0
            Behavior on opacity {
                NumberAnimation { duration: SharedRefs.animation_duration }
            }
        }

        states: [
            State {
                name: "state_dv_r"
                PropertyChanges {
                    split.orientation: Qt.Horizontal
                    detailsView.SplitView.preferredWidth: split.width / 2
                    detailsView.SplitView.minimumWidth: detailsView.ctrl_length
                    detailsView.SplitView.maximumWidth: Infinity
                    detailsView.SplitView.minimumHeight: 0
                    detailsView.SplitView.maximumHeight: Infinity
                }
            },
            State {
                name: "state_dv_l"
                PropertyChanges {
                    split.orientation: Qt.Horizontal
                    detailsView.SplitView.preferredWidth: split.width / 2
                    detailsView.SplitView.minimumWidth: detailsView.ctrl_length
                    detailsView.SplitView.maximumWidth: Infinity
                    detailsView.SplitView.minimumHeight: 0
                    detailsView.SplitView.maximumHeight: Infinity
                }
            },
            State {
                name: "state_dv_b"
                PropertyChanges {
                    split.orientation: Qt.Vertical
                    detailsView.SplitView.preferredHeight: split.height / 2
                    detailsView.SplitView.minimumHeight: detailsView.ctrl_length
                    detailsView.SplitView.maximumHeight: Infinity
                    detailsView.SplitView.minimumWidth: 0
                    detailsView.SplitView.maximumWidth: Infinity
                }
            },
            State {
                name: "state_dv_h"
                PropertyChanges {
                    split.orientation: SharedRefs.dv_pos === IniUtil.dp_b ? Qt.Vertical : Qt.Horizontal
                    detailsView.SplitView.preferredWidth: detailsView.ctrl_length
                    detailsView.SplitView.minimumWidth: SharedRefs.dv_pos === IniUtil.dp_b ? 0 : detailsView.ctrl_length
                    detailsView.SplitView.maximumWidth: SharedRefs.dv_pos === IniUtil.dp_b ? Infinity : detailsView.ctrl_length
                    detailsView.SplitView.preferredHeight: detailsView.ctrl_length
                    detailsView.SplitView.minimumHeight: SharedRefs.dv_pos === IniUtil.dp_b ? detailsView.ctrl_length : 0
                    detailsView.SplitView.maximumHeight: SharedRefs.dv_pos === IniUtil.dp_b ? detailsView.ctrl_length : Infinity
                }
            }
        ]

        onStateChanged: {
            if (split.is_dv_focused) {
                const list = listContainer.getCurList()
                if (list)
                    list.forceActiveFocus()
            }
            updateListMinimums()
        }

        Component.onCompleted: arrange()

        Connections {
            target: SharedRefs
            function onDv_visibleChanged() {
                split.arrange()
                app.updateDetailedViewCur()
            }
            function onDv_posChanged() {
                split.arrange()
            }
        }
    }

    ToastObj {
        wnd_list: [app, null]
        width: SharedRefs.list_min_width + 60
        anchors.horizontalCenter: parent.horizontalCenter
    }

    Loader {
        id: confirmLoader

        property var __request: null

        function run(msg, func) {
            __request = {
                "msg": msg,
                "func": func
            }
            if (active && status === Loader.Ready)
                __open()
            else
                active = true
        }

        function __open() {
            if (!__request || !item)
                return
            item.msg = __request.msg
            item.fun4Closed = __request.func
            __request = null
            item.open()
        }

        active: false
        sourceComponent: ConfirmDialog {
            app: app
            titlebar: titleBar
        }
        onStatusChanged: {
            if (status === Loader.Ready)
                __open()
        }
    }

    AppShortcuts {
        id: shortcuts
    }

    AppConnections {
        app: app
    }
}
