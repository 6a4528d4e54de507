import QtQuick
import KX.API 1.0

// The main window's controller: carries out the requests of the window, of the views (through
// SharedRefs), of the application objects and the tray menu (through Utils) and of the update
// checker.
Item {
    id: ctrl

    property var app: null

    // Proxy model of a paged model: actions on data take rows of the proxies.
    function proxyOf(m) {
        return m && m.isPin() ? ModelPin : ModelMain
    }

    function hideWnd() {
        app.hide()
    }

    function showAndRaise() {
        app.show()
        app.raiseWnd()
    }

    // Paste proxy row index of model into the window that had the focus, hiding the window as
    // the setting hide_wnd_when says.
    function directPaste(model, index) {
        if (!model || index < 0)
            return
        const hww = IniUtil.getIniInt(IniUtil.hide_wnd_when())
        let keepOpen = false
        let savedFlags = 0
        if (hww === IniUtil.hww_item_pasted || hww === IniUtil.hww_focus_lost) {
            if (app.titlebar.text_filter.curText() !== "") {
                // Hiding clears the filter, which can move the row: find it again by its id.
                const id = model.getID(index)
                hideWnd()
                index = model.proxyIndexOfID(id)
            } else {
                hideWnd()
            }
        } else if (hww === IniUtil.hww_manually_close) {
            keepOpen = true
            savedFlags = app.flags
            app.flags = savedFlags | Qt.WindowStaysOnTopHint
        } else {
            // An unknown value keeps the window open; the target window is then raised
            // explicitly, or the paste would land in this window.
            console.trace()
            keepOpen = true
            savedFlags = app.flags
        }
        if (index < 0)
            return
        if (!keepOpen) {
            // The window manager gives the focus back to the previous window only after the
            // window is gone; the keystroke waits for that.
            pasteAfterHide.model = model
            pasteAfterHide.id = model.getID(index)
            pasteAfterHide.restart()
            return
        }
        CBMgr.directPaste(model, index, true)
        app.flags = savedFlags
    }

    Timer {
        id: pasteAfterHide

        property var model: null
        property int id: -1

        interval: 150
        onTriggered: {
            const row = model ? model.proxyIndexOfID(id) : -1
            if (row >= 0)
                CBMgr.directPaste(model, row, false)
            model = null
        }
    }

    function nextItemHeightType(t) {
        switch (t) {
        case IniUtil.liht_plain:
            return IniUtil.liht_small
        case IniUtil.liht_small:
            return IniUtil.liht_default
        case IniUtil.liht_default:
            return IniUtil.liht_medium
        case IniUtil.liht_medium:
            return IniUtil.liht_large
        case IniUtil.liht_large:
            return IniUtil.liht_dynamic
        case IniUtil.liht_dynamic:
            return IniUtil.liht_plain
        }
        return t
    }

    function nextDvPos(p) {
        switch (p) {
        case IniUtil.dp_r:
            return IniUtil.dp_l
        case IniUtil.dp_l:
            return IniUtil.dp_b
        }
        return IniUtil.dp_r
    }

    function setStayOnTop(c) {
        IniUtil.setIni(IniUtil.stay_on_top(), c)
        app.flags = c ? (app.flags | Qt.WindowStaysOnTopHint) : (app.flags & ~Qt.WindowStaysOnTopHint)
    }

    // An editable text field or area (the search fields, and any other of the window).
    function isTextEntry(item) {
        return item !== null && item !== undefined && "cursorPosition" in item
                && "readOnly" in item && !item.readOnly
    }

    function curList() {
        return app.listsWnd.getCurList()
    }

    function activateItem(m, index) {
        SharedRefs.justActivatedId = m.getID(index)
        m.activateItem(index)
        app.listsWnd.switchView(false)
    }

    Connections {
        target: ctrl.app

        function onActiveFocusItemChanged() {
            const item = ctrl.app.activeFocusItem
            const pane = item ? Utils.getParentItem([ctrl.app.listsWnd, ctrl.app.detailWnd,
                                                     ctrl.app.titlebar], item) : null
            ctrl.app.splitView.is_dv_focused = pane !== null && pane === ctrl.app.detailWnd
        }

        function onActiveChanged() {
            if (!ctrl.app.active && ctrl.app.visible
                    && IniUtil.getIniInt(IniUtil.hide_wnd_when()) === IniUtil.hww_focus_lost)
                ctrl.hideWnd()
        }
    }

    Connections {
        target: SharedRefs

        function onItem_height_typeChanged() {
            ctrl.app.updateDetailedViewCur()
            ctrl.app.splitView.updateListMinimums()
        }

        function onSigListUpdateItemHeight2NextVal() {
            SharedRefs.item_height_type = ctrl.nextItemHeightType(SharedRefs.item_height_type)
        }

        function onSigUpdateDetailsByIndex(index) {
            ctrl.app.updateDetailedViewByIndex(ctrl.app.listsWnd.getCurModel(), index)
        }

        function onSigDVUpdatePos2NextVal() {
            SharedRefs.dv_pos = ctrl.nextDvPos(SharedRefs.dv_pos)
            ctrl.app.updateDetailedViewCur()
        }

        function onSigCtrlActionTriggered(index) {
            ctrl.app.detailWnd.triggerActionByIndex(index)
        }

        function onSigActivateItem(m, index) {
            ctrl.activateItem(m, index)
        }

        function onSigActivateCurItem() {
            const list = ctrl.curList()
            if (list && list.currentIndex >= 0)
                ctrl.activateItem(list.model, list.currentIndex)
        }

        function onSigDirectPaste(model, index) {
            ctrl.directPaste(model, index)
        }

        function onSigSwitchList(is_main) {
            ctrl.app.listsWnd.switchView(!is_main)
        }

        function onSigActivateSearch() {
            if (ctrl.app.titlebar.text_filter.visible)
                ctrl.app.titlebar.text_filter.getFocus()
        }

        function onSigSwitchInputFocus() {
            const list = ctrl.curList()
            if (list && list.activeFocus && ctrl.app.titlebar.text_filter.visible)
                ctrl.app.titlebar.text_filter.getFocus()
            else if (list)
                list.forceActiveFocus()
        }

        function onSigDelCurItem() {
            const list = ctrl.curList()
            if (!list || list.currentIndex < 0)
                return
            const row = list.currentIndex
            const m = list.model
            m.rmItem(row)
            // The newest item left: the next one goes back on the clipboard.
            if (!m.isPin() && row === 0)
                CBMgr.syncModel2Clipboard()
            ctrl.app.updateDetailedViewCur()
        }

        function onSigDelAllItem() {
            const list = ctrl.curList()
            if (!list || list.count <= 0)
                return
            const m = list.model
            const msg = m.isPin()
                    ? qsTranslate("MainView", "Are you sure you want to clear all pinned items?")
                    : qsTranslate("MainView", "Are you sure you want to clear all history?")
            ctrl.app.loaderConfirm.run(msg, function (ok) {
                if (!ok)
                    return
                m.rmAllItems()
                Utils.sigUpdateDetails()
            })
        }

        function onSigPinItem(m, index) {
            if (ctrl.curList() === ctrl.app.listsWnd.pin)
                m.pinItem(index)
            else if (m.getPinNum(index) <= 0)
                m.pinItem(index)
        }

        function onSigPinCurItem() {
            const list = ctrl.curList()
            if (list !== ctrl.app.listsWnd.cb || list.currentIndex < 0)
                return
            list.model.pinItem(list.currentIndex)
        }

        function onSigLocateCurItem() {
            const list = ctrl.curList()
            if (list && list.activeFocus && list.currentIndex >= 0)
                list.positionViewAtIndex(list.currentIndex, ListView.Center)
        }

        function onSigPasteCurItem() {
            const list = ctrl.curList()
            if (!list)
                return
            // Enter in the search box pastes the first match: the search goes in first, and the
            // filter left the list without a current row.
            if (SharedRefs.searchFieldFocused) {
                ctrl.app.titlebar.text_filter.flush()
                if (list.currentIndex < 0 && list.count > 0)
                    list.currentIndex = list.model.getNextVisibleRow(-1)
            }
            if (list.currentIndex < 0 || list.count <= 0)
                return
            const id = list.model.getID(list.currentIndex)
            if (id === -1)
                return
            const proxy = ctrl.proxyOf(list.model)
            const row = proxy.proxyIndexOfID(id)
            if (row === -1)
                return
            ctrl.directPaste(proxy, row)
        }

        function onSigMoveSelectedItem(is_up) {
            const list = ctrl.curList()
            if (!list)
                return
            if (!list.activeFocus)
                list.forceActiveFocus()
            if (is_up)
                list.move2PrevRow()
            else
                list.move2NextRow()
        }

        function onSigStayOnTop() {
            const c = IniUtil.getIniBl(IniUtil.stay_on_top()) !== 0
            Utils.sigMenuStayOnTop(!c)
            Utils.sigShowToastText(ctrl.app, qsTranslate("MainView", "Stay on top") + ": "
                                   + (!c ? "✔" : "✘"))
        }
    }

    Connections {
        target: Utils

        function onSigHideWnd() {
            ctrl.hideWnd()
        }

        function onSigCloseWnd() {
            ctrl.app.storeOnQuit()
            ctrl.app.close()
        }

        function onSigShowWnd(hide_when_match) {
            if (ctrl.app.visible && !ctrl.app.active)
                ctrl.app.raiseWnd()
            else if (ctrl.app.visible)
                ctrl.hideWnd()
            else
                ctrl.showAndRaise()
        }

        function onSigShowWndMain(hide_when_match) {
            if (!ctrl.app.visible) {
                ctrl.showAndRaise()
                return
            }
            if (!ctrl.app.active) {
                ctrl.app.raiseWnd()
                hide_when_match = false
            }
            if (ctrl.curList() === ctrl.app.listsWnd.pin)
                ctrl.app.listsWnd.switchView(false)
            else if (hide_when_match)
                ctrl.hideWnd()
        }

        function onSigShowWndPin(hide_when_match) {
            if (!ctrl.app.visible) {
                ctrl.showAndRaise()
                ctrl.app.listsWnd.updateViewAnimation(false)
                ctrl.app.listsWnd.switchView(true)
                ctrl.app.listsWnd.updateViewAnimation(true)
                return
            }
            if (!ctrl.app.active) {
                ctrl.app.raiseWnd()
                hide_when_match = false
            }
            if (ctrl.curList() === ctrl.app.listsWnd.cb)
                ctrl.app.listsWnd.switchView(true)
            else if (hide_when_match)
                ctrl.hideWnd()
        }

        function onSigPauseChanged(is_paused) {
            ctrl.app.titlebar.is_paused = is_paused
        }

        function onSigUpdateDetails() {
            ctrl.app.updateDetailedViewCur()
        }

        function onSigPreviewWithOcellus() {
            if (!ctrl.app.visible)
                return
            const list = ctrl.curList()
            if (!list || list.currentIndex < 0)
                return
            const id = list.model.getID(list.currentIndex)
            if (id === -1)
                return
            const proxy = ctrl.proxyOf(list.model)
            const row = proxy.proxyIndexOfID(id)
            if (row === -1)
                return
            Utils.callOcellus(proxy, row)
        }

        function onSigGotoFirstIndex() {
            Qt.callLater(function () {
                const list = ctrl.app.listsWnd.cb
                if (list.count <= 0)
                    return
                list.currentIndex = list.model.getInitialSelectableRow()
                // A capture never takes the keys from a field the user types in.
                if (!ctrl.isTextEntry(ctrl.app.activeFocusItem))
                    list.forceActiveFocus()
                ctrl.app.updateDetailedViewCur()
                console.debug("[list] first row current after a capture")
            })
        }

        function onSigMenuStayOnTop(c) {
            ctrl.setStayOnTop(c)
        }

        function onSigMenuReport() {
            Qt.openUrlExternally(SharedRefs.is_cn ? Constants.url_report_bug_cn
                                                  : Constants.url_report_bug)
        }

        function onSigMenuOcellus() {
            Qt.openUrlExternally(Constants.url_ocellus)
        }

        function onSigMenuAbout() {
            Utils.sigShowSubWnd("qrc:/qml/mainview/About.qml", qsTranslate("About", "About"),
                                "About")
        }

        function onSigMenuSettings() {
            Utils.sigShowSubWnd("qrc:/qml/settings/SettingsWnd.qml",
                                qsTranslate("SettingsWnd", "Settings"), "Settings")
        }

        function onSigMenuCheckUpdate() {
            if (!AppUpdater) {
                console.trace()
                return
            }
            Utils.sigShowSubWnd("qrc:/UpdateWnd.qml", qsTranslate("UpdateWnd", "Software update"),
                                "Update")
        }
    }
}
