#!/bin/sh
# Prints the instructions one run of a takes on a 1024-byte input, and one run of the do-nothing
# program, as callgrind counts them: the same count every time, however busy the machine is.
# Usage: bench/instructions.sh [build folder], after building it (default: build).
set -eu
build=$(cd "${1:-build}" && pwd)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"

# All 256 byte values, four times over: the same input the timing benchmark uses.
octal=''
i=0
while [ "$i" -lt 256 ]; do
    octal="$octal\\0$(printf %o "$i")"
    i=$((i + 1))
done
printf %b "$octal$octal$octal$octal" >zorvu

# The C library's start-up scans the environment, so each program gets the same small one and the
# count is the same on every run on one machine. Another machine may differ a little: glibc picks
# its string routines and reads its cache sizes by CPU.
for program in "$build/a" "$build/bench/nothing"; do
    if [ ! -x "$program" ]; then
        printf '%-8s %10s\n' "$(basename "$program")" "not built"
        continue
    fi
    count=$(env -i PATH=/usr/bin:/bin LC_ALL=C \
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *//p')
    printf '%-8s %10s instructions\n' "$(basename "$program")" "$count"
done
