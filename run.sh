#!/bin/sh
# Installs what is missing, builds and starts Nestrel on the current display.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "$top/build/bin/Nestrel" "$@"
