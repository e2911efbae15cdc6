#!/bin/bash
# Makes a Debian root with mmdebstrap for SUITE and the architectures ARCHITECTURES
# (comma-separated, the root's own first), holding PACKAGES (comma-separated, as apt takes them:
# name, name:architecture, name:architecture=version). From each MIRROR (mmdebstrap's: a URI, or a
# sources.list line); else from the archive that apt uses for this machine's release; else
# mmdebstrap's default. With --check, no root is made: ROOT is a new folder that gets only apt's
# skeleton and lists (mmdebstrap --simulate), in which apt works out what it would download; a
# package or version that cannot be had fails it, named by apt. The mounts that mmdebstrap makes
# are in a mount namespace of its own, so that they end with it, even when it is killed.
# mmdebstrap's options are packaging/root-options', one a line, which the release's record names:
# apt and the essential packages, then those asked for; dpkg syncs no file (eatmydata) and writes
# no manual page, documentation or translation, but each package's copyright file, which the
# release's notices read; and apt's lists stay, whose Release files date the archive.
# Usage: root.sh [--check] ROOT SUITE ARCHITECTURES PACKAGES [MIRROR...]
set -euo pipefail
check=
if [[ ${1:-} == --check ]]; then
    check=yes
    shift
fi
(($# >= 4)) || {
    echo "usage: root.sh [--check] ROOT SUITE ARCHITECTURES PACKAGES [MIRROR...]" >&2
    exit 2
}
root=$1 suite=$2 architectures=$3 packages=$4
shift 4
mirrors=("$@")
mapfile -t options <"$(dirname "$0")/root-options"
if ((${#mirrors[@]} == 0)); then
    # shellcheck source=/dev/null
    . /etc/os-release
    # shellcheck disable=SC2016 # $(REPO_URI) is apt's to fill in
    mapfile -t mirrors < <(apt-get indextargets --format '$(REPO_URI)' "Codename: $VERSION_CODENAME" | sort -u | sed -n 1p)
fi
if [[ -z $check ]]; then
    exec unshare --mount --propagation private mmdebstrap "${options[@]}" \
        --architectures="$architectures" --include="$packages" "$suite" "$root" "${mirrors[@]}"
fi
# A simulation of the whole root takes minutes (apt orders every package's installation): apt is
# asked only to find each package, in the lists of a simulation of the root without them.
unshare --mount --propagation private mmdebstrap --simulate "${options[@]}" \
    --architectures="$architectures" "$suite" "$root" "${mirrors[@]}"
IFS=, read -r -a wanted <<<"$packages"
apt-get -o Dir="$root" -o Dir::State::Status="$root/var/lib/dpkg/status" -o APT::Architecture="${architectures%%,*}" \
    -o APT::Architectures="$architectures" -o APT::Install-Recommends=false \
    install --print-uris -qq "${wanted[@]}" >/dev/null
