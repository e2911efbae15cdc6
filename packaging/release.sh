#!/bin/sh
# Makes the release into FOLDER: first the source tarball a-VERSION.tar.gz, the release's one input,
# from git's HEAD (or a copy of TARBALL, which must be of this tree's commit, as from an unpacked
# source tarball, which has no history to make one from); then the suite, built once as a program
# of this machine, unless A_SUITE names one already built (a build for this machine's
# tests/a_test); then for the machines of cmake/machines.txt, several at once, each one's a built
# afresh, the suite run on it (through the machine's emulator where it needs one; a test that
# cannot apply there says why it is skipped) and its archive made, with its SPDX document beside it,
# which names the source tarball; then the record of the build, a-VERSION.buildinfo (what it
# holds: packaging/a_release/buildinfo.py), and one SHA256SUMS that names them all.
# Made on Debian 13 only, whose cross compilers, C libraries and emulators the list is written for
# and the published archives come from. A_RELEASE_CONTACT names whom the written offer of glibc's
# source names; without it no glibc program is released. SOURCE_DATE_EPOCH, unless set, is the
# source's time (packaging/source-date.sh).
# Usage: A_RELEASE_CONTACT='NAME <EMAIL>' [A_SUITE=A_TEST] packaging/release.sh [--untested]
#        [--source TARBALL] [FOLDER]   (FOLDER: build-release unless given)
set -eu
fail() {
    echo "release.sh: $*" >&2
    exit 1
}
testing=ON
given=
while [ $# -gt 0 ]; do
    case $1 in
    --untested) testing=OFF ;;
    --source)
        [ $# -ge 2 ] || fail "--source names the source tarball"
        given=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
        shift
        ;;
    *) break ;;
    esac
    shift
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
packaging=$source_dir/packaging
# shellcheck source=/dev/null
. /etc/os-release
[ "${ID:-}:${VERSION_ID:-}" = debian:13 ] ||
    fail "a release is made on Debian 13, whose toolchain the machine list is written for and the published archives come from, not on ${PRETTY_NAME:-this system}"
# shellcheck source=packaging/common.sh
. "$packaging/common.sh"
# shellcheck source=packaging/python.sh
. "$packaging/python.sh"
[ -z "$a_release_missing" ] || fail "$a_release_missing"
if grep -v '^#' "$source_dir/cmake/machines.txt" | grep -q -v '^[^ ]*-musl'; then
    a_release contact "${A_RELEASE_CONTACT:-}" || exit 1
fi
mkdir -p "${1:-build-release}"
folder=$(cd "${1:-build-release}" && pwd)

# The source tarball, and the commit of this tree, which the tarball must be of: HEAD's in a git
# checkout of its own, else the one that git archive named in packaging/commit-id.
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source_dir" && pwd -P)" ]; then
    commit=$(git -C "$source_dir" rev-parse HEAD)
elif [ -z "$given" ]; then
    fail "$source_dir is no git checkout to make the source tarball from: name it with --source TARBALL"
else
    commit=$(cat "$packaging/commit-id")
fi
case $given in
'' | */a-*.tar.gz) ;;
*) fail "--source $given: a source tarball is a-VERSION.tar.gz" ;;
esac
# Copied before the folder is emptied, which may hold it.
[ -z "$given" ] || cp "$given" "$folder/source.new"
rm -f "$folder"/a-*.tar.gz "$folder"/a-*.spdx.json "$folder"/a-*.buildinfo "$folder/SHA256SUMS"
if [ -n "$given" ]; then
    tarball=$folder/$(basename "$given")
    mv "$folder/source.new" "$tarball"
else
    tarball=$(sh "$packaging/source-tarball.sh" "$source_dir" "$folder")
fi
version=$(basename "$tarball" .tar.gz)
version=${version#a-}
named=$(tar -xOzf "$tarball" "a-$version/packaging/commit-id") || fail "$tarball holds no a-$version/packaging/commit-id"
[ "$named" = "$commit" ] || fail "$tarball is of the commit $named, this tree of $commit"
SOURCE_DATE_EPOCH=$(sh "$packaging/source-date.sh" "$source_dir")
export SOURCE_DATE_EPOCH

suite=
if [ "$testing" = ON ] && [ -n "${A_SUITE:-}" ]; then
    suite=$(cd "$(dirname "$A_SUITE")" && pwd)/$(basename "$A_SUITE")
    [ -x "$suite" ] || fail "A_SUITE: $A_SUITE is no suite that can be run"
elif [ "$testing" = ON ]; then
    rm -rf "$folder/suite"
    cmake -S "$source_dir" -B "$folder/suite" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build "$folder/suite" --target a_test
    suite=$folder/suite/tests/a_test
fi

# As many machines at once as there are cores (A_RELEASE_JOBS if set): much of a machine's time is
# spent configuring, on one core, or waiting for its emulator. Each machine's build and tests take
# as many jobs as CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL say, one unless set. Each
# one's output goes to FOLDER/TRIPLET.log, which is printed if it fails; then no other machine is
# started.
export source_dir folder suite testing tarball
rm -f "$folder"/*.log
# shellcheck disable=SC2016 # the inner shell's variables
grep -v '^#' "$source_dir/cmake/machines.txt" | cut -d ' ' -f 1 |
    xargs -n 1 -P "${A_RELEASE_JOBS:-$(nproc)}" sh -c '
        triplet=$1 build=$folder/$1 log=$folder/$1.log
        if { rm -rf "$build" &&
            cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
                -DA_MACHINE="$triplet" -DA_ARCHIVE_DIR="$folder" -DA_SOURCE_TARBALL="$tarball" -DA_SUITE="$suite" \
                -DBUILD_TESTING="$testing" &&
            cmake --build "$build" --target all release_archive &&
            if [ "$testing" = ON ]; then
                ctest --test-dir "$build" --output-on-failure --no-tests=error
            fi; } >"$log" 2>&1; then
            echo "release.sh: $triplet: built$([ "$testing" = OFF ] || echo ", tested"), packed and checked ($log)"
        else
            cat "$log" >&2
            echo "release.sh: $triplet failed: its log is above and in $log" >&2
            exit 255
        fi' sh

a_release record "$tarball" "$packaging/root-options" "$folder/a-$version.buildinfo"
cd "$folder"
sha256sum a-*.tar.gz a-*.spdx.json a-*.buildinfo >SHA256SUMS
echo "release.sh: $(wc -l <SHA256SUMS) files and their SHA256SUMS in $folder"
