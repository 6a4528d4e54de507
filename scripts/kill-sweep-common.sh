# What the kill sweeps share (sourced): a sandbox machine in $box, the runs in it, its log.
# The caller sets top (a temporary folder) and BIN (the built programs).
box=$top/box

# Runs a command on the sandbox machine, with the user's home and nothing else of ours.
run() {
    env -i PATH=/usr/bin:/bin HOME="$box/home" XDG_CONFIG_HOME="$box/home/.config" \
        XDG_DATA_HOME="$box/home/.local/share" XDG_RUNTIME_DIR="$box/xdg" \
        NESTREL_SYSROOT="$box/sys" QT_QPA_PLATFORM=offscreen "$@"
}

exits() { grep -c '\[main\] exit:' "$box/sys/run/Nestrel/setup.log" 2>/dev/null || echo 0; }

# Waits until a staged copy started by the last run has logged its exit (at most 60 s); prints
# the code it logged.
staged_exit() {
    local before=$1 i
    for i in $(seq 600); do
        [ "$(exits)" -gt "$before" ] && break
        sleep 0.1
    done
    grep '\[main\] exit:' "$box/sys/run/Nestrel/setup.log" | tail -1 | sed 's/.*exit: //'
}

# A fresh copy of the machine made as $top/template.
fresh() {
    rm -rf "$box"
    cp -a "$top/template" "$box"
}

# An empty machine: the user's folders, 7-Zip and the downloaded installer with its payload.
make_machine() {
    mkdir -p "$box"/{home/.config/autostart,home/.local/share,home/Desktop,xdg,sys/usr/bin,sys/opt,dl}
    chmod 700 "$box/xdg"
    ln -s /usr/bin/7zz "$box/sys/usr/bin/7zz"
    cp "$BIN/NestrelSetup" "$BIN/Nestrel.7z" "$box/dl/"
}

# The kill points of the traced run in $top/trace.*: "call n" for each n up to the number of
# calls of that kind the busiest process made, for each call of $CALLS.
kill_points() {
    local call file n most
    for call in ${CALLS//,/ }; do
        most=0
        for file in "$top"/trace.*; do
            n=$(grep -c "^$call(" "$file")
            [ "$n" -gt "$most" ] && most=$n
        done
        for n in $(seq "$most"); do
            echo "$call $n"
        done
    done
}
