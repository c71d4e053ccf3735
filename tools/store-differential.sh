#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Differential check of the store: runs the trainer's commands over the same store files
# in two trees (a baseline and this one, or the two given) and compares, byte for byte,
# what each left at the store's path and what its window showed after every command.
# The files: the fuzzer's kept corpus, the hostile stores of tst_hostilestore (files of
# every kind and things that are no file), and stores in each encoding and line end,
# among them Windows-1251 files whose write takes away the last byte that is no UTF-8.
#
#   tools/store-differential.sh <baseline tree> [<new tree>]
#
# A baseline tree is any checkout, e.g. `git worktree add /tmp/base <commit>`. Each tree's
# replay (tools/storediff) is built in $WORK (default: a fresh temporary folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
base=$(cd "${1:?usage: store-differential.sh <baseline tree> [<new tree>]}" && pwd)
new=$(cd "${2:-$here/..}" && pwd)
work=${WORK:-$(mktemp -d)}
export LC_ALL=C.UTF-8 TZ=UTC
unset DISPLAY WAYLAND_DISPLAY

for side in base new; do
    tree=${!side}
    cmake -S "$here/storediff" -B "$work/build-$side" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DFRAZOBOR_TREE="$tree" >/dev/null
    cmake --build "$work/build-$side" -j4 >/dev/null
done

