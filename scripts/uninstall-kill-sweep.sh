#!/bin/bash
# Kills a silent uninstall at every one of its file-system steps and checks that running the
# uninstaller again finishes the job.
#
# For each system call that changes the file system (unlink, rmdir, rename, mkdir, ...) and each
# invocation number N of it in a clean uninstall, a fresh sandbox machine (NESTREL_SYSROOT) with
# an installation, portable data, a desktop link and an autostart entry is uninstalled with
# `uninst /S` under strace, which sends SIGKILL at the Nth call. Then the uninstaller runs again
# (the installed `uninst` when it is still there, else `NestrelSetup /uninstall /S`). The rerun
# must leave the machine exactly as a clean uninstall does, or exit non-zero.
#
# Usage: scripts/uninstall-kill-sweep.sh [build/bin] [syscall,...]   (as root; needs strace, 7zz)
set -u

BIN=$(realpath "${1:-build/bin}")
CALLS=${2:-unlink,unlinkat,rmdir,rename,renameat,renameat2,mkdir,mkdirat}
[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is missing" >&2; exit 2; }

top=$(mktemp -d /tmp/nestrel-sweep.XXXXXX)
trap 'rm -rf "$top"' EXIT
. "$(dirname "$0")/kill-sweep-common.sh"

# The machine and the user's home, minus the log: every path, and the content of the files.
state() {
    (cd "$box" && find . -path ./sys/run/Nestrel/setup.log -prune -o -print | sort
     find . -type f ! -path ./sys/run/Nestrel/setup.log ! -path './dl/*' -exec md5sum {} + | sort -k2)
}

# The template: a machine with an installation, portable data and the user's launchers.
make_machine
run "$box/dl/NestrelSetup" /S >/dev/null 2>&1 || { echo "install failed" >&2; exit 1; }
mkdir -p "$box/sys/opt/Nestrel/data"
echo history > "$box/sys/opt/Nestrel/data/nestrel.db"
echo settings > "$box/sys/opt/Nestrel/config.ini"
echo x > "$box/home/.config/autostart/Nestrel.desktop"
echo x > "$box/home/Desktop/Nestrel.desktop"
cp -a "$box" "$top/template"

# The reference: a clean uninstall, traced to count each call per process.
before=$(exits)
run strace -f -ff -qq -o "$top/trace" -e trace="$CALLS" "$box/sys/opt/Nestrel/uninst" /S \
    >/dev/null 2>&1
code=$(staged_exit "$before")
[ "$code" = 0 ] || { echo "clean uninstall failed: $code" >&2; exit 1; }
state > "$top/reference"

total=0
completed=0
failed=0
kill_points >"$top/points"
while read -r call n <&3; do
    total=$((total + 1))
    fresh
    before=$(exits)
    run strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=KILL:when=$n" \
        "$box/sys/opt/Nestrel/uninst" /S >/dev/null 2>&1
    before=$(exits)
    if [ -x "$box/sys/opt/Nestrel/uninst" ]; then
        how="uninst /S"
        run "$box/sys/opt/Nestrel/uninst" /S >/dev/null 2>&1
    else
        how="NestrelSetup /uninstall /S"
        run "$box/dl/NestrelSetup" /uninstall /S >/dev/null 2>&1
    fi
    caller=$?
    code=$(staged_exit "$before")
    if [ "$caller" = 0 ] && [ "$code" = 0 ] && state | cmp -s - "$top/reference"; then
        completed=$((completed + 1))
        echo "$call #$n: completed by $how"
    elif [ "$caller" != 0 ]; then
        failed=$((failed + 1))
        echo "$call #$n: rerun ($how) exits $caller (staged copy: $code)"
    else
        echo "$call #$n: NOT COMPLETED by $how (exit $caller, staged copy: $code):"
        state | diff "$top/reference" - | sed 's/^/    /' | head -20
    fi
done 3<"$top/points"
echo "kill points: $total, completed by the rerun: $completed, rerun exits non-zero: $failed"
[ "$completed" -eq "$total" ]
