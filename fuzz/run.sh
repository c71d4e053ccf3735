#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the store fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) and runs it for the given number of seconds on one core, starting from the
# corpus kept with the tests. New inputs go to build/fuzz/corpus; to keep the ones that
# add coverage, merge them into the kept corpus:
#   build/fuzz/store_fuzzer -merge=1 tests/reliability/corpus build/fuzz/corpus
#
#   bash fuzz/run.sh <seconds>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh <seconds>}
build=build/fuzz

command -v clang++-14 >/dev/null || {
    echo "clang++-14 is missing: apt-get install clang-14 libclang-rt-14-dev" >&2
    exit 1
}
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j2 --target store_fuzzer

mkdir -p "$build/corpus" "$build/crashes"
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
exec "$build/store_fuzzer" "$build/corpus" tests/reliability/corpus \
    -dict=fuzz/store.dict -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/crashes/"
