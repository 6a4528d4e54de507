#!/bin/sh
# Installs what is missing, builds and runs every test; exits non-zero on any failure.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$top/build"
ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
