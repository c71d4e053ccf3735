#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages a task needs, skipping what is already there. Runs as
# root (or through sudo when there is one).
#
#   bash scripts/deps.sh run    build and run the program, and install it into a folder
#                               (scripts/run.sh, install.sh); scripts/package.sh installs
#                               what the package's build needs from debian/control
#   bash scripts/deps.sh test   that, and what the tests drive the program with
#   bash scripts/deps.sh all    that, and the format check, the static analysers and the
#                               benchmarks' library and tools (scripts/test.sh, bench/);
#                               the default
set -euo pipefail

group=${1:-all}

# Build and run. Every group is taken without the packages its members merely
# recommend: everything the program and its tests need is named here. Qt's X11 and
# offscreen platform plugins come with libqt6gui6 itself.
run_packages=(
    cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools libgl-dev
    # the UTF-8 check that tells a UTF-8 store from a Windows-1251 one
    libsimdjson-dev
    # Russian for Qt's own dialogs; Liberation Sans, the Cyrillic font that fits the
    # layout, and DejaVu Sans as the fallback for any character it lacks
    qt6-translations-l10n fonts-liberation2 fonts-dejavu-core
    # Qt's SVG plugins draw the window icon
    libqt6svg6
)
test_packages=(
    # a virtual X server for the tests that start the real program
    xvfb xauth
    # install tests: launcher and metainfo validators, driving the installed window
    desktop-file-utils appstream xdotool x11-utils
    # window end-to-end test: finds, clicks and closes the running window over X
    libx11-dev libxtst-dev
    # the archive test copies the work tree as a clone would have it
    git
    # injects real system call faults into the store's writes
    strace
    # the layout test's last font fallback, DejaVu Sans Condensed
    fonts-dejavu-extra
    # the Debian package: its build (the test builds it as scripts/package.sh does, which
    # installs debian/control's Build-Depends itself; dpkg-buildpackage also asks for
    # build-essential), and Debian's own checks of it (scripts/check-package.sh):
    # pbuilder's build in a root with only the Build-Depends; lintian; autopkgtest,
    # piuparts and adequate in a clean Debian 12 root that debootstrap makes from the
    # archive's keys; reprotest, with what its variations run (faketime, disorderfs,
    # and the locales it builds in) and what says why two builds differ
    dpkg-dev build-essential debhelper pbuilder lintian debootstrap debian-archive-keyring
    autopkgtest piuparts adequate reprotest faketime disorderfs locales-all diffoscope-minimal
)
lint_and_bench_packages=(
    # format check and static analysis
    clang-format clang-tidy cppcheck
    # benchmarks, and the instruction counts of bench/add-against-step.sh
    libbenchmark-dev valgrind
)

case $group in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
all) packages=("${run_packages[@]}" "${test_packages[@]}" "${lint_and_bench_packages[@]}") ;;
*)
    echo "usage: $0 [run|test|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    as_root=()
    [[ $(id -u) -eq 0 ]] || as_root=(sudo)
    # Only what the lists name: a package one of them merely recommends and a test needs
    # is named in the list itself (build-essential, the archive's keys, locales-all),
    # so the rest stays out (diffoscope's recommends alone are several hundred packages).
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
