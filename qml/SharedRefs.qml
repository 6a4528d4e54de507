pragma Singleton
import QtQuick
import QtQuick.Controls.Material
import KX.Shared 1.0

// State every view of the main program shares: mirrored settings (some written back through a
// short debounce), row heights and minimum widths from the UI font, the palettes of both themes,
// animation durations, and the requests views send to the main-window controller.
QtObject {
    id: root

    // Mirrored settings, read once when the singleton is created.
    property real ft_sz: IniUtil.getIniReal(IniUtil.ft_sz_pt())
    property int item_height_type: IniUtil.getIniInt(IniUtil.list_item_height_type())
    property bool show_fx_key: IniUtil.getIniBl(IniUtil.key_enable_fn()) !== 0
    property int dv_pos: IniUtil.getIniInt(IniUtil.dv_pos())
    property bool dv_visible: IniUtil.getIniBl(IniUtil.dv_visible()) !== 0
    property bool pin_show_names: IniUtil.getIniBl(IniUtil.show_tag_names()) !== 0
    property string tags_data: IniUtil.getIniStr(IniUtil.tags_data())
    property bool is_dark: IniUtil.isDark()

    // Read once.
    readonly property bool is_cn: IniUtil.getIniStr(IniUtil.lang()) === IniUtil.i18n_cn_zh
    readonly property string ft_name: IniUtil.ft_name
    readonly property font ft: IniUtil.getFont()
    readonly property font ft_icon: IniUtil.getFontIcon()

    // Run-time state.
    property bool wnd_app_visible: false
    property bool searchFieldFocused: false
    property int justActivatedId: -1
    property bool __pendingDvPosWrite: false
    property bool __pendingDvVisibleWrite: false
    property bool __pendingTagsDataWrite: false

    // Sizes in device-independent pixels.
    readonly property real list_ft_sz: ft_sz + 1
    readonly property real list_ft_height: __listFontMetrics.height
    readonly property int wnd_margin: 9
    readonly property int list_item_margin_h: 15
    readonly property int lihv_base: 34
    readonly property real lihv_plain: list_ft_height + 18
    readonly property real lihv_small: lihv_plain + lihv_base / 2
    readonly property real lihv_default: lihv_small + lihv_base
    readonly property real lihv_medium: lihv_default + lihv_base
    readonly property real lihv_large: lihv_medium + lihv_base
    readonly property real list_btns_row_length: lihv_plain - 6
    readonly property real list_min_width: 30 + 3 * list_btns_row_length
    readonly property real item_height_val: {
        if (item_height_type === IniUtil.liht_plain)
            return lihv_plain
        if (item_height_type === IniUtil.liht_dynamic)
            return lihv_default
        return getCustomLIHV(item_height_type)
    }

    // Animation durations in ms; 0 in animation_duration switches the colour Behaviors off.
    property int animation_duration: 200
    property int animation_duration_fast: 130
    property int animation_duration_medium: 160
    property int animation_duration_slow: 190

    // Palette of the current theme.
    readonly property int theme: is_dark ? Material.Dark : Material.Light
    property color clr_bg: is_dark ? "#19191b" : "#f6f3ef"
    property color clr_titlebar: is_dark ? "#202023" : "#f2ede7"
    // The accent the theme settles on (clr_accent animates toward it); links of rich text take it.
    readonly property color clr_link: is_dark ? "#ff6b67" : "#d93b6a"
    onClr_linkChanged: Utils.setLinkColor(clr_link)
    property color clr_accent: clr_link
    property color clr_border: is_dark ? "#313136" : "#d8d0c6"
    readonly property color clr_text_muted: is_dark ? "#aaa7a1" : "#7d746b"
    readonly property color clr_selected_soft: Qt.rgba(clr_accent.r, clr_accent.g, clr_accent.b,
                                                       is_dark ? 0.075 : 0.05)
    readonly property color clr_selected_strong: Qt.rgba(clr_accent.r, clr_accent.g, clr_accent.b,
                                                         is_dark ? 0.12 : 0.08)
    readonly property color clr_selected_soft_idle: is_dark ? "#292929" : "#efebeb"
    readonly property color clr_selected_strong_idle: is_dark ? "#2d2d2d" : "#e5e5e5"

    Behavior on clr_bg {
        enabled: root.animation_duration !== 0
        ColorAnimation { duration: root.animation_duration_slow }
    }
    Behavior on clr_border {
        enabled: root.animation_duration !== 0
        ColorAnimation { duration: root.animation_duration_fast }
    }
    Behavior on clr_accent {
        enabled: root.animation_duration !== 0
        ColorAnimation { duration: root.animation_duration_medium }
    }

    // Requests of the views; the main-window controller carries them out.
    signal sigStayOnTop()
    signal sigUpdateDetailsByIndex(int index)
    signal sigDVUpdatePos2NextVal()
    signal sigDVPicRotate(var btn)
    signal sigCtrlActionTriggered(int index)
    signal sigListUpdateItemHeight2NextVal()
    signal sigActivateItem(var m, int index)
    signal sigActivateCurItem()
    signal sigDirectPaste(var model, int index)
    signal sigSwitchList(bool is_main)
    signal sigActivateSearch()
    signal sigSwitchInputFocus()
    signal sigDelCurItem()
    signal sigDelAllItem()
    signal sigPinItem(var m, int index)
    signal sigPinCurItem()
    signal sigLocateCurItem()
    signal sigPasteCurItem()
    signal sigMoveSelectedItem(bool is_up)
    signal sigTagAdded2Item()

    // Row height of the modes small to large; any other mode gets the default height.
    function getCustomLIHV(type) {
        switch (parseInt(type)) {
        case IniUtil.liht_small:
            return lihv_small
        case IniUtil.liht_default:
            return lihv_default
        case IniUtil.liht_medium:
            return lihv_medium
        case IniUtil.liht_large:
            return lihv_large
        }
        console.trace()
        return lihv_default
    }

    // Text colour on a tag chip of colour tagColor.
    function colorOnTag(tagColor, selected) {
        if (selected)
            return "#fff7f4"
        const c = Qt.color(tagColor)
        const luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b
        return luminance > 0.6 ? "#2b2220" : "#fff8f6"
    }

    function flushPendingWrites() {
        __writeTimer.stop()
        if (__pendingDvPosWrite) {
            IniUtil.setIni(IniUtil.dv_pos(), dv_pos)
            __pendingDvPosWrite = false
        }
        if (__pendingDvVisibleWrite) {
            IniUtil.setIni(IniUtil.dv_visible(), dv_visible)
            __pendingDvVisibleWrite = false
        }
        if (__pendingTagsDataWrite) {
            IniUtil.setIni(IniUtil.tags_data(), tags_data)
            __pendingTagsDataWrite = false
        }
    }

    // The main window calls this when it goes: a singleton has no destruction hook.
    function cleanup() {
        flushPendingWrites()
        IniUtil.setIni(IniUtil.list_item_height_type(), item_height_type)
    }

    // The initial reads above also count as changes; only later ones are written back.
    property bool __ready: false
    Component.onCompleted: {
        Utils.setLinkColor(clr_link)
        __ready = true
    }

    onDv_posChanged: {
        if (!__ready || __external)
            return
        console.debug("[refs]", "dv_pos", dv_pos)
        __pendingDvPosWrite = true
        __writeTimer.restart()
    }
    onDv_visibleChanged: {
        if (!__ready || __external)
            return
        __pendingDvVisibleWrite = true
        __writeTimer.restart()
    }
    onTags_dataChanged: {
        if (!__ready || __external)
            return
        __pendingTagsDataWrite = true
        __writeTimer.restart()
    }
    onShow_fx_keyChanged: {
        if (__ready && !__external)
            IniUtil.setIni(IniUtil.key_enable_fn(), show_fx_key)
    }
    onPin_show_namesChanged: {
        if (__ready && !__external)
            IniUtil.setIni(IniUtil.show_tag_names(), pin_show_names)
    }
    onIs_darkChanged: {
        if (!__ready)
            return
        // The style sheet and tray icon follow also when the store changed first.
        Utils.sigUpdateAppTheme(is_dark)
        if (!__external)
            IniUtil.setDark(is_dark)
    }

    property Timer __writeTimer: Timer {
        interval: 150
        repeat: false
        onTriggered: root.flushPendingWrites()
    }

    property FontMetrics __listFontMetrics: FontMetrics {
        font.family: root.ft_name
        font.pointSize: root.list_ft_sz
    }

    // Changes made elsewhere (settings window): the mirror follows; equal values are not
    // assigned, so a write-back does not echo into a second write.
    property Connections __iniConnections: Connections {
        target: IniUtil
        function onSettingChanged(key) {
            switch (key) {
            case IniUtil.ft_sz_pt():
                root.__assign("ft_sz", IniUtil.getIniReal(key))
                break
            case IniUtil.key_enable_fn():
                root.__assign("show_fx_key", IniUtil.getIniBl(key) !== 0)
                break
            case IniUtil.dv_pos():
                root.__assign("dv_pos", IniUtil.getIniInt(key))
                break
            case IniUtil.dv_visible():
                root.__assign("dv_visible", IniUtil.getIniBl(key) !== 0)
                break
            case IniUtil.show_tag_names():
                root.__assign("pin_show_names", IniUtil.getIniBl(key) !== 0)
                break
            case IniUtil.tags_data():
                root.__assign("tags_data", IniUtil.getIniStr(key))
                break
            case IniUtil.list_item_height_type():
                root.__assign("item_height_type", IniUtil.getIniInt(key))
                break
            case "theme_style":
                root.__assign("is_dark", IniUtil.isDark())
                break
            }
        }
    }

    // A value that came from the settings is not written back to them.
    property bool __external: false
    function __assign(name, value) {
        if (root[name] === value)
            return
        __external = true
        root[name] = value
        __external = false
    }
}
