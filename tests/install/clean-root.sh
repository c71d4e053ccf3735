#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# A Debian 12 root that holds nothing of the project, for the portable archive's test:
# a copy of the clean root scripts/check-package.sh makes once with debootstrap (and
# keeps in /var/cache/frazobor-tests), entered with chroot.
#
#   clean-root.sh bootstrap                makes the clean root where it is not there
#                                          yet; exits 77 naming what is missing when it
#                                          cannot be made or entered here (in a chroot,
#                                          or a container that refuses mounts)
#   clean-root.sh copy <root>              a fresh copy of the clean root at <root>
#   clean-root.sh run <root> <user> <command...>
#                                          runs the command in <root> as <user> (root, or
#                                          an account of the root) with a login's plain
#                                          environment; DISPLAY and the X cookie in
#                                          XAUTHORITY go along
#
# "run" mounts /proc and the X server's socket folder in a mount namespace of its own
# and then replaces itself with the command, so the command keeps this process's id,
# and the mounts go away with it however it ends, even when it is killed. The copies
# beside each other share apt's downloads (apt-archives beside them), so a second copy,
# or a second run, fetches only what changed on the mirror.
set -eu
check_package="$(dirname "$0")/../../scripts/check-package.sh"

case ${1-} in
bootstrap)
    for tool in debootstrap unshare chroot; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "no $tool here (scripts/deps.sh test installs it)"
            exit 77
        fi
    done
    bash "$check_package" can-enter "the clean root's test" || exit
    bash "$check_package" root >/dev/null
    ;;
copy)
    clean=$(bash "$check_package" root)
    rm -rf "$2"
    mkdir -p "$(dirname "$2")"
    cp -a "$clean" "$2"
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
    echo "usage: $0 bootstrap | copy <root> | run <root> <user> <command...>" >&2
    exit 2
    ;;
esac
