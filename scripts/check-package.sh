#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package that scripts/package.sh left in build/release with Debian's
# own tools, as root, one check at a time:
#
#   bash scripts/check-package.sh pbuilder      the source package built by pbuilder in a
#                                               Debian 12 root that holds only
#                                               build-essential and its Build-Depends,
#                                               with its unit tests
#   bash scripts/check-package.sh lintian       lintian --pedantic on the .deb, .dsc and
#                                               .changes: nothing may be said
#   bash scripts/check-package.sh autopkgtest   debian/tests against the installed .deb,
#                                               as an ordinary user and then as root, in a
#                                               clean Debian 12 root (autopkgtest's chroot
#                                               runner)
#   bash scripts/check-package.sh piuparts      install, remove and purge in a clean root,
#                                               and the upgrade from the first package,
#                                               1.0.0-1, built from this clone's history
#   bash scripts/check-package.sh reprotest     the source package built again with every
#                                               variation that runs here: the packages must
#                                               be those scripts/package.sh built
#   bash scripts/check-package.sh all           the five, in that order; the default
#   bash scripts/check-package.sh root          prints the clean root's folder, made
#                                               first where it is not there yet
#   bash scripts/check-package.sh can-enter [what]
#                                               exits 77 saying why when this machine
#                                               does not let root enter a Debian root
#
# The clean root is made once by debootstrap from the machine's Debian mirror and kept in
# /var/cache/frazobor-tests (FRAZOBOR_TEST_CACHE), keyed by the suite, architecture and
# mirror, as is the first package, keyed by the commit it is built from; each check
# works on a copy. A check that cannot run here exits 77 saying why: not root, no
# mirror, or a machine that refuses what entering a root or reprotest's build takes (a
# chroot, a container without user namespaces or /dev/fuse). Reports go to
# build/release/checks.
#
# FRAZOBOR_PACKAGE_DIR names another folder that holds the package and its source
# package (the test suite checks the one its copy of the README's command made); the
# first package still comes from this clone's history.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

what=${1:-all}
version=$(dpkg-parsechangelog --show-field Version)
arch=$(dpkg --print-architecture)
release=${FRAZOBOR_PACKAGE_DIR:-$source_dir/build/release}
reports=$source_dir/build/release/checks
cache=${FRAZOBOR_TEST_CACHE:-/var/cache/frazobor-tests}
suite=bookworm

skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

[[ $(id -u) -eq 0 ]] || skip "the package checks make and enter Debian roots, which needs root"

# Whether this machine lets root do what entering a root takes: a mount namespace of its
# own, and /proc mounted in it. A chroot (whose / is no mount point) refuses the first,
# "unshare: cannot change root filesystem propagation"; a container without the power
# refuses either with "Operation not permitted". Skips saying so, for the check named.
need_mounts() {
    local probe why
    probe=$(mktemp -d)
    # shellcheck disable=SC2016 # the inner script expands its own argument
    if ! why=$(unshare --mount --propagation private sh -c 'mount -t proc proc "$1"' sh "$probe" 2>&1); then
        rmdir "$probe"
        skip "$1 enters a Debian root, and this machine does not let root mount /proc in a" \
            "mount namespace of its own (a chroot, or a container without the power): $why"
    fi
    rmdir "$probe"
}

# The Debian mirror the machine installs from, as apt sees it for a suite's main part.
mirror_of() {
    apt-cache policy | awk -v suite="$1/main" '$3 == suite && $2 ~ /^(https?|file):/ { print $2; exit }'
}

# Whether root may mount /proc here at all, which pbuilder does in its build root (a
# chroot allows it; a container without the power says "Operation not permitted"). The
# probe's mount is undone at once, wherever it propagated.
need_proc_mount() {
    local probe why
    probe=$(mktemp -d)
    # shellcheck disable=SC2016 # the inner script expands its own argument
    if ! why=$(unshare --mount --propagation unchanged \
        sh -c 'mount -t proc proc "$1" && umount "$1"' sh "$probe" 2>&1); then
        rmdir "$probe"
        skip "$1 mounts /proc in a Debian root, and this machine does not let root mount it: $why"
    fi
    rmdir "$probe"
}

