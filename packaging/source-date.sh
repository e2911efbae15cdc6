#!/bin/sh
# Prints the time of the source, in seconds since the epoch, which dates a release archive:
# SOURCE_DATE_EPOCH if set; the last commit's time if SOURCE_DIR is a git checkout of its own (not a
# tarball unpacked inside another checkout); or, in a tarball that git archive made, the time of
# its commit, which git wrote into packaging/commit-time (see .gitattributes). Fails with a message
# otherwise.
# Usage: source-date.sh SOURCE_DIR
set -eu
source_dir=$(cd "$1" && pwd -P)
# shellcheck source=packaging/common.sh
. "$(dirname "$0")/common.sh"
# "$Format:%ct$" in the repository; git archive writes the commit's time in its place.
commit_time=$source_dir/packaging/commit-time
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
elif [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$source_dir" ]; then
    git -C "$source_dir" log -1 --format=%ct
elif [ -f "$commit_time" ] && grep -Eqx '[0-9]+' "$commit_time"; then
    cat "$commit_time"
else
    echo "source-date.sh: $source_dir is no git checkout of its own, nor a tarball that git archive made: set SOURCE_DATE_EPOCH to the time of the source" >&2
    exit 1
fi
