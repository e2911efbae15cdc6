#!/bin/sh
# Makes the release: for each machine of cmake/machines.txt in turn, a configured afresh, built, its
# whole suite run (through the machine's emulator where it needs one) and its archive made; then one
# SHA256SUMS that names every archive. The suite is built once, by the first machine's build, since
# its tests are programs of this machine; the others run that one.
# Usage: packaging/release.sh [--untested] [FOLDER]   (FOLDER: build-release unless given)
set -eu
testing=ON
if [ "${1:-}" = --untested ]; then
    testing=OFF
    shift
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:-build-release}"
folder=$(cd "${1:-build-release}" && pwd)
rm -f "$folder"/a-*.tar.gz "$folder/SHA256SUMS"

suite=
grep -v '^#' "$source_dir/cmake/machines.txt" | while read -r triplet _; do
    build=$folder/$triplet
    cmake --fresh -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DA_MACHINE="$triplet" -DA_ARCHIVE_DIR="$folder" -DA_SUITE="$suite" -DBUILD_TESTING="$testing"
    cmake --build "$build" --target all release_archive
    if [ "$testing" = ON ]; then
        ctest --test-dir "$build" --output-on-failure --no-tests=error -j2
        suite=${suite:-$build/tests/a_test}
    fi
done

cd "$folder"
sha256sum a-*.tar.gz >SHA256SUMS
echo "release.sh: $(wc -l <SHA256SUMS) archives and their SHA256SUMS in $folder"
