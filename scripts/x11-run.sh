#!/bin/sh
# Runs a command in an X session of its own (Xvfb), with a window manager (--wm),
# a tray host (--tray) and a session bus (--dbus) when asked.
# Usage: x11-run.sh [--wm] [--tray] [--dbus] -- command [args...]
set -u
wm=0 tray=0 dbus=0
while [ $# -gt 0 ]; do
    case "$1" in
        --wm) wm=1 ;;
        --tray) tray=1 ;;
        --dbus) dbus=1 ;;
        --) shift; break ;;
        *) break ;;
    esac
    shift
done

if [ -z "${NESTREL_X11_INNER:-}" ]; then
    opts=""
    [ $wm = 1 ] && opts="$opts --wm"
    [ $tray = 1 ] && opts="$opts --tray"
    [ $dbus = 1 ] && opts="$opts --dbus"
    # As root the tests run Nestrel as root or nobody, users other work on the machine may run
    # Nestrel as too: in a PID namespace of its own no Nestrel the test did not start counts in
    # the single-instance check. Everything in it ends with the test.
    if [ -z "${NESTREL_OWN_PIDS:-}" ] && [ "$(id -u)" = 0 ] \
        && unshare -p -f --mount-proc true >/dev/null 2>&1; then
        export NESTREL_OWN_PIDS=1
        # shellcheck disable=SC2086
        exec unshare -p -f --mount-proc --kill-child "$0" $opts -- "$@"
    fi
    # One X session at a time on this machine, across build trees too: the program's
    # single-instance check counts every process of the user named Nestrel.
    if [ -z "${NESTREL_X11_LOCKED:-}" ] && command -v flock >/dev/null 2>&1; then
        export NESTREL_X11_LOCKED=1
        # shellcheck disable=SC2086
        exec flock "${NESTREL_X11_LOCK:-/tmp/nestrel-x11-$(id -u).lock}" "$0" $opts -- "$@"
    fi
    export NESTREL_X11_INNER=1
    if [ $dbus = 1 ]; then
        # shellcheck disable=SC2086
        exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" $opts -- "$@"
    fi
    # shellcheck disable=SC2086
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" $opts -- "$@"
fi

pids=""
cleanup() { [ -n "$pids" ] && kill $pids 2>/dev/null; }
trap cleanup EXIT

if [ $wm = 1 ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    pids="$pids $!"
    i=0
    while [ $i -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        sleep 0.05
        i=$((i + 1))
    done
fi
if [ $tray = 1 ]; then
    trayer --edge top --align right --widthtype pixel --width 200 --height 32 >/dev/null 2>&1 &
    pids="$pids $!"
    i=0
    while [ $i -lt 100 ] && ! xprop -root 2>/dev/null | grep -q '_NET_SYSTEM_TRAY_S'; do
        i=$((i + 1))
        xprop -root 2>/dev/null | grep -q '_NET_SYSTEM_TRAY' && break
        sleep 0.05
    done
fi

"$@"
rc=$?
exit $rc
