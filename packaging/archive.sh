#!/bin/sh
# Makes a release archive of a: FOLDER_NAME/ holding bin/a (stripped), the manual page, the README
# and the license (where: FROM_SOURCE of packaging/a_release/check.py), and beside them the notices
# that the libraries linked into the program ask for;
# and beside ARCHIVE (NAME.tar.gz), NAME.spdx.json, an SPDX 2.3 document of what bin/a holds.
# What the program owes is decided from MAP, its GNU ld link map, by the a_release package
# (packaging/a_release/__main__.py); MUSL_FOLDER is musl's folder for its machine, the musl column
# of cmake/machines.txt. SOURCE_TARBALL, if given, is a's source tarball, FOLDER_NAME.tar.gz, that
# PROGRAM was built from, which the document names with its SHA256; a release's archive names it.
# glibc's written offer names whom to ask for its source: A_RELEASE_CONTACT (a name and an e-mail
# address, as DEBEMAIL for Debian's tools), which a program linked with glibc cannot be packed
# without.
# The same bytes from the same commit and toolchain, whoever builds it, wherever and whenever: times
# are the source's (source-date.sh), owners are 0/0, entries are sorted, modes are fixed, and gzip
# records no name or time.
# Usage: [A_RELEASE_CONTACT="NAME <EMAIL>"] archive.sh SOURCE_DIR PROGRAM MAP MUSL_FOLDER STRIP FOLDER_NAME
#        ARCHIVE [SOURCE_TARBALL]
set -eu
[ $# -eq 7 ] || [ $# -eq 8 ] || {
    echo "usage: archive.sh SOURCE_DIR PROGRAM MAP MUSL_FOLDER STRIP FOLDER_NAME ARCHIVE [SOURCE_TARBALL]" >&2
    exit 2
}
source_dir=$1 program=$2 map=$3 musl_folder=$4 strip=$5 folder_name=$6 archive=$7 tarball=${8:-}
packaging=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "archive.sh: $*" >&2
    exit 1
}

case $archive in *.tar.gz) ;; *) fail "$archive: the archive's name must end in .tar.gz" ;; esac
# shellcheck source=packaging/python.sh
. "$packaging/python.sh"
[ -z "$a_release_missing" ] || fail "$a_release_missing"

date=$(sh "$packaging/source-date.sh" "$source_dir")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/$folder_name
mkdir -p "$root/bin"
"$strip" -o "$root/bin/a" "$program"
SOURCE_DATE_EPOCH=$date a_release stage "$map" "$musl_folder" "$source_dir" "$root" \
    "${archive%.tar.gz}.spdx.json" ${tarball:+"$tarball"}

tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$date" --mode='u=rwX,go=rX' -C "$stage" "$folder_name" |
    gzip -9 --no-name >"$archive"
