#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the pictures of the window in data/screenshots from the built program, run
# under a virtual X server with no window manager, so each picture is the window's
# client area at its designed size (449 x 381), in the font the layout is measured with
# (Liberation Sans at 11 pixels):
#
#   main-window.png   "Проверка" with a pair and its answer shown (README.md and the
#                     metainfo show this one)
#   add-tab.png       "Добавить" with a pair typed in
#   about-tab.png     "О программе"
#
#   bash scripts/screenshot.sh [output folder]      default: data/screenshots
#
# It builds the program and window_points (the test helper that says where each control
# sits) in build/dev, copies the program into a scratch folder beside a store of one
# pair, clicks and types with xdotool, and reads the screen from Xvfb's frame buffer
# file. Needs xvfb, xauth, xdotool, x11-xkb-utils, fonts-liberation2 and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m -- "${1:-data/screenshots}")

for tool in xvfb-run xauth xdotool setxkbmap fc-match python3 cmake; do
    command -v "$tool" >/dev/null || {
        echo "scripts/screenshot.sh needs $tool (bash scripts/deps.sh test installs it)" >&2
        exit 1
    }
done
# Without Liberation Sans the window falls back to another family and the picture would
# not show the layout as designed.
if [[ $(fc-match -f '%{family}' 'Liberation Sans') != *'Liberation Sans'* ]]; then
    echo "scripts/screenshot.sh needs the font Liberation Sans (fonts-liberation2)" >&2
    exit 1
fi

[[ -f build/dev/CMakeCache.txt ]] || cmake --preset dev
cmake --build --preset dev --target frazobor window_points

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/program" "$scratch/frames" "$out"
cp build/dev/app/frazobor "$scratch/program/"
# One pair, as the program stores it (UTF-8, one value a line).
cat >"$scratch/program/setings.ini" <<'EOF'
[Count]
count=1
[id1]
she=Привет! Ты здесь часто бываешь?
he=Только по средам. А ты, похоже, сегодня впервые?
EOF

# The inner part runs inside xvfb-run: it starts the program, drives it and cuts each
# picture out of the frame buffer.
cat >"$scratch/drive.sh" <<'EOF'
set -eu
program=$1 points_program=$2 frames=$3 out=$4
points=$(QT_QPA_PLATFORM=offscreen "$points_program")
point() { printf '%s\n' "$points" | awk -v name="$1" '$1 == name { print $2, $3 }'; }

QT_QPA_PLATFORM=xcb "$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the program showed no window" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
if [ "$WIDTH" != 449 ] || [ "$HEIGHT" != 381 ]; then
    echo "the window is ${WIDTH}x$HEIGHT, not its designed 449x381" >&2
    exit 1
fi
click() {
    # shellcheck disable=SC2046 # "x y", split on purpose
    xdotool mousemove --window "$window" $(point "$1") click 1
}
# Waits for the window to be drawn, then cuts it out of the X server's frame buffer.
shoot() {
    # The pointer off the window, so no cursor or hover shows, and back afterwards.
    pointer=$(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | tr '\n' ' ')
    xdotool mousemove 1000 760
    sleep 1
    python3 - "$frames/Xvfb_screen0" "$X" "$Y" "$WIDTH" "$HEIGHT" "$out/$1" <<'PY'
import struct, sys, zlib
path, x, y, w, h, target = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
data = open(path, "rb").read()
# An XWD file: 25 big-endian 32-bit header fields, the window name, the colour map, then
# the pixels, here 32 bits each in the server's byte order.
f = struct.unpack(">25I", data[:100])
header_size, depth, byte_order, bpp, line = f[0], f[3], f[7], f[11], f[12]
ncolors = f[19]
if bpp != 32 or depth != 24:
    sys.exit(f"the frame buffer has {bpp} bits a pixel at depth {depth}, not 32 at 24")
start = header_size + ncolors * 12
rows = []
for row in range(y, y + h):
    at = start + row * line + x * 4
    pixels = data[at : at + w * 4]
    rgb = bytearray()
    for i in range(0, len(pixels), 4):
        b0, b1, b2, b3 = pixels[i : i + 4]
        rgb += bytes((b2, b1, b0)) if byte_order == 0 else bytes((b1, b2, b3))
    rows.append(b"\0" + bytes(rgb))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(target, "wb").write(png)
PY
    # shellcheck disable=SC2086 # "x y", split on purpose
    xdotool mousemove $pointer
    echo "made $out/$1"
}

# "Проверка": the next pair in order, then its answer (Shift+Tab goes from "По очереди"
# to "Показать пример ответа"; no window manager runs, so the keys go to the window
# under the pointer).
click in-order
xdotool key --window "$window" shift+Tab space
shoot main-window.png
# "Добавить", with a pair typed on a Russian keyboard.
setxkbmap -layout ru
click add-tab
click she && xdotool type --delay 20 -- "Какую музыку ты слушаешь?"
click he && xdotool type --delay 20 -- "Разную. А что посоветуешь?"
shoot add-tab.png
# "О программе": the next tab, from inside the tabs.
xdotool key --window "$window" ctrl+Tab
shoot about-tab.png
EOF

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS \
    -u QT_STYLE_OVERRIDE -u QT_QPA_PLATFORMTHEME -u XDG_CURRENT_DESKTOP \
    LC_ALL=C.UTF-8 HOME="$scratch" XDG_DATA_HOME="$scratch/data" \
    xvfb-run -a -s "-screen 0 1024x768x24 -fbdir $scratch/frames" \
    sh "$scratch/drive.sh" "$scratch/program/frazobor" build/dev/tests/install/window_points \
    "$scratch/frames" "$out"
