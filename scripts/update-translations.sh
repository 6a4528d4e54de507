#!/bin/sh
# Refreshes the translation sources from every translatable text of Nestrel (QML qsTr/qsTranslate,
# C++ tr/QCoreApplication::translate): new texts come in unfinished, texts gone from the sources
# are dropped. Translate the unfinished ones (Qt Linguist or an editor), then commit the .ts.
#   scripts/update-translations.sh [file.ts ...]    (default: every i18n/*.ts)
# LUPDATE names another lupdate than Qt 6's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
[ $# -gt 0 ] || set -- "$root"/i18n/*.ts
for ts in "$@"; do
    case $ts in /*) ;; *) ts=$PWD/$ts ;; esac
    lang=$(basename "$ts" .ts)
    (cd "$root" && "$lupdate" -silent -no-obsolete -locations relative \
        -source-language en -target-language "$lang" main.cpp src common qml -ts "$ts")
done
