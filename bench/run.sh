#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks in build/bench (the "bench" preset, optimised) and runs them:
# first each command's store work against its floor and against QSettings, then the
# program's start-up time and peak memory with no store and with 100,000 pairs.
#
# Usage: bench/run.sh [repetitions]    (default 5; the tables show medians)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
repetitions=${1:-5}

cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target frazobor_store_bench frazobor_footprint

export LC_ALL=C.UTF-8
echo "Machine: $(nproc) x$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2), $(free -g | awk '/^Mem:/ {print $2}') GB, Linux $(uname -r)"
echo "Stores in: ${TMPDIR:-/tmp} ($(df -h --output=fstype,source "${TMPDIR:-/tmp}" | tail -1 | xargs))"
echo

build/bench/bench/frazobor_store_bench --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 --benchmark_color=false
echo
build/bench/bench/frazobor_footprint "$((repetitions < 3 ? 3 : repetitions))"
