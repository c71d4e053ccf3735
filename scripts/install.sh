#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs Frazobor for the user who runs it and puts it into the application menu.
#
#   bash scripts/install.sh [prefix]      default prefix: ~/.local/opt/frazobor
#
# The program keeps its phrases in setings.ini beside its executable, so the prefix must
# be a folder that user can write; installing again over it keeps the phrases. For every
# user of a machine there is the Debian package (scripts/package.sh) instead, and this
# script refuses what only the package can do: a folder its user cannot write, and a
# run under sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

package_hint="install for every user from the Debian package instead (bash scripts/package.sh, then sudo apt install ./build/release/frazobor_*.deb)"

# Under sudo, $HOME and every file written would be root's, not the user's who asked.
if [[ $(id -u) -eq 0 && -n ${SUDO_USER-} ]]; then
    echo "scripts/install.sh installs for the user who runs it, so run it as yourself without sudo (it asks for sudo itself when packages are missing), or $package_hint." >&2
    exit 1
fi

prefix=${1:-$HOME/.local/opt/frazobor}
prefix=$(realpath -m -- "$prefix")

# The prefix, or the folder it will be made in, and what an earlier install left in it
# must be writable.
existing=$prefix
while [[ ! -e $existing ]]; do
    existing=$(dirname -- "$existing")
done
for folder in "$existing" "$prefix/bin" "$prefix/share"; do
    if [[ -e $folder && ! (-d $folder && -w $folder && -x $folder) ]]; then
        echo "You cannot write to $folder, so Frazobor cannot be installed into $prefix: choose a folder of your own (the default is ~/.local/opt/frazobor), or $package_hint." >&2
        exit 1
    fi
done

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
