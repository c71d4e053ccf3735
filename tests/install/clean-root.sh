#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# A Debian 12 root that holds nothing of the project, for the package tests: made with
# debootstrap from the machine's own Debian mirror, and entered with chroot.
#
#   clean-root.sh bootstrap <cache>        a minimal bookworm in <cache>/base, made once
#                                          and kept; exits 77 naming what is missing
#                                          when it cannot be made here
#   clean-root.sh builder <cache>          a copy of it that holds what builds any
#                                          Debian package too (build-essential and
#                                          debhelper), in <cache>/builder, made once and
#                                          kept; the package's own Build-Depends are
#                                          not in it
#   clean-root.sh copy <cache> <root> [builder]
#                                          a fresh copy of the minimal root (or of the
#                                          builder) at <root>
#   clean-root.sh run <root> <user> <command...>
#                                          runs the command in <root> as <user> (root, or
#                                          an account of the root) with a login's plain
#                                          environment; DISPLAY and the X cookie in
#                                          XAUTHORITY go along
#
# "run" mounts /proc and the X server's socket folder in a mount namespace of its own
# and then replaces itself with the command, so the command keeps this process's id,
# and the mounts go away with it however it ends, even when it is killed. The roots
# beside each other share apt's downloads (apt-archives beside them), so a second root,
# or a second run, fetches only what changed on the mirror.
set -eu

# The Debian mirror the machine installs from, as apt sees it for a suite's main part.
mirror_of() {
    apt-cache policy | awk -v suite="$1/main" '$3 == suite && $2 ~ /^(https?|file):/ { print $2; exit }'
}

case ${1-} in
bootstrap)
    cache=$2
    [ -f "$cache/base/etc/frazobor-clean-root" ] && exit 0
    for tool in debootstrap unshare chroot; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "no $tool here (scripts/deps.sh test installs it)"
            exit 77
        fi
    done
    if [ "$(id -u)" -ne 0 ]; then
        echo "making a Debian root with debootstrap needs root"
        exit 77
    fi
    mirror=$(mirror_of bookworm)
    if [ -z "$mirror" ]; then
        echo "no Debian 12 (bookworm) mirror in the machine's apt sources"
        exit 77
    fi
    rm -rf "$cache/base" "$cache/partial"
    mkdir -p "$cache"
    if ! debootstrap --variant=minbase bookworm "$cache/partial" "$mirror" >"$cache/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/debootstrap.log"
        if grep -qi 'Failed getting release file\|Could not resolve\|unable to connect\|Temporary failure' "$cache/debootstrap.log"; then
            echo "the Debian mirror $mirror cannot be reached"
            exit 77
        fi
        echo "debootstrap failed (log: $cache/debootstrap.log)"
        exit 1
    fi
    # The same suites a Debian 12 machine installs from, where the machine has them.
    : >"$cache/partial/etc/apt/sources.list"
    for suite in bookworm bookworm-updates bookworm-security; do
        url=$(mirror_of "$suite")
        [ -z "$url" ] || echo "deb $url $suite main" >>"$cache/partial/etc/apt/sources.list"
    done
    echo "made by debootstrap for the frazobor package tests" >"$cache/partial/etc/frazobor-clean-root"
    mv "$cache/partial" "$cache/base"
    ;;
builder)
    cache=$2
    [ -f "$cache/builder/etc/frazobor-clean-root" ] && exit 0
    "$0" bootstrap "$cache"
    rm -rf "$cache/builder-partial"
    cp -a "$cache/base" "$cache/builder-partial"
    "$0" run "$cache/builder-partial" root sh -c \
        'apt-get update -q && apt-get install -y -q --no-install-recommends build-essential debhelper' \
        >"$cache/builder.log" 2>&1 || {
        tail -n 20 "$cache/builder.log"
        exit 1
    }
    mv "$cache/builder-partial" "$cache/builder"
    ;;
copy)
    rm -rf "$3"
    mkdir -p "$(dirname "$3")"
    cp -a "$2/${4:-base}" "$3"
    ;;
run)
    root=$2
    user=$3
    shift 3
    # shellcheck disable=SC2016 # the inner script expands its own arguments
    exec unshare --mount --propagation private sh -c '
        set -eu
        root=$1 user=$2
        shift 2
        mount -t proc proc "$root/proc"
        downloads=$(dirname "$root")/apt-archives
        mkdir -p "$downloads/partial"
        mount --bind "$downloads" "$root/var/cache/apt/archives"
        if [ -d /tmp/.X11-unix ]; then
            mkdir -p "$root/tmp/.X11-unix"
            mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        fi
        if [ "$user" = root ]; then
            home=/root
            as_user=
        else
            home=/home/$user
            as_user="setpriv --reuid=$user --regid=$user --init-groups"
        fi
        cookie=
        if [ -n "${XAUTHORITY-}" ] && [ -r "$XAUTHORITY" ]; then
            cookie=/tmp/xauthority-$user
            chroot "$root" sh -c "umask 077 && cat >$cookie && chown $user: $cookie" <"$XAUTHORITY"
        fi
        # shellcheck disable=SC2086 # $as_user is the command prefix, split on purpose
        exec chroot "$root" $as_user env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
            HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/sh LANG=C.UTF-8 \
            ${DISPLAY:+DISPLAY="$DISPLAY"} ${cookie:+XAUTHORITY="$cookie"} \
            DEBIAN_FRONTEND=noninteractive "$@"
    ' sh "$root" "$user" "$@"
    ;;
*)
    echo "usage: $0 bootstrap <cache> | builder <cache> | copy <cache> <root> [builder] | run <root> <user> <command...>" >&2
    exit 2
    ;;
esac
