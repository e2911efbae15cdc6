#!/bin/sh
# Checks a release archive as a user gets it, in a folder where nothing was built: its program
# (static, and listing the sample as it should, through the emulator of its machine if one is
# given) and its manual page; then, by the a_release package (packaging/a_release/check.py), its
# entries, owners and notices and the SPDX document beside it, against COMPONENTS, which
# archive.sh wrote when it made the archive. A glibc program's written offer must name
# A_RELEASE_CONTACT, which must be set. The program runs in a scratch folder made under the working
# folder, which must allow programs to run.
# Usage: [A_RELEASE_CONTACT="NAME <EMAIL>"] check-archive.sh ARCHIVE SAMPLE COMPONENTS [EMULATOR]
set -eu
[ $# -eq 3 ] || [ $# -eq 4 ] || {
    echo "usage: check-archive.sh ARCHIVE SAMPLE COMPONENTS [EMULATOR]" >&2
    exit 2
}
archive=$1 sample=$2 components=$3 emulator=${4:-}
packaging=$(cd "$(dirname "$0")" && pwd)
# a-VERSION-MACHINE-SYSTEM-LIBC.tar.gz holds a-VERSION/.
folder_name=$(basename "$archive" | sed 's/^\(a-[^-]*\)-.*/\1/')

fail() {
    echo "check-archive.sh: $*" >&2
    exit 1
}

# shellcheck source=packaging/python.sh
. "$packaging/python.sh"
[ -z "$a_release_missing" ] || fail "$a_release_missing"
# Not under TMPDIR, which may be mounted noexec.
unpacked=$(mktemp -d "$PWD/check-archive.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
tar -xzf "$archive" -C "$unpacked"
root=$unpacked/$folder_name

# A static program, a static PIE too, has no interpreter and needs no shared library.
! readelf -lW "$root/bin/a" | grep -q INTERP || fail "bin/a is not static"
! readelf -d "$root/bin/a" | grep -q NEEDED || fail "bin/a is not static"

mkdir "$unpacked/run"
cp "$sample" "$unpacked/run/zorvu"
# shellcheck disable=SC2086 # no emulator is no word
listing=$(cd "$unpacked/run" && $emulator "$root/bin/a")
[ "$listing" = "0 72
1 105
2 10
3 0
4 127
5 -128
6 -1" ] || fail "bin/a lists the sample as: $listing"

warnings=$(man --warnings -l "$root/share/man/man1/a.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "share/man/man1/a.1: $warnings"

a_release check "$archive" "$components" || fail "$(basename "$archive") is not sound"
echo "check-archive.sh: $(basename "$archive") is sound"