inputs=$work/inputs
rm -rf "$inputs" && mkdir -p "$inputs"
cp "$new"/tests/reliability/corpus/* "$inputs/"
python3 - "$inputs" <<'PY'
import os, random, sys
out = sys.argv[1]
def put(name, data):
    open(os.path.join(out, "gen-" + name), "wb").write(data)
rnd = random.Random(7)
put("empty", b"")
put("garbage", bytes(rnd.randrange(256) for _ in range(4096)))
put("nul-bytes", b"[Count]\ncount=3\n[id1]\nshe=a\0b\nhe=\0\n")
put("invalid-utf8", b"[Count]\ncount=2\n[id1]\nshe=\xC0\xAF\xFF\n")
put("utf8-and-1251", "[Count]\ncount=2\n[id1]\nshe=При\n".encode() + b"[id2]\nshe=\xCF\xF0\xE8\n")
put("long-line", b"[Count]\ncount=1\n[id1]\nshe=" + "ф".encode() * 500000 + b"\nhe=short\n")
put("many-sections", b"".join(b"[id%d]\nshe=she%d\nhe=he%d\n" % (i, i, i) for i in range(1, 20001)) + b"[Count]\ncount=20000\n")
put("brackets", b"[id1]\nshe=" + b"[" * 200000 + b"\nhe=kept\n[Count]\ncount=1\n")
put("duplicates", b"[Count]\ncount=2\nCOUNT=9\n[id1]\nshe=first\n[count]\ncount=7\n[ID1]\nshe=second\nhe=later\n")
put("count-negative", b"[Count]\ncount=-5\n[id100]\nshe=kept\n")
put("count-huge", b"[Count]\ncount=99999999999\n[id100]\nshe=kept\n")
put("count-top", b"[Count]\ncount=0x7FFFFFFF\nsave=$7FFFFFFF\n[id100]\nshe=kept\n")
put("count-dollar", b"[Count]\ncount=$\n[id100]\nshe=kept\n")
put("utf16-odd", b"\xFF\xFE" + "[Count]\r\ncount=4\r\n[id1]\r\nshe=Привет\r\n".encode("utf-16-le") + b"A")
put("utf16", b"\xFF\xFE" + "[Count]\r\ncount=2\r\nsave=1\r\n[id1]\r\nshe=Привет\r\nhe=Пока\r\n[id2]\r\nshe=Ё\r\n".encode("utf-16-le"))
put("utf8-bom", b"\xEF\xBB\xBF" + "[Count]\ncount=1\n[id1]\nshe=Да\nhe=Нет\n".encode())
put("cr-only", "[Count]\rcount=2\rsave=1\r[id1]\rshe=Раз\r[id2]\rshe=Два\rhe=x\r".encode())
put("blank-lines", b"; mine\r\n\r\n[Count]\r\ncount=1\r\n\r\n\r\n[id1]\r\n  she = \"  a  \" \r\nhe\r\n\r\n")
put("no-final-eol", b"[Count]\ncount=1\n[id1]\nshe=x")
put("keys-before-sections", b"count=5\n[id1]\nshe=a\n[Count]\ncount=1")
put("section-spaces", b"  [ Count ]  \n count = 2 \n\t[ id2 ]\nshe=b\n[id1]\nshe=a\n")
# Stores where the bytes of the next pair's section name occur: in a value, a key or a
# line that is no section line, or as that section itself in another case or spacing.
put("next-name-in-values", b"[Count]\ncount=3\n[id1]\nshe=see id4 and ID4\nhe=[id4\n[id2]\nid4=x\n[id3]\nshe=c\n")
put("next-name-as-section", b"[Count]\ncount=3\n[id1]\nshe=a\n[ ID4 ]\nshe=kept\n[id2]\nshe=b\n")
put("next-name-at-end", b"[Count]\ncount=3\n[id1]\nshe=a\nhe=x id4")
put("next-name-1251", b"[Count]\r\ncount=2\r\n[id1]\r\nshe=\xCF id3\r\n[iD3]\r\nhe=\xC0\r\n")
# Windows-1251 files whose only byte that is no UTF-8 a command's write takes away (the
# file then becomes UTF-16LE), or leaves.
put("1251-only-in-count", b"[Count]\r\ncount=\xC0\r\n[id1]\r\nshe=x\r\n")
put("1251-only-in-save", b"[Count]\r\ncount=1\r\nsave=\xC0\r\n[id1]\r\nshe=x\r\n")
put("1251-reads-as-utf8", b"[id1]\r\nshe=\xD0\x9F\r\nhe=\xCF\r\n[Count]\r\ncount=1\r\nsave=\xCF\r\n")
put("1251-first-and-last", b"[Count]\r\ncount=1\r\nsave=\xC0\r\n[id1]\r\nshe=x\r\nhe=\xC1\r\n")
put("1251-count-last", b"[id1]\r\nshe=a\r\n[Count]\r\ncount=\xCF\xF0\r\n")
letters = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
def store(pairs, save, enc, eol):
    lines = ["[Count]", "count=%d" % pairs, "save=%d" % save]
    for i in range(1, pairs + 1):
        she = " ".join("".join(rnd.choice(letters) for _ in range(rnd.randint(1, 9))) for _ in range(rnd.randint(2, 12)))
        lines += ["[id%d]" % i, "she=" + she + "#13#10№%d" % i, "he= " + she[::-1]]
    return (eol.join(lines) + eol).encode(enc)
for enc in ("utf-8", "cp1251"):
    for eol, tag in (("\n", "lf"), ("\r\n", "crlf")):
        put("store-%s-%s" % (enc, tag), store(30, 29, enc, eol))
put("store-1251-big", store(3000, 1500, "cp1251", "\r\n"))
put("store-utf8-big", store(3000, 0, "utf-8", "\n"))
PY

# Things at the store's path that are no plain file (made in the program's folder $1).
special_kinds=(directory link-to-file link-to-nothing link-loop fifo path-through-file
               link-to-folder-link)
make_special() {
    local dir=$1 kind=$2
    case $kind in
    directory) mkdir "$dir/setings.ini" && echo kept >"$dir/setings.ini/inside" ;;
    link-to-file) mkdir "$dir/elsewhere" && printf '[Count]\ncount=5\n[id1]\nshe=kept\n' >"$dir/elsewhere/real.ini" &&
        ln -s elsewhere/real.ini "$dir/setings.ini" ;;
    link-to-nothing) ln -s missing.ini "$dir/setings.ini" ;;
    link-loop) ln -s other.ini "$dir/setings.ini" && ln -s setings.ini "$dir/other.ini" ;;
    fifo) mkfifo "$dir/setings.ini" ;;
    path-through-file) echo 'not a directory' >"$dir/plain" ;;
    link-to-folder-link) mkdir -p "$dir/a/b" && ln -s a/b "$dir/inner" && ln -s inner/../c.ini "$dir/setings.ini" ;;
    esac
}
# The folder the program runs from, for an input.
app_dir() { if [[ $2 == path-through-file ]]; then echo "$1/plain"; else echo "$1"; fi; }

sequences=("" "add" "next" "reset" "random reveal" "add next next add random reset next add"
           "next next next reset next add add")

# What a run left in its folder: every entry, its kind, link target and bytes.
describe() {
    (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while read -r entry; do
        if [[ -L $entry ]]; then echo "$entry -> $(readlink "$entry")"
        elif [[ -d $entry ]]; then echo "$entry/"
        elif [[ -p $entry ]]; then echo "$entry fifo"
        else echo "$entry $(sha256sum <"$entry" | cut -c1-64)"; fi
    done)
}

compared=0 differ=0
run_case() { # run_case <label> <setup command...>
    local label=$1; shift
    for sequence in "${sequences[@]}"; do
        local outputs=()
        for side in base new; do
            local dir=$work/run
            rm -rf "$dir" && mkdir -p "$dir"
            "$@" "$dir"
            # shellcheck disable=SC2086
            "$work/build-$side/store_replay" "$(app_dir "$dir" "$label")" $sequence >"$work/out-$side" 2>/dev/null || echo "exit $?" >>"$work/out-$side"
            describe "$dir" >>"$work/out-$side"
        done
        compared=$((compared + 1))
        if ! cmp -s "$work/out-base" "$work/out-new"; then
            differ=$((differ + 1))
            echo "DIFFERS: $label [$sequence]"
            diff "$work/out-base" "$work/out-new" | head -20 || true
        fi
    done
}
copy_input() { cp "$inputs/$1" "$2/setings.ini"; }
make_special_in() { make_special "$2" "$1"; }
for file in "$inputs"/*; do
    run_case "$(basename "$file")" copy_input "$(basename "$file")"
done
for kind in "${special_kinds[@]}"; do
    run_case "$kind" make_special_in "$kind"
done
echo "compared $compared runs ($(ls "$inputs" | wc -l) files and ${#special_kinds[@]} kinds of thing at the store's path, ${#sequences[@]} command sequences each): $differ differ"
[[ $differ == 0 ]]
