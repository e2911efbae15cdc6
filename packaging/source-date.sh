#!/bin/sh
# Prints the time of the source, in seconds since the epoch, which dates a release archive:
# SOURCE_DATE_EPOCH if set, or the last commit's time if SOURCE_DIR is a git checkout of its own
# (not a tarball unpacked inside another checkout). Fails with a message otherwise.
# Usage: source-date.sh SOURCE_DIR
set -eu
source_dir=$(cd "$1" && pwd -P)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
elif [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$source_dir" ]; then
    git -C "$source_dir" log -1 --format=%ct
else
    echo "source-date.sh: $source_dir is no git checkout of its own: set SOURCE_DATE_EPOCH to the time of the source" >&2
    exit 1
fi
