#!/bin/sh
# Checks a release archive as a user gets it, in a folder where nothing was built: its entries and
# owners, its program (static, and listing the sample as it should, through the emulator of its
# machine if one is given) and its manual page. The program runs in a scratch folder made under
# the working folder, which must allow programs to run.
# Usage: check-archive.sh ARCHIVE SAMPLE [EMULATOR]
set -eu
archive=$1 sample=$2 emulator=${3:-}
# a-VERSION-MACHINE-SYSTEM-LIBC.tar.gz holds a-VERSION/.
folder_name=$(basename "$archive" | sed 's/^\(a-[^-]*\)-.*/\1/')

fail() {
    echo "check-archive.sh: $*" >&2
    exit 1
}

expected_entries="$folder_name/
$folder_name/LICENSE
$folder_name/README.md
$folder_name/bin/
$folder_name/bin/a
$folder_name/share/
$folder_name/share/man/
$folder_name/share/man/man1/
$folder_name/share/man/man1/a.1"
[ "$(tar -tzf "$archive")" = "$expected_entries" ] || fail "entries differ: $(tar -tzf "$archive")"
[ -z "$(tar -tvzf "$archive" --numeric-owner | awk '$2 != "0/0"')" ] || fail "an owner is not 0/0"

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
echo "check-archive.sh: $(basename "$archive") is sound"
