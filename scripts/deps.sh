#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need, skipping
# what is already there. Runs as root (or through sudo when there is one).
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev
    # run: Russian for Qt's own dialogs, fonts with Cyrillic that fit the layout
    qt6-translations-l10n fonts-liberation2 fonts-dejavu-core
    # run: Qt's SVG plugins draw the window icon
    libqt6svg6
    # tests and benchmarks; strace injects real system call faults into the store's writes
    xvfb xauth libbenchmark-dev strace
    # format check and static analysis
    clang-format clang-tidy cppcheck
    # install tests: launcher and metainfo validators, driving the installed window
    desktop-file-utils appstream xdotool x11-utils
    # window end-to-end test: finds, clicks and closes the running window over X
    libx11-dev libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    as_root=()
    [[ $(id -u) -eq 0 ]] || as_root=(sudo)
    "${as_root[@]}" apt-get update -qq
    # With recommends: Qt's platform plugins and themes come that way, and the tests
    # were proven on a machine that had them.
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
fi
