#!/bin/sh
# Draws the application logo (qml/logo/256.png with its @2x and @3x variants) with ImageMagick.
# The PNGs are committed; run this again only to change the drawing.
# Usage: scripts/make-logo.sh [output folder]
set -eu
out=${1:-$(dirname "$0")/../qml/logo}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Drawn once at 768 px (the @3x size) and scaled down: a teal tile with a clipboard on it.
convert -size 768x768 gradient:'#26A69A-#00695C' \
    -fill '#FFFFFF' -draw "roundrectangle 186,156 582,660 48,48" \
    -fill '#004D40' -draw "roundrectangle 282,108 486,210 36,36" \
    -fill '#FFFFFF' -draw "circle 384,150 384,128" \
    -fill '#4DB6AC' -draw "roundrectangle 252,300 516,340 20,20" \
    -fill '#4DB6AC' -draw "roundrectangle 252,400 516,440 20,20" \
    -fill '#4DB6AC' -draw "roundrectangle 252,500 432,540 20,20" \
    PNG32:"$tmp/drawn.png"
# The tile's corners cut clear: the mask's grey becomes the alpha channel.
convert "$tmp/drawn.png" \( +clone -alpha off -fill black -colorize 100 -fill white \
    -draw "roundrectangle 24,24 743,743 150,150" \) \
    -alpha off -compose CopyOpacity -composite PNG32:"$tmp/768.png"

strip="-strip -define png:exclude-chunks=date,time"
# shellcheck disable=SC2086
convert "$tmp/768.png" $strip PNG32:"$out/256@3x.png"
# shellcheck disable=SC2086
convert "$tmp/768.png" -resize 512x512 $strip PNG32:"$out/256@2x.png"
# shellcheck disable=SC2086
convert "$tmp/768.png" -resize 256x256 $strip PNG32:"$out/256.png"

# Faint logos of the empty details pane (qml/logo/def.png for the light theme, def_dark.png for
# the dark one): the logo's clipboard in one flat colour at low opacity, 128 px plain.
for variant in "def:#000000:0.07" "def_dark:#FFFFFF:0.06"; do
    name=${variant%%:*}
    rest=${variant#*:}
    colour=${rest%%:*}
    alpha=${rest#*:}
    convert "$tmp/768.png" -background black -flatten -colorspace gray -threshold 85% \
        -background "$colour" -alpha shape \
        -channel A -evaluate multiply "$alpha" +channel PNG32:"$tmp/$name.png"
    # shellcheck disable=SC2086
    convert "$tmp/$name.png" -resize 384x384 $strip PNG32:"$out/$name@3x.png"
    # shellcheck disable=SC2086
    convert "$tmp/$name.png" -resize 256x256 $strip PNG32:"$out/$name@2x.png"
    # shellcheck disable=SC2086
    convert "$tmp/$name.png" -resize 128x128 $strip PNG32:"$out/$name.png"
done
