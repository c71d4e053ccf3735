#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, then makes, in build/release:
#
#   frazobor-<version>-Linux-<machine>.tar.gz   the portable archive (CPack, from the
#       release build, which keeps its store beside its executable when its user can
#       write there); it unpacks into a folder of the archive's name, which holds
#       bin/frazobor
#   frazobor_<version>_<arch>.deb               the Debian package, built by
#       dpkg-buildpackage from debian/ (/usr/bin/frazobor keeps every user's store in
#       their data folder), with its source package beside it: frazobor_<version>.dsc
#       and .tar.xz, and the .buildinfo and .changes that record the build
#
# What the package's build needs comes from debian/control's Build-Depends, which
# apt-get build-dep installs (without what they merely recommend, as a Debian build
# daemon does); the archive is built with the same.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
if ! command -v dpkg-checkbuilddeps >/dev/null || ! dpkg-checkbuilddeps 2>/dev/null; then
    echo "Installing the build dependencies of debian/control"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get build-dep -y -qq --no-install-recommends ./
fi

cmake --preset release
cmake --build --preset release --target package

# dpkg-buildpackage builds in the tree it is given and leaves the packages beside it, so
# it gets a copy of this tree, less the build output and version control, in a folder
# named as Debian names a source tree. The copy also keeps the source package free of
# whatever else lies here.
version=$(dpkg-parsechangelog --show-field Version)
stage=build/debian
rm -rf "$stage"
mkdir -p "$stage/frazobor-$version"
tar -c --exclude=./build --exclude-vcs . | tar -x -C "$stage/frazobor-$version"
(cd "$stage/frazobor-$version" && dpkg-buildpackage --unsigned-source --unsigned-changes --jobs=auto)
find "$stage" -maxdepth 1 -type f -name "frazobor*_$version*" -exec cp {} build/release/ \;
