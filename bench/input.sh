#!/bin/sh
# Writes the benchmark's input to standard output: 1024 bytes, all 256 byte values four times over.
set -eu
octal=''
i=0
while [ "$i" -lt 256 ]; do
    octal="$octal\\0$(printf %o "$i")"
    i=$((i + 1))
done
printf %b "$octal$octal$octal$octal"