# Whether reprotest's varied build can run here: it builds in a user namespace of its
# own with another host name (unshare -r --uts) and on a disorderfs (FUSE) view of the
# tree. Skips saying which is refused.
need_reprotest_powers() {
    local why
    why=$(unshare -r --uts true 2>&1) ||
        skip "reprotest builds in a user namespace of its own, which this machine refuses: $why"
    [[ -c /dev/fuse && -r /dev/fuse && -w /dev/fuse ]] ||
        skip "reprotest reorders the tree's files through disorderfs, which needs /dev/fuse; there is none here"
}

# Ends a root's making that failed: skipped where the mirror cannot be reached, a
# failure otherwise, with the end of the maker's log either way.
making_failed() {
    local maker=$1 log=$2 mirror=$3
    tail -n 20 "$log" >&2
    if grep -qi 'Failed getting release file\|Could not resolve\|unable to connect\|Temporary failure' "$log"; then
        skip "the Debian mirror $mirror cannot be reached"
    fi
    echo "$maker failed (log: $log)" >&2
    exit 1
}

# Prints the clean root's folder, made by debootstrap (minbase) the first time: the
# same suites a Debian 12 machine installs from, where the machine has them.
clean_root() {
    local mirror key folder url
    mirror=$(mirror_of "$suite")
    [[ -n $mirror ]] || skip "no Debian 12 ($suite) mirror in the machine's apt sources"
    key=$(printf '%s %s minbase %s\n' "$suite" "$arch" "$mirror" | sha256sum | cut -c1-12)
    folder=$cache/root-$suite-$arch-$key
    if [[ ! -f $folder/etc/frazobor-clean-root ]]; then
        echo "Making a clean $suite root with debootstrap (once; kept in $folder)" >&2
        rm -rf "$folder.partial"
        mkdir -p "$cache"
        if ! debootstrap --variant=minbase "$suite" "$folder.partial" "$mirror" \
            >"$cache/debootstrap.log" 2>&1; then
            making_failed debootstrap "$cache/debootstrap.log" "$mirror"
        fi
        : >"$folder.partial/etc/apt/sources.list"
        for s in "$suite" "$suite-updates" "$suite-security"; do
            url=$(mirror_of "$s")
            [[ -z $url ]] || echo "deb $url $s main" >>"$folder.partial/etc/apt/sources.list"
        done
        echo "made by debootstrap for the frazobor package checks" >"$folder.partial/etc/frazobor-clean-root"
        rm -rf "$folder"
        mv "$folder.partial" "$folder"
    fi
    echo "$folder"
}

# Prints pbuilder's base tarball: a Debian 12 build root (debootstrap's buildd variant:
# build-essential and apt), made by pbuilder the first time and kept in the cache beside
# the clean root, keyed the same way.
pbuilder_base() {
    local mirror key tarball url others=()
    mirror=$(mirror_of "$suite")
    [[ -n $mirror ]] || skip "no Debian 12 ($suite) mirror in the machine's apt sources"
    key=$(printf '%s %s buildd %s\n' "$suite" "$arch" "$mirror" | sha256sum | cut -c1-12)
    tarball=$cache/pbuilder-$suite-$arch-$key.tgz
    if [[ ! -f $tarball ]]; then
        echo "Making pbuilder's $suite base with debootstrap (once; kept in $tarball)" >&2
        for s in "$suite-updates" "$suite-security"; do
            url=$(mirror_of "$s")
            [[ -z $url ]] || others+=("deb $url $s main")
        done
        mkdir -p "$cache/pbuilder-aptcache"
        rm -f "$tarball.partial"
        if ! pbuilder create --basetgz "$tarball.partial" --distribution "$suite" \
            --mirror "$mirror" --othermirror "$(IFS='|' && echo "${others[*]}")" \
            --aptcache "$cache/pbuilder-aptcache" --buildplace "$cache" \
            >"$cache/pbuilder-create.log" 2>&1; then
            making_failed "pbuilder create" "$cache/pbuilder-create.log" "$mirror"
        fi
        mv "$tarball.partial" "$tarball"
    fi
    echo "$tarball"
}

# Takes the packages, copied to a folder whose path is plain ASCII without spaces: lintian and
# dpkg-source lose a source package's files under another.
take_packages() {
    packages=$(mktemp -d /var/tmp/frazobor-packages.XXXXXX)
    trap 'rm -rf "$packages"' EXIT
    deb=$packages/frazobor_${version}_$arch.deb
    dsc=$packages/frazobor_$version.dsc
    changes=$packages/frazobor_${version}_$arch.changes
    for made in "$deb" "$dsc" "$changes"; do
        [[ -f $release/$(basename "$made") ]] || {
            echo "$release/$(basename "$made") is missing: bash scripts/package.sh makes it"
            exit 1
        }
    done
    cp "$release"/frazobor*_"$version"[._]* "$packages/"
    mkdir -p "$reports"
}

