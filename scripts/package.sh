#!/usr/bin/env bash
# Installs what is missing, builds the program and makes the portable archive,
# build/release/frazobor-<version>-Linux-<machine>.tar.gz. It unpacks into a folder of
# the archive's name, which holds bin/frazobor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake --preset release
cmake --build --preset release --target package
