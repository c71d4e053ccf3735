#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs inside xvfb-run for the install tests: starts the program, waits for its window
# to map, then either clicks "По очереди" (which writes the in-order position to the
# store) or adds a pair on the "Добавить" tab, typing both texts with real key presses.
# It waits for the store to change and the program to let go of it, then ends the
# program.
#
#   drive-window.sh <window_points> <executable> <store> [<she> <he>]
#
# <she> and <he> may hold what a Russian keyboard types without switching layouts:
# Cyrillic letters, digits, spaces and punctuation.
#
# <window_points> is the test program that prints where each control sits in a copy of
# the window laid out with the same style and fonts; the clicks land there, scaled to
# the size the real window has on screen.
#
# Prints what it saw, one "key value" line each, for the test to judge:
#   window <id>            the program's mapped window (absent if none mapped)
#   title <text>           that window's title
#   icon yes|no            whether the window carries an icon (_NET_WM_ICON)
#   store changed|unchanged
#   exited <status>        only when the program ended on its own
set -u
points_program=$1
executable=$2
store=$3
she=${4-}
he=${5-}

points=$(QT_QPA_PLATFORM=offscreen "$points_program") || {
    echo "no window layout from $points_program" >&2
    exit 1
}
# Prints "x y" of a named point of the layout, scaled from the laid-out window's size
# to the shown window's.
point() {
    printf '%s\n' "$points" | awk -v name="$1" -v width="$width" -v height="$height" '
        $1 == "size" { sx = width / $2; sy = height / $3 }
        $1 == name { printf "%d %d\n", $2 * sx, $3 * sy; found = 1 }
        END { exit !found }'
}
click() {
    at=$(point "$1") || {
        echo "no point $1 in the window layout" >&2
        return 1
    }
    # shellcheck disable=SC2086 # "x y", split on purpose
    xdotool mousemove --window "$window" $at click 1
}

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
geometry=$(xdotool getwindowgeometry --shell "$window")
width=$(printf '%s\n' "$geometry" | sed -n 's/^WIDTH=//p')
height=$(printf '%s\n' "$geometry" | sed -n 's/^HEIGHT=//p')

if [ -z "$she" ]; then
    click in-order
else
    # Typed on a Russian keyboard, as its user would: a character the layout lacks
    # would have xdotool remap a key for it, and the program can read the key before
    # the new map reaches it, so the texts keep to the Russian layout's characters.
    # No window manager runs here: the keys go to the window under the pointer, which
    # stays on the text box it clicked.
    setxkbmap -layout ru
    click add-tab
    click she && xdotool type --delay 20 -- "$she"
    click he && xdotool type --delay 20 -- "$he"
    click add
fi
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
