#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The checks a change must pass besides the tests: formatting, clang-tidy and cppcheck.
# Usage: scripts/lint.sh <build dir with compile_commands.json>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}

mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^fuzz/\|^bench/\|^tools/storediff/' || true)
mapfile -t all < <(git ls-files '*.cpp' '*.h')

echo "--- clang-format (${#all[@]} files)"
clang-format --dry-run -Werror "${all[@]}"

# fuzz/, bench/ and tools/storediff/ are built outside the dev preset (clang's fuzzer, the
# bench preset, the differential check against another tree), so they have no entry in
# its compile database; the format check still covers them.
echo "--- clang-tidy"
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$')
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet

echo "--- cppcheck"
# missingIncludeSystem: Qt's and the C library's headers are not analysed, only ours.
# unknownMacro: Qt's moc keywords (Q_OBJECT, slots, signals) that --library=qt lacks.
cppcheck --quiet --error-exitcode=1 --inline-suppr --std=c++20 --library=qt \
    --enable=warning,performance,portability \
    --suppress=missingIncludeSystem --suppress=unknownMacro \
    -I . \
    store trainer ui app tests
