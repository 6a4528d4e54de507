#!/bin/sh
# Runs a command in an X session of its own (Xvfb), with a window manager (--wm),
# a tray host (--tray) and a session bus (--dbus) when asked.
# The session ends before this script does: what the command left running, the helpers, then
# the X server, which removes its socket itself. A run that leaves the socket (or a lock file)
# of its display behind fails.
# The screen is 1280x1024 unless --screen names another size.
# Usage: x11-run.sh [--wm] [--tray] [--dbus] [--screen WxH] -- command [args...]
set -u
wm=0 tray=0 dbus=0 screen=1280x1024
while [ $# -gt 0 ]; do
    case "$1" in
        --wm) wm=1 ;;
        --tray) tray=1 ;;
        --dbus) dbus=1 ;;
        --screen) shift; screen=$1 ;;
        --) shift; break ;;
        *) break ;;
    esac
    shift
done
opts=""
[ $wm = 1 ] && opts="$opts --wm"
[ $tray = 1 ] && opts="$opts --tray"
[ $dbus = 1 ] && opts="$opts --dbus"
opts="$opts --screen $screen"

# As root the tests run Nestrel as root or nobody, users other work on the machine may run
# Nestrel as too: in a PID namespace of its own no Nestrel the test did not start counts in the
# single-instance check, and every process of the session is known to this script (pid 1).
# Such sessions run side by side.
if [ $$ != 1 ] && [ -z "${NESTREL_OWN_PIDS:-}" ] && [ "$(id -u)" = 0 ] \
    && unshare -p -f --mount-proc true >/dev/null 2>&1; then
    export NESTREL_OWN_PIDS=1
    # shellcheck disable=SC2086
    exec unshare -p -f --mount-proc --kill-child=SIGTERM "$0" $opts -- "$@"
fi
# Elsewhere one X session at a time on this machine, across build trees too: the program's
# single-instance check counts every process of the user named Nestrel.
if [ $$ != 1 ] && [ -z "${NESTREL_X11_LOCKED:-}" ] && command -v flock >/dev/null 2>&1; then
    export NESTREL_X11_LOCKED=1
    # shellcheck disable=SC2086
    exec flock "${NESTREL_X11_LOCK:-/tmp/nestrel-x11-$(id -u).lock}" "$0" $opts -- "$@"
fi

session=$(mktemp -d "${TMPDIR:-/tmp}/nestrel-x11.XXXXXX") || exit 1
xvfb="" display="" marks="" helpers="" bus="" cmd="" rc=0

# Whether process $1 has ended (a zombie has).
gone() {
    state=""
    { read -r state <"/proc/$1/stat"; } 2>/dev/null || return 0
    case "${state##*) }" in
        Z*) return 0 ;;
    esac
    return 1
}

# Ends the processes $@: SIGTERM (and SIGCONT for a stopped one), up to ten seconds for them to
# go, then SIGKILL.
stop() {
    [ $# -gt 0 ] || return 0
    kill -TERM "$@" 2>/dev/null
    kill -CONT "$@" 2>/dev/null
    i=0
    for p in "$@"; do
        while ! gone "$p" && [ $i -lt 200 ]; do
            sleep 0.05
            i=$((i + 1))
        done
    done
    for p in "$@"; do
        gone "$p" || { echo "x11-run: pid $p ignored SIGTERM; killed" >&2; kill -KILL "$p" 2>/dev/null; }
    done
    for p in "$@"; do
        wait "$p" 2>/dev/null
    done
    return 0
}

# In a namespace of its own: ends every process but this script, the X server and $@.
stop_others() {
    [ $$ = 1 ] || return 0
    others=""
    for p in /proc/[0-9]*; do
        p=${p#/proc/}
        case " 1 $xvfb $* " in
            *" $p "*) continue ;;
        esac
        gone "$p" || others="$others $p"
    done
    # shellcheck disable=SC2086
    stop $others
}

# What identifies the display's socket and lock file now ("-" when absent): a file of the same
# name that another server makes later differs.
display_files() {
    for f in "/tmp/.X11-unix/X$display" "/tmp/.X$display-lock"; do
        if [ -e "$f" ]; then
            printf '%s %s\n' "$f" "$(stat -c '%d:%i:%.9Y' "$f" 2>/dev/null)"
        else
            printf '%s -\n' "$f"
        fi
    done
}

# Ends the session in order: the command, what it left, the helpers, the bus, the X server.
finish() {
    trap '' TERM INT HUP
    [ -n "$cmd" ] && ! gone "$cmd" && stop "$cmd"
    # shellcheck disable=SC2086
    stop_others $helpers $bus
    # shellcheck disable=SC2086
    stop $helpers
    [ -n "$bus" ] && stop "$bus"
    stop_others
    if [ -n "$xvfb" ]; then
        kill -TERM "$xvfb" 2>/dev/null
        i=0
        while ! gone "$xvfb" && [ $i -lt 400 ]; do
            sleep 0.05
            i=$((i + 1))
        done
        if ! gone "$xvfb"; then
            echo "x11-run: the X server on :$display did not end on SIGTERM; killed" >&2
            kill -KILL "$xvfb" 2>/dev/null
        fi
        wait "$xvfb" 2>/dev/null
    fi
    if [ -n "$display" ]; then
        left=$(display_files | while read -r f id; do
            [ "$id" != - ] && printf '%s\n' "$marks" | grep -qxF "$f $id" && printf ' %s' "$f"
        done)
        if [ -n "$left" ]; then
            echo "x11-run: the X session on :$display left$left behind" >&2
            [ $rc = 0 ] && rc=1
        fi
    fi
    rm -rf "$session"
    exit $rc
}
trap 'rc=1; finish' TERM INT HUP

# The X server picks a display number that no other server holds and writes it once it
# accepts clients. Its cookie is read at start, whatever display the entry names.
export XAUTHORITY="$session/Xauthority"
cookie=$(mcookie)
: >"$XAUTHORITY"
xauth -q add :0 . "$cookie" 2>/dev/null
mkfifo "$session/displayfd" || { rc=1; finish; }
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -auth "$XAUTHORITY" \
    3>"$session/displayfd" >"$session/xvfb.log" 2>&1 &
xvfb=$!
read -r display <"$session/displayfd"
case "$display" in
    '' | *[!0-9]*)
        echo "x11-run: the X server did not start:" >&2
        cat "$session/xvfb.log" >&2
        display=""
        rc=1
        finish
        ;;
