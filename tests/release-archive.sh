#!/bin/sh
# Makes the release archive of the program as built, with the release's own command, then checks it
# as a user gets it (packaging/check-archive.sh), as the archive of a build that was given no source
# tarball. Skipped, with exit status 77, where packaging/source-date.sh cannot date the source,
# which dates the archive, or where the release's Python lacks its libraries. The archive is never
# published, so a glibc program's written offer names a stand-in where A_RELEASE_CONTACT is unset.
# Usage: release-archive.sh SOURCE_DIR ARCHIVE EMULATOR MAKE_ARCHIVE...   (EMULATOR: "" for none)
set -eu
source_dir=$1 archive=$2 emulator=$3
shift 3
if ! why=$(sh "$source_dir/packaging/source-date.sh" "$source_dir" 2>&1 >/dev/null); then
    echo "release-archive.sh: skipped: $why"
    exit 77
fi
packaging=$source_dir/packaging
# shellcheck source=packaging/python.sh
. "$packaging/python.sh"
if [ -n "$a_release_missing" ]; then
    echo "release-archive.sh: skipped: $a_release_missing"
    exit 77
fi
A_RELEASE_CONTACT=${A_RELEASE_CONTACT:-"the release test's stand-in <release-test@example.invalid>"}
export A_RELEASE_CONTACT
"$@" "$archive"
# shellcheck disable=SC2086 # no emulator is no word
sh "$packaging/check-archive.sh" --unreleased "$archive" "$source_dir/examples/zorvu" $emulator