run_pbuilder() {
    echo "=== pbuilder ==="
    need_proc_mount "pbuilder's build"
    local base work jobs
    base=$(pbuilder_base)
    work=$packages/pbuilder
    mkdir -p "$work/result"
    jobs=$(nproc)
    ((jobs <= 4)) || jobs=4
    # The source package built as a Debian build daemon builds it: in a root with only
    # build-essential and its Build-Depends, by pbuilder's own unprivileged user, without
    # network, and with its unit tests (dh_auto_test). A package the build or its tests
    # need and Build-Depends leaves out fails it here.
    if ! DEB_BUILD_OPTIONS="parallel=$jobs" pbuilder build --basetgz "$base" \
        --buildplace "$work" --buildresult "$work/result" \
        --aptcache "$cache/pbuilder-aptcache" --logfile "$reports/pbuilder.log" \
        "$dsc" >/dev/null 2>&1; then
        tail -n 60 "$reports/pbuilder.log"
        echo "pbuilder could not build $(basename "$dsc") in a clean root (log: $reports/pbuilder.log)"
        return 1
    fi
    grep -E '^[0-9]+% tests passed|tests? (failed|did not run)' "$reports/pbuilder.log" || true
    [[ -f $work/result/$(basename "$deb") ]] || {
        echo "pbuilder reported success and left no $(basename "$deb")"
        return 1
    }
    echo "pbuilder: $(basename "$dsc") builds in a clean root, its unit tests pass there"
}

run_lintian() {
    echo "=== lintian ==="
    # Informational and pedantic tags count too: the package has none.
    local said
    said=$(lintian --pedantic --display-info --display-experimental "$deb" "$dsc" "$changes")
    if [[ -n $said ]]; then
        printf '%s\n' "$said"
        echo "lintian has something to say"
        return 1
    fi
    echo "lintian: nothing on $(basename "$deb"), $(basename "$dsc"), $(basename "$changes")"
}

run_autopkgtest() {
    echo "=== autopkgtest ==="
    need_mounts "autopkgtest's chroot runner"
    local root work
    root=$(clean_root)
    work=$packages/autopkgtest
    mkdir "$work"
    cp -a "$root" "$work/root"
    # A root thrown away after the run need not survive a power cut: dpkg skips its
    # syncs there, which are most of the time the installs take on a busy disk.
    echo force-unsafe-io >"$work/root/etc/dpkg/dpkg.cfg.d/frazobor-unsafe-io"
    # The tests run first as an ordinary user of the root, as Debian's CI runs them, then
    # as root, as a runner with no user to give runs them (the chroot runner without
    # --user); the second run finds the tests' packages installed.
    chroot "$work/root" useradd --create-home --shell /bin/bash tester
    # The test source: the source package, unpacked.
    dpkg-source --no-check -x "$dsc" "$work/source" >/dev/null
    rm -rf "$reports/autopkgtest" "$reports/autopkgtest-as-root"
    # The chroot runner needs /proc and /dev/pts in the root; a mount namespace of its
    # own keeps them from the machine, and they go when the run ends, however it ends.
    # shellcheck disable=SC2016 # the inner script expands its own arguments
    unshare --mount --propagation private sh -euc '
        root=$1 reports=$2
        shift 2
        mount -t proc proc "$root/proc"
        mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
        echo "--- as the ordinary user tester"
        autopkgtest --apt-upgrade --user=tester --output-dir="$reports/autopkgtest" "$@" \
            -- chroot "$root"
        echo "--- as root"
        autopkgtest --output-dir="$reports/autopkgtest-as-root" "$@" -- chroot "$root"
    ' sh "$work/root" "$reports" "$deb" "$work/source"
}

