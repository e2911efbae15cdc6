#!/bin/sh
# shellcheck disable=SC2016 # the backquotes are the README's Markdown, not commands
# Checks that the README's table of release archives has one row for each machine of the list, in
# its order, with what `uname -m` prints there and its byte order, and that every archive the README
# names is of this version.
# Usage: machine-table.sh README MACHINES VERSION
set -eu
readme=$1 machines=$2 version=$3

expected=$(awk -v columns='triplet order uname' -f "$(dirname "$machines")/machines.awk" "$machines" | while read -r triplet byte_order names; do
    printf '| `%s` | %s | `a-%s-%s.tar.gz` |\n' "$(echo "$names" | sed 's/,/`, `/g')" "$byte_order" "$version" "$triplet"
done)
table=$(sed -n '/^| `uname -m` | byte order | archive |$/,/^$/p' "$readme" | sed '1,2d; /^$/d')
if [ "$table" != "$expected" ]; then
    printf 'machine-table.sh: the table of %s should read:\n%s\nbut reads:\n%s\n' "$readme" "$expected" "$table" >&2
    exit 1
fi
others=$(grep -o 'a-[0-9][0-9.]*[0-9]' "$readme" | grep -vx "a-$version" || true)
if [ -n "$others" ]; then
    printf 'machine-table.sh: %s names another version than %s: %s\n' "$readme" "$version" "$others" >&2
    exit 1
fi