esac
marks=$(display_files)
xauth -q remove :0 2>/dev/null
xauth -q add ":$display" . "$cookie" || { rc=1; finish; }
export DISPLAY=":$display"
echo "x11-run: display :$display" >&2

# A runtime folder of the session's own; no bus of the caller's, a bus of its own when asked.
mkdir -m 0700 "$session/runtime" && export XDG_RUNTIME_DIR="$session/runtime"
unset DBUS_SESSION_BUS_ADDRESS
if [ $dbus = 1 ]; then
    mkfifo "$session/bus" || { rc=1; finish; }
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$session/bus" &
    bus=$!
    read -r address <"$session/bus"
    [ -n "$address" ] || { echo "x11-run: the session bus did not start" >&2; rc=1; finish; }
    export DBUS_SESSION_BUS_ADDRESS="$address"
fi

# Waits up to three minutes for a helper to come up (a saturated machine starts a session in
# tens of seconds); a test without it would fail in confusing ways.
await() {
    what=$1
    shift
    deadline=$(($(date +%s) + 180))
    until "$@" >/dev/null 2>&1; do
        if [ "$(date +%s)" -gt $deadline ]; then
            echo "x11-run: $what did not come up" >&2
            xprop -root _NET_SUPPORTING_WM_CHECK _NET_CLIENT_LIST >&2
            for log in "$session"/*.log; do
                [ -s "$log" ] && { echo "x11-run: ${log##*/}:" >&2; tail -n 20 "$log" >&2; }
            done
            rc=1
            finish
        fi
        sleep 0.1
    done
}
# Starts openbox; its log goes to the session's folder, not to one that every session shares.
start_wm() {
    XDG_CACHE_HOME="$session" openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    helpers="$helpers $wm"
    wm_starts=$((wm_starts + 1))
}
# Whether openbox is up; started again (up to three times) when it ended before: now and then,
# beside many servers that start and end, it cannot open the display its server just reported.
# shellcheck disable=SC2317
wm_up() {
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && return 0
    if gone "$wm" && [ "$wm_starts" -lt 3 ]; then
        echo "x11-run: openbox ended before it came up; started again" >>"$session/wm.log"
        start_wm
    fi
    return 1
}
# Whether the window manager manages the probe window (it has a WM_STATE), mapping it again while
# it is unmapped: openbox names itself before it starts its event loop, and drops a map request
# that comes in between, so a window shown then (the tray's panel) never shows.
# shellcheck disable=SC2317
wm_manages() {
    w=$(xdotool search --classname nestrel-wm-probe | head -n 1)
    [ -n "$w" ] || return 1
    xprop -id "$w" WM_STATE | grep -q 'window state' && return 0
    xwininfo -id "$w" | grep -q IsUnMapped && xdotool windowmap "$w"
    return 1
}

if [ $wm = 1 ]; then
    wm_starts=0
    start_wm
    await "the window manager" wm_up
    xmessage -name nestrel-wm-probe -geometry +0+0 probe >"$session/probe.log" 2>&1 &
    probe=$!
    helpers="$helpers $probe"
    await "the window manager" wm_manages
    stop "$probe"
    helpers=${helpers% "$probe"}
fi
if [ $tray = 1 ]; then
    trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
        >"$session/trayer.log" 2>&1 &
    helpers="$helpers $!"
    # Its panel shows once it holds the tray selection.
    await "the tray host" xdotool search --onlyvisible --class trayer
fi

exec 3<&0
"$@" <&3 3<&- &
cmd=$!
exec 3<&-
while :; do
    wait "$cmd"
    rc=$?
    gone "$cmd" && break
done
cmd=""
finish
