#!/bin/sh
# Prints the instructions one run of a takes on bench/input.sh's input, one run of the do-nothing
# program built as a is, and what a adds to it, as callgrind counts them: without GLIBC_TUNABLES,
# the same counts on every run, however busy the machine, and wherever the clone and the build
# folder are. Start-up's share follows the CPU, which the C library reads at start-up, and what a
# adds hardly does: that is the figure CI guards. GLIBC_TUNABLES, if set, reaches both programs, to
# show it; on Debian 12, glibc's counts then move a little from run to run (bench/README.md).
# Usage: bench/instructions.sh [build folder], after building it (default: build).
set -eu
LC_ALL=C # lengths below are in bytes, as the kernel counts a path
export LC_ALL
bench=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd -P)
for program in a bench/nothing; do
    if [ ! -x "$build/$program" ]; then
        echo "instructions.sh: $build/$program: not built" >&2
        exit 1
    fi
done

# Start-up reads the program's path twice: as it was run (argv[0], both C libraries) and as a whole
# path (/proc/self/exe, static glibc), and the count follows their lengths. So each program runs as
# ./a or ./nothing, from a copy in a folder whose whole path is always folder_length bytes long: a
# scratch folder under the build folder, since programs may not run from some file systems such as
# a /tmp mounted noexec, padded out with folders named p...p.
folder_length=512
scratch=$(mktemp -d "$build/instructions.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM
folder=$scratch
padding=$(printf '%100s' '' | tr ' ' p)
while [ $((folder_length - ${#folder})) -gt 201 ]; do
    folder=$folder/$padding
done
last=$((folder_length - ${#folder} - 1))
if [ "$last" -lt 1 ]; then
    echo "instructions.sh: $build: too long a path to pad to $folder_length bytes" >&2
    exit 1
fi
folder=$folder/$(printf "%${last}s" '' | tr ' ' p)
mkdir -p "$folder"
cp "$build/a" "$build/bench/nothing" "$folder"
cd "$folder"
here=$(pwd -P)
if [ "${#here}" -ne "$folder_length" ]; then
    echo "instructions.sh: $here: not $folder_length bytes long" >&2
    exit 1
fi
sh "$bench/input.sh" >zorvu

# The C library's start-up scans the environment too, so each program gets the same small one.
# Debian's valgrind, a shell script, adds a few variables of its own, PWD among them: this folder.
tunables=${GLIBC_TUNABLES:+GLIBC_TUNABLES=$GLIBC_TUNABLES}
count_of() {
    # shellcheck disable=SC2086 # no tunables is no word
    count=$(env -i PATH=/usr/bin:/bin LC_ALL=C $tunables \
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "./$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *//p')
    if [ -z "$count" ]; then
        echo "instructions.sh: callgrind gave no count for $build/$1" >&2
        exit 1
    fi
    echo "$count"
}
a=$(count_of a)
nothing=$(count_of nothing)
printf '%-8s %10s instructions\n' a "$a" nothing "$nothing" added "$((a - nothing))"
