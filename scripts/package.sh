#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program twice and makes, in build/release:
#
#   frazobor-<version>-Linux-<machine>.tar.gz   the portable archive (the release build,
#       which keeps its store beside its executable when its user can write there); it
#       unpacks into a folder of the archive's name, which holds bin/frazobor
#   frazobor_<version>-1_<arch>.deb             the Debian package (a build of its own in
#       build/package for /usr/bin, which keeps every user's store in their data folder)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run

cmake --preset release
cmake --build --preset release --target package

# The package is built as Debian builds its own: with the flags dpkg-buildflags gives
# (hardening included). CMake does not read CPPFLAGS, so they go with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake --preset release -B build/package -DFRAZOBOR_PACKAGED=ON -DCMAKE_INSTALL_PREFIX=/usr \
    "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
cmake --build build/package
cpack --config build/package/CPackConfig.cmake -B "$PWD/build/release"
