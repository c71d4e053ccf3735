#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test: once in a plain build with
# warnings as errors (then the format check and both static analysers), once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and last the Debian package's checks
# (ctest label package, as root: the README's package command in a copy of the tree,
# then pbuilder's build in a root with only the Build-Depends, lintian, autopkgtest,
# piuparts and reprotest through scripts/check-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh all

# Tests must not depend on the machine's locale, time zone or display.
export LC_ALL=C.UTF-8 TZ=UTC QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

for preset in dev asan; do
    echo "=== $preset ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    if [[ $preset == dev ]]; then
        echo "=== format, clang-tidy, cppcheck ==="
        bash scripts/lint.sh "build/$preset"
    fi
    ctest --preset "$preset" -j2 -LE package
done

echo "=== the Debian package ==="
ctest --preset dev -L package
