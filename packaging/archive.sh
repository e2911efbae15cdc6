#!/bin/sh
# Makes a release archive of a: FOLDER_NAME/ holding bin/a (stripped), share/man/man1/a.1, the README
# and the license. The same bytes from the same commit and toolchain, whoever builds it, wherever and
# whenever: times are the source's (source-date.sh), owners are 0/0, entries are sorted, modes are
# fixed, and gzip records no name or time.
# Usage: archive.sh SOURCE_DIR PROGRAM STRIP FOLDER_NAME ARCHIVE
set -eu
source_dir=$1 program=$2 strip=$3 folder_name=$4 archive=$5

date=$(sh "$(dirname "$0")/source-date.sh" "$source_dir")

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/$folder_name
mkdir -p "$root/bin" "$root/share/man/man1"
"$strip" -o "$root/bin/a" "$program"
cp "$source_dir/a.1" "$root/share/man/man1/a.1"
cp "$source_dir/README.md" "$source_dir/LICENSE" "$root/"

tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$date" --mode='u=rwX,go=rX' -C "$stage" "$folder_name" |
    gzip -9 --no-name >"$archive"
