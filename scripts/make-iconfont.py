#!/usr/bin/python3
"""Builds the icon font "icomoon" (qml/font/kxfont/fonts/icomoon.ttf) from two freely licensed
icon fonts that Debian ships: Material Icons (fonts-material-design-icons-iconfont, Apache-2.0)
for the interface glyphs and Font Awesome 4.7 (fonts-font-awesome, OFL-1.1) for the brand
glyphs. Each glyph is copied, outlines decomposed and scaled to one em, and placed at the code
point the views use (qml/FontVars.js). The font and the licence texts are committed; run this
again only to change the glyph table.

Usage: scripts/make-iconfont.py [output folder]
Needs python3-fonttools (run with Debian's /usr/bin/python3).
"""
import os
import shutil
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

MATERIAL = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
AWESOME = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf"
LICENCES = [
    ("/usr/share/doc/fonts-material-design-icons-iconfont/copyright", "MaterialIcons.copyright"),
    ("/usr/share/common-licenses/Apache-2.0", "MaterialIcons.LICENSE-Apache-2.0"),
    ("/usr/share/doc/fonts-font-awesome/copyright", "FontAwesome.copyright"),
]

# Target code point, source font, icon name in that font (Material: the ligature name,
# Font Awesome: the glyph name).
GLYPHS = [
    (0xE80D, "m", "close"),                 # Close
    (0xE80E, "m", "content_copy"),          # Copy
    (0xE809, "m", "search"),                # Search
    (0xE831, "m", "menu"),                  # Menu
    (0xE829, "m", "keyboard_arrow_left"),   # Expand_L
    (0xE828, "m", "keyboard_arrow_right"),  # Expand_R
    (0xE830, "m", "keyboard_arrow_down"),   # Expand_D
    (0xE827, "m", "keyboard_arrow_up"),     # Expand_U
    (0xE863, "m", "text_fields"),           # Type_text
    (0xE82F, "m", "subject"),               # Drag_text
    (0xE82D, "m", "image"),                 # Drag_img
    (0xE82E, "m", "link"),                  # Drag_url
    (0xE82C, "m", "palette"),               # Drag_clr
    (0xE824, "m", "bookmarks"),             # View_2_pin
    (0xE804, "m", "bookmark_border"),       # Unpin
    (0xE805, "m", "bookmark"),              # Pinned
    (0xE900, "m", "vertical_align_top"),    # Pin_top_off
    (0xE901, "m", "push_pin"),              # Pin_top_on
    (0xE858, "m", "format_clear"),          # Fmt2PlainText
    (0xE80C, "m", "text_format"),           # Fmt2RichText
    (0xE867, "m", "insert_drive_file"),     # Fmt2Url
    (0xE868, "m", "colorize"),              # Fmt2Color
    (0xE80F, "m", "email"),                 # EmailOpen, About_email
    (0xE818, "m", "open_in_browser"),       # BrowserOpen
    (0xE816, "m", "folder_open"),           # FolderOpen
    (0xE806, "m", "rotate_right"),          # Rotate
    (0xE821, "m", "photo"),                 # Image
    (0xE80B, "m", "file_download"),         # Download
    (0xE911, "m", "visibility"),            # Preview
    (0xE902, "m", "add"),                   # Add
    (0xE910, "m", "style"),                 # LabelsStack
    (0xE80A, "m", "home"),                  # About_home
    (0xF099, "a", "twitter"),               # Twitter
    (0xF18A, "a", "weibo"),                 # Weibo
    (0xF17D, "a", "dribble"),               # Dribble
    (0xE81A, "m", "filter_1"),              # directpaste_1
    (0xE815, "m", "filter_2"),
    (0xE814, "m", "filter_3"),
    (0xE81C, "m", "filter_4"),
    (0xE819, "m", "filter_5"),
    (0xE823, "m", "filter_6"),
    (0xE81E, "m", "filter_7"),
    (0xE81D, "m", "filter_8"),
    (0xE81F, "m", "filter_9"),              # directpaste_9
]

UPEM = 1000
ASCENT = 850
DESCENT = -150


def ligature_glyphs(font):
    """Icon name -> glyph name, read from the font's ligature substitutions."""
    chars = {g: chr(c) for c, g in font.getBestCmap().items() if c < 128}
    names = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        if lookup.LookupType != 4:
            continue
        for sub in lookup.SubTable:
            for first, ligatures in sub.ligatures.items():
                for lig in ligatures:
                    name = "".join(chars.get(g, "?") for g in [first] + lig.Component)
                    names[name] = lig.LigGlyph
    return names


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "qml", "font", "kxfont", "fonts")
    os.makedirs(out, exist_ok=True)

    sources = {"m": TTFont(MATERIAL), "a": TTFont(AWESOME)}
    lookup = {"m": ligature_glyphs(sources["m"]), "a": None}
    glyph_sets = {k: f.getGlyphSet() for k, f in sources.items()}
    # Each source's em box (from its descender to its ascender) is mapped onto ours.
    boxes = {k: (f["hhea"].descent, f["hhea"].ascent) for k, f in sources.items()}

    order = [".notdef"]
    cmap = {}
    glyphs = {}
    metrics = {}

    pen = TTGlyphPen(None)
    glyphs[".notdef"] = pen.glyph()
    metrics[".notdef"] = (UPEM, 0)

    for code, src, icon in GLYPHS:
        source_name = icon if lookup[src] is None else lookup[src].get(icon)
        if source_name is None or source_name not in glyph_sets[src]:
            sys.exit(f"icon {icon!r} not found in {src}")
        low, high = boxes[src]
        scale = (ASCENT - DESCENT) / (high - low)
        name = f"uni{code:04X}"
        source = glyph_sets[src][source_name]
        pen = TTGlyphPen(None)
        source.draw(TransformPen(pen, (scale, 0, 0, scale, 0, DESCENT - low * scale)))
        glyphs[name] = pen.glyph()
        metrics[name] = (round(source.width * scale), 0)
        order.append(name)
        cmap[code] = name

    builder = FontBuilder(UPEM, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    for name, glyph in glyphs.items():
        glyph.recalcBounds(builder.font["glyf"])
        metrics[name] = (metrics[name][0], getattr(glyph, "xMin", 0))
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    builder.setupNameTable({
        "familyName": "icomoon",
        "styleName": "Regular",
        "uniqueFontIdentifier": "Nestrel icomoon 1.0",
        "fullName": "icomoon",
        "psName": "icomoon",
        "version": "Version 1.0",
        "copyright": "Glyphs from Material Icons (Apache-2.0, Google) and "
                     "Font Awesome 4.7 (OFL-1.1, Dave Gandy)",
        "licenseDescription": "Apache License 2.0 and SIL Open Font License 1.1",
    })
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0,
                     usWinAscent=ASCENT, usWinDescent=-DESCENT)
    builder.setupPost()
    builder.font["head"].created = builder.font["head"].modified = 0x7C259DC0  # fixed: 2020-01-01
    builder.font.recalcTimestamp = False
    builder.save(os.path.join(out, "icomoon.ttf"))

    for src, dst in LICENCES:
        shutil.copyfile(src, os.path.join(out, dst))
    print(f"{len(cmap)} glyphs written to {out}/icomoon.ttf")


if __name__ == "__main__":
    main()
