#!/usr/bin/env bash
# Installs Frazobor for the user who runs it and puts it into the application menu.
#
#   bash scripts/install.sh [prefix]      default prefix: ~/.local/opt/frazobor
#
# The program keeps its phrases in setings.ini beside its executable, so the prefix must
# be a folder that user can write; installing again over it keeps the phrases.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${1:-$HOME/.local/opt/frazobor}
prefix=$(realpath -m -- "$prefix")

bash scripts/deps.sh run
cmake --preset release
cmake --build --preset release
cmake --install build/release --prefix "$prefix"
"$prefix/bin/frazobor-add-to-menu"

cat <<DONE

Frazobor is installed in $prefix.
  Start it from the menu (Education) or run: "$prefix/bin/frazobor"
  Its phrases live in: $prefix/bin/setings.ini
DONE
