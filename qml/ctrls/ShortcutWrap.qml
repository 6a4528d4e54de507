import QtQuick
import KX.API 1.0

// The window's keyboard map. Sequences are read once from user.ini; a sequence that is empty or
// does not parse switches that one entry off, with a warning naming its key.
Item {
    id: wrap

    // Normalized sequences of the given settings keys, then the fixed extra ones.
    function seqs(keys, fixed) {
        const result = []
        for (const key of keys) {
            const raw = IniUtil.getIniStr(key)
            const seq = Utils.normalizeKeySequence(raw)
            if (seq === "")
                console.warn("[shortcut] key sequence of", key, "is not usable:", JSON.stringify(raw))
            else
                result.push(seq)
        }
        for (const f of fixed || [])
            result.push(Utils.normalizeKeySequence(f))
        return result
    }

    // The shortcut that a key sequence (as Utils.getSequenceFromEvent gives it) would trigger, or
    // null; lets a focused text view hand on the keys it does not use.
    function findShortcut(sequence) {
        const seq = Utils.normalizeKeySequence(sequence)
        if (seq === "")
            return null
        // A list property is not iterable in this engine: walk it by index.
        for (let i = 0; i < wrap.data.length; ++i) {
            const obj = wrap.data[i]
            if (obj.sequences !== undefined && obj.enabled && obj.sequences.indexOf(seq) >= 0)
                return obj
        }
        return null
    }
    function activateBySequence(sequence) {
        const sc = findShortcut(sequence)
        if (!sc)
            return false
        sc.activated()
        return true
    }

    Shortcut {
        objectName: "directPaste"
        sequences: wrap.seqs([IniUtil.shortcut_direct_paste_enter(),
                              IniUtil.shortcut_direct_paste_return()], ["Ctrl+V"])
        autoRepeat: true
        onActivated: SharedRefs.sigPasteCurItem()
    }
    Shortcut {
        objectName: "pinItem"
        sequences: wrap.seqs([IniUtil.shortcut_pin_item()])
        autoRepeat: false
        onActivated: SharedRefs.sigPinCurItem()
    }
    Shortcut {
        objectName: "switchPreviewVisible"
        sequences: wrap.seqs([IniUtil.shortcut_switch_preview_visible()])
        autoRepeat: true
        onActivated: SharedRefs.dv_visible = !SharedRefs.dv_visible
    }
    Shortcut {
        objectName: "switchPreviewPos"
        sequences: wrap.seqs([IniUtil.shortcut_switch_preview_pos()])
        autoRepeat: true
        onActivated: SharedRefs.sigDVUpdatePos2NextVal()
    }
    Shortcut {
        objectName: "search"
        sequences: wrap.seqs([IniUtil.shortcut_search()])
        autoRepeat: true
        onActivated: SharedRefs.sigActivateSearch()
    }
    Shortcut {
        objectName: "switchInputFocus"
        sequences: wrap.seqs([IniUtil.shortcut_switch_input_focus()])
        autoRepeat: false
        onActivated: SharedRefs.sigSwitchInputFocus()
    }
    Shortcut {
        objectName: "action1"
        sequences: wrap.seqs([IniUtil.shortcut_action_1()])
        autoRepeat: true
        onActivated: SharedRefs.sigCtrlActionTriggered(1)
    }
    Shortcut {
        objectName: "action2"
        sequences: wrap.seqs([IniUtil.shortcut_action_2()])
        autoRepeat: true
        onActivated: SharedRefs.sigCtrlActionTriggered(2)
    }
    Shortcut {
        objectName: "action3"
        sequences: wrap.seqs([IniUtil.shortcut_action_3()])
        autoRepeat: true
        onActivated: SharedRefs.sigCtrlActionTriggered(3)
    }
    Shortcut {
        objectName: "action4"
        sequences: wrap.seqs([IniUtil.shortcut_action_4()])
        autoRepeat: true
        onActivated: SharedRefs.sigCtrlActionTriggered(4)
    }
    Shortcut {
        objectName: "switchToMain"
        sequences: wrap.seqs([IniUtil.shortcut_switch_to_main(), IniUtil.shortcut_move_to_left_list()])
        autoRepeat: false
        onActivated: SharedRefs.sigSwitchList(true)
    }
    Shortcut {
        objectName: "switchToPin"
        sequences: wrap.seqs([IniUtil.shortcut_switch_to_pin(), IniUtil.shortcut_move_to_right_list()])
        autoRepeat: false
        onActivated: SharedRefs.sigSwitchList(false)
    }
    Shortcut {
        objectName: "movePrev"
        sequences: wrap.seqs([IniUtil.shortcut_move_to_prev_item()], ["Up"])
        autoRepeat: true
        enabled: !SharedRefs.searchFieldFocused
        onActivated: SharedRefs.sigMoveSelectedItem(true)
    }
    Shortcut {
        objectName: "moveNext"
        sequences: wrap.seqs([IniUtil.shortcut_move_to_next_item()], ["Down"])
        autoRepeat: true
        enabled: !SharedRefs.searchFieldFocused
        onActivated: SharedRefs.sigMoveSelectedItem(false)
    }
    Shortcut {
        objectName: "activateItem"
        sequences: wrap.seqs([IniUtil.shortcut_activate_item()])
        autoRepeat: false
        onActivated: SharedRefs.sigActivateCurItem()
    }
    Shortcut {
        objectName: "delItem"
        sequences: wrap.seqs([IniUtil.shortcut_del_item(), IniUtil.shortcut_del_item2()])
        autoRepeat: false
        onActivated: SharedRefs.sigDelCurItem()
    }
    Shortcut {
        objectName: "delAll"
        sequences: wrap.seqs([IniUtil.shortcut_del_item_all()])
        autoRepeat: false
        onActivated: SharedRefs.sigDelAllItem()
    }
    Shortcut {
        objectName: "locateItem"
        sequences: wrap.seqs([IniUtil.shortcut_locate_item()])
        autoRepeat: true
        onActivated: SharedRefs.sigLocateCurItem()
    }
    Shortcut {
        objectName: "switchItemHeight"
        sequences: wrap.seqs([IniUtil.shortcut_switch_item_height()])
        autoRepeat: true
        onActivated: SharedRefs.sigListUpdateItemHeight2NextVal()
    }
    Shortcut {
        objectName: "showSettings"
        sequences: wrap.seqs([IniUtil.shortcut_show_settings()])
        autoRepeat: true
        onActivated: Utils.sigMenuSettings()
    }
    Shortcut {
        objectName: "closeWnd"
        sequences: wrap.seqs([IniUtil.shortcut_close_wnd()], ["Esc"])
        autoRepeat: false
        onActivated: Utils.sigHideWnd()
    }
    Shortcut {
        objectName: "stayOnTop"
        sequences: wrap.seqs([IniUtil.shortcut_stayontop_wnd()])
        autoRepeat: false
        onActivated: SharedRefs.sigStayOnTop()
    }
    Shortcut {
        objectName: "ocellus"
        sequences: wrap.seqs([IniUtil.shortcut_ocellus()])
        autoRepeat: false
        onActivated: Utils.sigPreviewWithOcellus()
    }
}
