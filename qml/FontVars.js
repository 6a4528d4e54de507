.pragma library

// Glyph names of the icon font "icomoon" (qml/font/kxfont/fonts/icomoon.ttf, built by
// scripts/make-iconfont.py) and the UI font families.

var FontEnglish = "Segoe UI"
var FontChina = "Microsoft Yahei"
var FontIcon = "icomoon"

var Close = "\ue80d"
var Copy = "\ue80e"
var Search = "\ue809"
var Menu = "\ue831"
var Expand_L = "\ue829"
var Expand_R = "\ue828"
var Expand_D = "\ue830"
var Expand_U = "\ue827"
var Type_text = "\ue863"
var Drag_text = "\ue82f"
var Drag_img = "\ue82d"
var Drag_url = "\ue82e"
var Drag_clr = "\ue82c"
var View_2_pin = "\ue824"
var Unpin = "\ue804"
var Pinned = "\ue805"
var Pin_top_off = "\ue900"
var Pin_top_on = "\ue901"
var Fmt2PlainText = "\ue858"
var Fmt2RichText = "\ue80c"
var Fmt2Url = "\ue867"
var Fmt2Color = "\ue868"
var EmailOpen = "\ue80f"
var About_email = "\ue80f"
var BrowserOpen = "\ue818"
var FolderOpen = "\ue816"
var Rotate = "\ue806"
var Image = "\ue821"
var Download = "\ue80b"
var Preview = "\ue911"
var Add = "\ue902"
var LabelsStack = "\ue910"
var About_home = "\ue80a"
var Twitter = "\uf099"
var Weibo = "\uf18a"
var Dribble = "\uf17d"
var directpaste_1 = "\ue81a"
var directpaste_2 = "\ue815"
var directpaste_3 = "\ue814"
var directpaste_4 = "\ue81c"
var directpaste_5 = "\ue819"
var directpaste_6 = "\ue823"
var directpaste_7 = "\ue81e"
var directpaste_8 = "\ue81d"
var directpaste_9 = "\ue81f"

var __directPasteCodes = [directpaste_1, directpaste_2, directpaste_3, directpaste_4,
                          directpaste_5, directpaste_6, directpaste_7, directpaste_8,
                          directpaste_9]

// Badge glyph of direct-paste slot 0 (F1) to 8 (F9); "" for any other index.
function getDiectPasteCode(index) {
    if (typeof index !== "number" || index < 0 || index >= __directPasteCodes.length
            || Math.floor(index) !== index)
        return ""
    return __directPasteCodes[index]
}
