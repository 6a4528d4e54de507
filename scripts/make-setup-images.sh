#!/bin/sh
# Draws the installer's images (setup/res/logo.png, install.png, uninstall.png, 256 x 256 RGBA)
# from the application logo (qml/logo/256@3x.png) with ImageMagick. The PNGs are committed; run
# this again only to change the drawing.
# Usage: scripts/make-setup-images.sh [output folder]
set -eu
here=$(dirname "$0")
out=${1:-$here/../setup/res}
logo=$here/../qml/logo/256@3x.png
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Drawn at 768 px and scaled down. The window icons carry a round badge at the lower right:
# an arrow into a tray for install, a cross for uninstall, on the installer's accent colour.
badge() {
    convert -size 768x768 xc:none \
        -fill white -draw "circle 556,556 556,356" \
        -fill "$1" -draw "circle 556,556 556,374" \
        "$tmp/badge.png"
}

badge '#d93b6a'
convert "$tmp/badge.png" -stroke white -strokewidth 30 -fill none \
    -draw "stroke-linecap round stroke-linejoin round line 556,450 556,590" \
    -draw "stroke-linecap round stroke-linejoin round polyline 500,536 556,592 612,536" \
    -draw "stroke-linecap round stroke-linejoin round polyline 470,590 470,646 642,646 642,590" \
    "$tmp/install-badge.png"

badge '#a8244c'
convert "$tmp/badge.png" -stroke white -strokewidth 34 -fill none \
    -draw "stroke-linecap round line 500,500 612,612" \
    -draw "stroke-linecap round line 612,500 500,612" \
    "$tmp/uninstall-badge.png"

# The logo's tile with its corners cut clear (the window shows it on white).
convert "$logo" \( +clone -alpha off -fill black -colorize 100 -fill white \
    -draw "roundrectangle 24,24 743,743 150,150" \) \
    -alpha off -compose CopyOpacity -composite PNG32:"$tmp/tile.png"

strip="-strip -define png:exclude-chunks=date,time"
# shellcheck disable=SC2086
convert "$tmp/tile.png" -resize 256x256 $strip PNG32:"$out/logo.png"
for name in install uninstall; do
    # shellcheck disable=SC2086
    convert "$tmp/tile.png" "$tmp/$name-badge.png" -compose Over -composite -resize 256x256 \
        $strip PNG32:"$out/$name.png"
done
