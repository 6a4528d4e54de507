#!/bin/bash
# Kills a silent install (fresh, or an update over an installation) at every one of its
# file-system steps and checks that a rerun and an uninstall leave only the installer's log and
# lock, as an install and an uninstall that were never cut do.
#
# For each system call that changes the file system and each invocation number N of it in a clean
# run, a fresh sandbox machine (NESTREL_SYSROOT) is installed with `NestrelSetup /S` under strace,
# which sends SIGKILL at the Nth call. Then the install runs again (it must end with 0) and the
# installation is uninstalled; the machine must then be exactly what a clean install and uninstall
# leave.
#
# Usage: scripts/install-kill-sweep.sh [build/bin] [fresh|update] [syscall,...]
#        (as root; needs strace, 7zz)
set -u

BIN=$(realpath "${1:-build/bin}")
MODE=${2:-fresh}
CALLS=${3:-mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,rmdir}
[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is missing" >&2; exit 2; }
case $MODE in fresh|update) ;; *) echo "mode: fresh or update" >&2; exit 2 ;; esac

top=$(mktemp -d /tmp/nestrel-install-sweep.XXXXXX)
trap 'rm -rf "$top"' EXIT
. "$(dirname "$0")/kill-sweep-common.sh"

# Uninstalls (the installed uninstaller when it is there) and waits for the staged copy's exit.
uninstall() {
    local before
    before=$(exits)
    if [ -x "$box/sys/opt/Nestrel/uninst" ]; then
        run "$box/sys/opt/Nestrel/uninst" /S >/dev/null 2>&1
    else
        run "$box/dl/NestrelSetup" /uninstall /S >/dev/null 2>&1
    fi
    local code=$?
    staged_exit "$before" >/dev/null
    return $code
}

# The machine and the user's home, minus the log and the downloaded installer.
state() {
    (cd "$box" && find . -path ./sys/run/Nestrel/setup.log -prune -o -path ./dl -prune -o -print \
        | sort)
}

make_machine
command -v update-desktop-database >/dev/null \
    && ln -s "$(command -v update-desktop-database)" "$box/sys/usr/bin/update-desktop-database"
cp -a "$box" "$top/empty"
if [ "$MODE" = update ]; then
    run "$box/dl/NestrelSetup" /S >/dev/null 2>&1 || { echo "install failed" >&2; exit 1; }
fi
cp -a "$box" "$top/template"

# The reference: a clean install and uninstall of an empty machine.
rm -rf "$box"
cp -a "$top/empty" "$box"
run "$box/dl/NestrelSetup" /S >/dev/null 2>&1 || { echo "clean install failed" >&2; exit 1; }
uninstall || { echo "clean uninstall failed" >&2; exit 1; }
state > "$top/reference"

# The run to cut, traced to count each call per process.
fresh
run strace -f -ff -qq -o "$top/trace" -e trace="$CALLS" "$box/dl/NestrelSetup" /S \
    >/dev/null 2>&1 || { echo "traced install failed" >&2; exit 1; }

total=0
completed=0
kill_points >"$top/points"
while read -r call n <&3; do
    total=$((total + 1))
    fresh
    run strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=KILL:when=$n" \
        "$box/dl/NestrelSetup" /S >/dev/null 2>&1
    run "$box/dl/NestrelSetup" /S >/dev/null 2>&1
    rerun=$?
    uninstall
    uninst=$?
    if [ "$rerun" = 0 ] && [ "$uninst" = 0 ] && state | cmp -s - "$top/reference"; then
        completed=$((completed + 1))
        echo "$call #$n: only the log and the lock remain"
    else
        echo "$call #$n: NOT CLEAN (rerun exit $rerun, uninstall exit $uninst):"
        state | diff "$top/reference" - | sed 's/^/    /' | head -20
    fi
done 3<"$top/points"
echo "kill points: $total, left only the log and the lock: $completed"
[ "$completed" -eq "$total" ]
