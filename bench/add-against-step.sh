#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What an add costs against a step of the in-order walk, in user-space instructions
# counted by callgrind, which give the same figure run after run whatever else the
# machine does. Each command runs once in the reliability tests' store worker, on a store
# of 10,000 pairs and on one of 10; the difference is what the 9,990 pairs cost it. The
# pairs are short, as the worker's own, and the walk stands at its start, where the step
# reads least: the add's hardest case. Both commands read the file once and check it is
# UTF-8 once; the add must also know that its new pair's section is not there.
#
# Usage: bench/add-against-step.sh [pairs]    (default 10000)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
pairs=${1:-10000}

cmake --preset dev >/dev/null
cmake --build --preset dev --target store_worker >/dev/null
worker=$PWD/build/dev/tests/reliability/store_worker
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen HOME=$work/home
unset DISPLAY WAYLAND_DISPLAY

# A store of n pairs shaped as the worker's, with CR LF line ends, in the encoding given.
make_store() { # make_store <n> <encoding> <folder>
    mkdir -p "$3"
    {
        printf '[Count]\r\ncount=%d\r\nsave=0\r\n' "$1"
        for ((i = 1; i <= $1; i++)); do
            printf '[id%d]\r\nshe=Фраза №%d#13#10"вторая" строка #1\r\nhe=" ответ %d "\r\n' "$i" "$i" "$i"
        done
    } | iconv -f UTF-8 -t "$2" >"$3/setings.ini"
}

# The instructions one command took on a fresh copy of a store of n pairs.
instructions() { # instructions <n> <encoding> <command>
    local folder=$work/store-$1-$2-$3
    make_store "$1" "$2" "$folder"
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
        "$worker" once "$folder" "$3" >/dev/null 2>&1
    awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.out"
}

printf '%-14s %14s %14s %8s\n' encoding "add" "step" "add/step"
for encoding in UTF-8 WINDOWS-1251; do
    add=$(($(instructions "$pairs" "$encoding" add) - $(instructions 10 "$encoding" add)))
    step=$(($(instructions "$pairs" "$encoding" next) - $(instructions 10 "$encoding" next)))
    printf '%-14s %14d %14d %8s\n' "$encoding" "$add" "$step" \
        "$(awk -v a="$add" -v s="$step" 'BEGIN { printf "%.2f", a / s }')"
done
