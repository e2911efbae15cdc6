#!/bin/sh
# Checks a release archive as a user gets it, from what is published alone: first, by the a_release
# package (packaging/a_release/check.py, whose opening docstring says what it holds it to), its
# entries, owners, modes and notices, and the SPDX document beside it (ARCHIVE less .tar.gz, then
# .spdx.json), against SPDX's rules and the release's, and the source tarball beside it, if there;
# nothing is unpacked unless that holds. Then its program (static, and listing SAMPLE as it should,
# through EMULATOR, its machine's, if given) and its manual page. --unreleased: the archive of a
# build that was given no source tarball (A_SOURCE_TARBALL), which its document then need not name.
# Everything is unpacked into a scratch folder made under the working folder, which must allow
# programs to run, and removed on the way out.
# Usage: check-archive.sh [--unreleased] ARCHIVE SAMPLE [EMULATOR]
set -eu
unreleased=
if [ "${1:-}" = --unreleased ]; then
    unreleased=--unreleased
    shift
fi
[ $# -eq 2 ] || [ $# -eq 3 ] || {
    echo "usage: check-archive.sh [--unreleased] ARCHIVE SAMPLE [EMULATOR]" >&2
    exit 2
}
archive=$1 sample=$2 emulator=${3:-}
packaging=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "check-archive.sh: $*" >&2
    exit 1
}

# shellcheck source=packaging/python.sh
. "$packaging/python.sh"
[ -z "$a_release_missing" ] || fail "$a_release_missing"
# Not under TMPDIR, which may be mounted noexec.
scratch=$(mktemp -d "$PWD/check-archive.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/unpacked" "$scratch/run"
root=$scratch/unpacked
# shellcheck disable=SC2086 # no flag is no word
a_release check $unreleased "$archive" "$root" || fail "$(basename "$archive") is not sound"

# A static program, a static PIE too, has no interpreter and needs no shared library.
! readelf -lW "$root/bin/a" | grep -q INTERP || fail "bin/a is not static"
! readelf -d "$root/bin/a" | grep -q NEEDED || fail "bin/a is not static"

cp "$sample" "$scratch/run/zorvu"
# shellcheck disable=SC2086 # no emulator is no word
listing=$(cd "$scratch/run" && $emulator "$root/bin/a")
[ "$listing" = "0 72
1 105
2 10
3 0
4 127
5 -128
6 -1" ] || fail "bin/a lists the sample as: $listing"

warnings=$(man --warnings -l "$root/share/man/man1/a.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "share/man/man1/a.1: $warnings"

echo "check-archive.sh: $(basename "$archive") is sound"
