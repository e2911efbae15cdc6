#!/bin/bash
# Rebuilds a published release, and says of each file of its SHA256SUMS whether it is reproduced.
# FOLDER holds the published files: SHA256SUMS and every file it names, the record
# a-VERSION.buildinfo and the source tarball among them. Run as root, on Debian 12 or 13 with
# mmdebstrap, from an unpacked source tarball or a clone. In order:
# - every file is held to SHA256SUMS, the source tarball to the record, and every name and value of
#   the record to Debian's syntax and its own (python3 -m a_release rebuild-check): nothing of the
#   record is used before;
# - apt works out whether every recorded package can be had at its version, from each MIRROR
#   (mmdebstrap's: a URI, or a sources.list line, such as one of Debian's snapshot archive at the
#   record's date) or else from the archive that apt uses; one that cannot stops it, named by apt;
# - a fresh root is made with exactly the recorded packages, the way packaging/root-options says,
#   which must be the record's; a root that comes out other than recorded stops it, named;
# - the release is made in that root from the source tarball, with the recorded environment;
# - each file of SHA256SUMS is compared with the one made: reproduced, or differs.
# Exits 0 only when every file is reproduced. Its root is made in a new folder under TMPDIR (/tmp
# unless set), and removed at the end.
# Usage: packaging/rebuild.sh FOLDER [MIRROR...]
set -euo pipefail
(($# >= 1)) || {
    echo "usage: rebuild.sh FOLDER [MIRROR...]" >&2
    exit 2
}
fail() {
    echo "rebuild.sh: $*" >&2
    exit 1
}
packaging=$(cd "$(dirname "$0")" && pwd)
published=$(cd "$1" && pwd)
shift
mirrors=("$@")
# shellcheck source=packaging/python.sh
. "$packaging/python.sh"
[[ -z $a_release_missing ]] || fail "$a_release_missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/rebuild.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' HUP INT TERM
plan=$work/plan
a_release rebuild-check "$published" "$packaging/root-options" "$plan" ||
    fail "$published: nothing rebuilt, since the published files are not as they say (above)"
suite=$(<"$plan/suite")
architectures=$(<"$plan/architectures")
source=$(<"$plan/source")
record=$(<"$plan/record")
mapfile -t packages <"$plan/packages"
mapfile -t -d '' environment <"$plan/environment"
echo "rebuild.sh: $published: every file as SHA256SUMS says, and $source as $record says"

((EUID == 0)) || fail "runs as root, as mmdebstrap and chroot need"
command -v mmdebstrap >/dev/null || fail "needs mmdebstrap"
# shellcheck source=/dev/null
. /etc/os-release
[[ ${ID:-} == debian && (${VERSION_ID:-} == 12 || ${VERSION_ID:-} == 13) ]] ||
    fail "runs on Debian 12 or 13, not on ${PRETTY_NAME:-this system}"

root=$work/root
included=$(IFS=, && echo "${packages[*]}")
if ! "$packaging/root.sh" --check "$work/skeleton" "$suite" "$architectures" "$included" "${mirrors[@]}" >"$work/checked" 2>&1; then
    grep '^E: ' "$work/checked" >&2 ||
        { cat "$work/checked" >&2 && fail "apt could not be asked for the recorded packages (above): no root made"; }
    fail "the recorded packages cannot all be had (apt's reasons above): no root made"
fi
echo "rebuild.sh: each of the ${#packages[@]} recorded packages can be had"
"$packaging/root.sh" "$root" "$suite" "$architectures" "$included" "${mirrors[@]}" >"$work/made" 2>&1 ||
    { cat "$work/made" >&2 && fail "no root made (above)"; }
a_release rebuild-root "$published/$record" "$root" || fail "the root is not as $record says (above)"
echo "rebuild.sh: a root with exactly the recorded packages"

mkdir "$root/rebuild"
cp "$published/$source" "$root/rebuild/"
# The environment's values are arguments of env, never read by a shell.
# shellcheck disable=SC2016 # $1 and $@ are the inner shells'
unshare --mount --propagation private sh -c '
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    exec chroot "$root" "$@"' sh "$root" \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "${environment[@]}" \
    sh -c 'cd /rebuild && tar -xzf "$1" && "./${1%.tar.gz}/packaging/release.sh" --untested --source "$1" made' \
    sh "$source" >"$work/release" 2>&1 ||
    { cat "$work/release" >&2 && fail "the release failed in the root (above)"; }

made=$root/rebuild/made
if a_release rebuild-compare "$published" "$made"; then
    echo "rebuild.sh: every file of $published/SHA256SUMS reproduced"
else
    cmp -s "$published/$record" "$made/$record" || diff -u "$published/$record" "$made/$record" || true
    fail "not every file of $published/SHA256SUMS reproduced"
fi
