#!/bin/sh
# Builds, tests and installs a as a distribution does, from TARBALL, a source tarball, or else from
# `git archive` of this clone's HEAD, unpacked where the builder cannot write it: as nobody when run
# as root, dynamic, with dpkg-buildflags' flags and build type None, the suite with TMPDIR on a
# noexec tmpfs when run as root with mount(8) (a plain folder otherwise); all in a new folder under
# FOLDER, which nobody must be able to reach when run as root (not under /root, say). The
# build and the suite take as many jobs as CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL say,
# one unless set.
# Usage: distribution-build.sh FOLDER [TARBALL]
set -eu
[ $# -eq 1 ] || [ $# -eq 2 ] || {
    echo "usage: distribution-build.sh FOLDER [TARBALL]" >&2
    exit 2
}
tarball=
[ $# -eq 1 ] || tarball=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# shellcheck source=packaging/common.sh
. "$(dirname "$0")/common.sh"

fail() {
    echo "distribution-build.sh: $*" >&2
    exit 1
}

command -v hardening-check >/dev/null || fail "needs hardening-check (Debian: devscripts)"
command -v dpkg-buildflags >/dev/null || fail "needs dpkg-buildflags (Debian: dpkg-dev)"

mkdir -p "$1"
work=$(mktemp -d "$(cd "$1" && pwd)/distribution-build.XXXXXX")
build=$work/build
stage=$work/stage
scratch=$work/tmp
mkdir "$build" "$stage" "$scratch"

# As root, the tree is root's and the build is nobody's, who must reach every folder here.
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$1" "$work"
    chown nobody "$build" "$stage"
fi
as_builder test -w "$build" ||
    fail "$build: the builder cannot write here: make every folder above it traversable"

# The tmpfs is unmounted and the unpacked tree made writable again whatever happens, so the caller
# can remove the folder.
mounted=
source_dir=$work/a
cleanup() {
    [ -z "$mounted" ] || umount "$scratch"
    chmod -R u+w "$source_dir" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

mkdir "$source_dir"
if [ -n "$tarball" ]; then
    tar -xzf "$tarball" -C "$source_dir" --strip-components=1
else
    git -C "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)" archive HEAD | tar -x -C "$source_dir"
fi
chmod -R a+rX,a-w "$source_dir"
! as_builder test -w "$source_dir" || fail "$source_dir: the builder can write the source, which a distribution's build must not need"
version=$(project_version <"$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no version in project() of $source_dir/CMakeLists.txt"

# Programs may not run from TMPDIR on some machines; the suite must not need to.
if [ "$(id -u)" -eq 0 ] && command -v mount >/dev/null && mount -t tmpfs -o noexec,nosuid,nodev,mode=1777 tmpfs "$scratch"; then
    mounted=yes
else
    echo "distribution-build.sh: no noexec tmpfs for TMPDIR (it needs root and mount(8), Debian: mount): the suite uses a plain folder"
    chmod 1777 "$scratch"
fi

# dpkg-buildflags maps the folder it runs in to "." in the debugging information.
cxxflags=$(cd "$source_dir" && echo "$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)")
ldflags=$(cd "$source_dir" && dpkg-buildflags --get LDFLAGS)
echo "distribution-build.sh: CXXFLAGS=$cxxflags LDFLAGS=$ldflags"

as_builder env TMPDIR="$scratch" CXXFLAGS="$cxxflags" LDFLAGS="$ldflags" \
    cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=None -DA_LINK=dynamic
as_builder env TMPDIR="$scratch" cmake --build "$build"
tests=$(as_builder ctest --test-dir "$build" -N)
printf '%s\n' "$tests" | grep -q 'Test *#[0-9]*: Hardening$' || fail "the suite has no Hardening test"
as_builder env TMPDIR="$scratch" ctest --test-dir "$build" --output-on-failure --no-tests=error
as_builder env DESTDIR="$stage" cmake --install "$build" --prefix /usr

[ -f "$stage/usr/bin/a" ] || fail "no program at $stage/usr/bin/a"
[ -x "$stage/usr/bin/a" ] || fail "$stage/usr/bin/a cannot be run"
[ -f "$stage/usr/share/man/man1/a.1" ] || fail "no manual page at $stage/usr/share/man/man1/a.1"
# A distribution's program is linked dynamically, and finds its libraries without a search path.
readelf -lW "$stage/usr/bin/a" | grep -q INTERP || fail "$stage/usr/bin/a is not dynamic"
! readelf -d "$stage/usr/bin/a" | grep -q -E 'RPATH|RUNPATH' || fail "$stage/usr/bin/a has a library path"
echo "distribution-build.sh: a $version built, tested and installed in $stage"
