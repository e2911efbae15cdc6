#!/bin/sh
# Makes a's source tarball of a release, OUT/a-VERSION.tar.gz holding a-VERSION/, from git's HEAD of
# SOURCE_DIR: the source that the release's programs were built from, which lets a user relink them
# with another C library. The same bytes from the same commit, whoever makes it: git archive writes
# the commit alone, every entry timed at the commit, its files 0644 and its folders and programs
# 0755 (tar.umask: git's own default gives 0664 and 0775), and gzip records no name or time. The tarball
# dates itself: git writes the commit's time into packaging/commit-time, which
# packaging/source-date.sh reads where there is no git, and names its commit in
# packaging/commit-id, which the release's record names. Refuses a clone whose tracked files differ
# from HEAD, since the programs built from them would not be the tarball's.
# Usage: source-tarball.sh SOURCE_DIR OUT
set -eu
[ $# -eq 2 ] || {
    echo "usage: source-tarball.sh SOURCE_DIR OUT" >&2
    exit 2
}
source_dir=$1 out=$2

fail() {
    echo "source-tarball.sh: $*" >&2
    exit 1
}

# shellcheck source=packaging/common.sh
. "$(dirname "$0")/common.sh"
git -C "$source_dir" rev-parse --verify --quiet HEAD >/dev/null || fail "$source_dir: no git commit to make the source of"
git -C "$source_dir" diff --quiet HEAD -- ||
    fail "$source_dir: tracked files differ from HEAD, which is what the tarball holds: commit them first"
version=$(git -C "$source_dir" show HEAD:CMakeLists.txt | project_version)
[ -n "$version" ] || fail "no version in project() of CMakeLists.txt"

mkdir -p "$out"
tarball=$out/a-$version.tar.gz
# Through a file, not a pipe, so that a failing git archive fails the run.
tar=$(mktemp "$out/a-$version.tar.XXXXXX")
trap 'rm -f "$tar"' EXIT
git -C "$source_dir" -c tar.umask=0022 archive --format=tar --prefix="a-$version/" HEAD >"$tar"
dated=$(tar -xOf "$tar" "a-$version/packaging/commit-time") || fail "the tarball holds no packaging/commit-time"
[ "$dated" = "$(git -C "$source_dir" log -1 --format=%ct HEAD)" ] ||
    fail "packaging/commit-time reads \"$dated\" in the tarball, not the commit's time: is its export-subst line gone from .gitattributes?"
named=$(tar -xOf "$tar" "a-$version/packaging/commit-id") || fail "the tarball holds no packaging/commit-id"
[ "$named" = "$(git -C "$source_dir" rev-parse HEAD)" ] ||
    fail "packaging/commit-id reads \"$named\" in the tarball, not the commit's id: is its export-subst line gone from .gitattributes?"
gzip -9 --no-name <"$tar" >"$tarball"
echo "$tarball"