# Prints the first package, 1.0.0-1, made by the scripts/package.sh of the last tree
# before debian/ came (it made the package with CPack), in a folder apt reads as a
# repository. Kept in the cache by that tree's commit.
first_package() {
    local added commit folder tree
    added=$(git -C "$source_dir" log --diff-filter=A --format=%H -- debian/control 2>/dev/null) ||
        skip "this is not a clone: the first package is built from its history"
    commit=$(printf '%s\n' "$added" | tail -n 1)
    if [[ -z $commit ]] || ! git -C "$source_dir" cat-file -e "$commit^" 2>/dev/null; then
        skip "the first package's tree is not in this clone's history (a shallow clone?)"
    fi
    folder=$cache/first-package-$(git -C "$source_dir" rev-parse "$commit^")
    if [[ ! -f $folder/Packages ]]; then
        echo "Building the first package from $commit^ (once; kept in $folder)" >&2
        tree=$(mktemp -d /var/tmp/frazobor-first.XXXXXX)
        git -C "$source_dir" archive "$commit^" | tar -x -C "$tree"
        (cd "$tree" && bash scripts/package.sh) >"$cache/first-package.log" 2>&1 || {
            tail -n 30 "$cache/first-package.log" >&2
            exit 1
        }
        rm -rf "$folder.partial"
        mkdir -p "$folder.partial"
        cp "$tree"/build/release/frazobor_1.0.0-1_*.deb "$folder.partial/"
        (cd "$folder.partial" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
        rm -rf "$tree" "$folder"
        mv "$folder.partial" "$folder"
    fi
    echo "$folder"
}

run_piuparts() {
    echo "=== piuparts ==="
    local root first mirror line
    root=$(clean_root)
    mirror=$(mirror_of "$suite")
    # piuparts writes the root's apt sources itself: the suite from the mirror, and, as
    # extra repositories, its updates and security suites and the first package's own.
    # Without the first package (no history here) the install and purge still run, and
    # the check then reports itself skipped.
    local extra=() status=0
    if first=$(first_package); then
        extra+=(--extra-repo="deb [trusted=yes] file://$first ./" --bindmount="$first")
    else
        status=$?
        [[ $status -eq 77 ]] || return "$status"
    fi
    while read -r line; do
        [[ $line == "deb $mirror $suite main" || -z $line ]] || extra+=(--extra-repo="$line")
    done <"$root/etc/apt/sources.list"
    # The install-purge test installs the new package and purges it; the
    # install-upgrade-purge test then installs the package apt knows (the first one) and
    # upgrades it to the new one.
    piuparts --existing-chroot="$root" --distribution="$suite" --mirror="$mirror main" \
        "${extra[@]}" --fail-if-inadequate --fail-on-broken-symlinks \
        --log-file="$reports/piuparts.log" "$deb"
    if [[ $status -eq 77 ]]; then
        echo "SKIPPED: the upgrade from the first package, whose tree is not in this clone's history"
        exit 77
    fi
}

run_reprotest() {
    echo "=== reprotest ==="
    need_reprotest_powers
    local work
    work=$packages/reprotest
    mkdir -p "$work/control/source-root"
    # The source package, copied to a folder whose path is plain ASCII.
    cp "$dsc" "$packages"/frazobor_"$version".tar.* "$work/"
    # The first of the two builds is the one scripts/package.sh made, in its own folder
    # and as the machine is set up: reprotest makes the second, with the variations.
    cp "$packages"/*.deb "$work/control/source-root/"
    rm -rf "$reports/reprotest"
    # Every variation but user_group, which builds as another account of this machine
    # and so needs one made for it (and, without sudo, cannot run beside domain_host);
    # the time variation moves the clock 400 days on rather than by a random amount. The
    # second build runs the unit tests too, as Debian's reproducibility builders do:
    # under the moved clock, another umask, locale, time zone and file order they must
    # pass as they do in the first.
    (cd "$work" && reprotest --verbosity=1 \
        --vary=-user_group --vary=time.faketimes+=+400days \
        --control-build="$work/control" \
        --store-dir="$reports/reprotest" "$(basename "$dsc")" -- null)
}

case $what in
root) clean_root ;;
can-enter) need_mounts "${2:-a check}" ;;
pbuilder) take_packages && run_pbuilder ;;
lintian) take_packages && run_lintian ;;
autopkgtest) take_packages && run_autopkgtest ;;
piuparts) take_packages && run_piuparts ;;
reprotest) take_packages && run_reprotest ;;
all)
    take_packages
    run_pbuilder
    run_lintian
    run_autopkgtest
    run_piuparts
    run_reprotest
    ;;
*)
    echo "usage: $0 [pbuilder|lintian|autopkgtest|piuparts|reprotest|all|root]" >&2
    exit 2
    ;;
esac
