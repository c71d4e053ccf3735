#!/bin/sh
# Runs inside xvfb-run for the install tests: starts the program, waits for its window
# to map, clicks "По очереди" (which writes the in-order position to the store), waits
# for the store to change and the program to let go of it, then ends the program.
#
#   drive-window.sh <executable> <store the program should write>
#
# Prints what it saw, one "key value" line each, for the test to judge:
#   window <id>            the program's mapped window (absent if none mapped)
#   title <text>           that window's title
#   icon yes|no            whether the window carries an icon (_NET_WM_ICON)
#   store changed|unchanged
#   exited <status>        only when the program ended on its own
set -u
executable=$1
store=$2

# "По очереди" in window coordinates: the button spans 236-368 across and 34-58 down
# (its tab page starts below the tab bar); the middle leaves room for other tab heights.
click_x=300
click_y=46

fingerprint() { if [ -e "$store" ]; then cksum <"$store"; else echo absent; fi; }

# Each wait polls for at most about 30 seconds: generous for a sanitized build on a
# busy machine, and a hung program still ends the test rather than the CI job.
polls=300

before=$(fingerprint)
"$executable" &
pid=$!

window=
i=0
while [ $i -lt $polls ]; do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "exited $?"
        exit 0
    fi
    sleep 0.1
    i=$((i + 1))
done
if [ -z "$window" ]; then
    kill "$pid" 2>/dev/null
    exit 0
fi
echo "window $window"
echo "title $(xdotool getwindowname "$window")"
if xprop -id "$window" _NET_WM_ICON | grep -q '^_NET_WM_ICON(CARDINAL) ='; then
    echo "icon yes"
else
    echo "icon no"
fi

xdotool mousemove --window "$window" "$click_x" "$click_y" click 1
i=0
# The command is over once the store has changed and its folder's lock is free again.
while [ $i -lt $polls ] && { [ "$(fingerprint)" = "$before" ] || ! flock -n "$(dirname "$store")" true; }; do
    sleep 0.1
    i=$((i + 1))
done
if [ "$(fingerprint)" = "$before" ]; then echo "store unchanged"; else echo "store changed"; fi

if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
else
    wait "$pid"
    echo "exited $?"
fi
exit 0
