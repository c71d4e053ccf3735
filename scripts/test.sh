#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

# Tests must not depend on the machine's locale, time zone or display.
export LC_ALL=C.UTF-8 TZ=UTC QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

for preset in dev asan; do
    echo "=== $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j2
done
