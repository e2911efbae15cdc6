#!/bin/sh
# Makes the release: the suite, built once as a program of this machine, unless A_SUITE names one
# already built (a build for this machine's tests/a_test); then for the machines of
# cmake/machines.txt, several at once, each one's a built afresh, the suite run on it (through the
# machine's emulator where it needs one; a test that cannot apply there says why it is skipped) and
# its archive made, with its SPDX document beside it; then the source tarball, and one SHA256SUMS
# that names them all. From an unpacked source tarball, which has no history to make one from, there is no source
# tarball.
# Made on Debian 13 only, whose cross compilers, C libraries and emulators the list is written for
# and the published archives come from. A_RELEASE_CONTACT names whom the written offer of glibc's
# source names; without it no glibc program is released.
# Usage: A_RELEASE_CONTACT='NAME <EMAIL>' [A_SUITE=A_TEST] packaging/release.sh [--untested] [FOLDER]
#        (FOLDER: build-release unless given)
set -eu
testing=ON
if [ "${1:-}" = --untested ]; then
    testing=OFF
    shift
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)

fail() {
    echo "release.sh: $*" >&2
    exit 1
}
# shellcheck source=/dev/null
. /etc/os-release
[ "${ID:-}:${VERSION_ID:-}" = debian:13 ] ||
    fail "a release is made on Debian 13, whose toolchain the machine list is written for and the published archives come from, not on ${PRETTY_NAME:-this system}"
if [ -z "${A_RELEASE_CONTACT:-}" ] && grep -v '^#' "$source_dir/cmake/machines.txt" | grep -q -v '^[^ ]*-musl'; then
    fail "glibc's written offer names whom to ask for its source: set A_RELEASE_CONTACT, as in A_RELEASE_CONTACT='Jane Doe <jane@example.org>'"
fi
mkdir -p "${1:-build-release}"
folder=$(cd "${1:-build-release}" && pwd)
rm -f "$folder"/a-*.tar.gz "$folder"/a-*.spdx.json "$folder/SHA256SUMS"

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
export source_dir folder suite testing
rm -f "$folder"/*.log
# shellcheck disable=SC2016 # the inner shell's variables
grep -v '^#' "$source_dir/cmake/machines.txt" | cut -d ' ' -f 1 |
    xargs -n 1 -P "${A_RELEASE_JOBS:-$(nproc)}" sh -c '
        triplet=$1 build=$folder/$1 log=$folder/$1.log
        if { rm -rf "$build" &&
            cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
                -DA_MACHINE="$triplet" -DA_ARCHIVE_DIR="$folder" -DA_SUITE="$suite" -DBUILD_TESTING="$testing" &&
            cmake --build "$build" --target all release_archive &&
            if [ "$testing" = ON ]; then
                ctest --test-dir "$build" --output-on-failure --no-tests=error
            fi; } >"$log" 2>&1; then
            echo "release.sh: $triplet: built$([ "$testing" = OFF ] || echo ", tested") and packed ($log)"
        else
            cat "$log" >&2
            echo "release.sh: $triplet failed: its log is above and in $log" >&2
            exit 255
        fi' sh

if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source_dir" && pwd -P)" ]; then
    sh "$source_dir/packaging/source-tarball.sh" "$source_dir" "$folder"
else
    echo "release.sh: no source tarball: $source_dir is no git checkout"
fi
cd "$folder"
sha256sum a-*.tar.gz a-*.spdx.json >SHA256SUMS
echo "release.sh: $(wc -l <SHA256SUMS) files and their SHA256SUMS in $folder"
