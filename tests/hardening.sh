#!/bin/sh
# Checks that a program has the hardening its build asks for, and fails naming what it lacks.
# Every program must have a stack that is not executable. A dynamic program is then checked by
# Debian's hardening-check: a PIE, the stack protector, the checked functions of _FORTIFY_SOURCE,
# read-only relocations and immediate binding (control-flow protection is not asked for, and
# stack-clash protection it only reports). A static program has no dynamic section to check, so
# this checks what applies to it: a read-only segment for relocated data (GNU_RELRO) that holds the
# whole global offset table, slots of indirect functions included, the stack protector's check in
# main, and for a static PIE, a program that can be loaded at any address.
# Usage: hardening.sh dynamic PROGRAM HARDENING_CHECK [its options]
#        hardening.sh static|static-pie PROGRAM OBJDUMP
set -eu
kind=$1 program=$2 tool=$3
shift 3

lacks() {
    echo "hardening.sh: $program lacks $*" >&2
    exit 1
}

segments=$(readelf -lW "$program")
printf '%s\n' "$segments" | grep 'GNU_STACK' | grep -q ' RW ' || lacks "a stack that is not executable"

if [ "$kind" = dynamic ]; then
    "$tool" --nocfprotection "$@" "$program"
    echo "hardening.sh: $program is hardened as its build asks"
    exit
fi

printf '%s\n' "$segments" | grep -q 'GNU_RELRO' || lacks "a GNU_RELRO segment (-z relro)"
# With -z relro -z now, GNU ld puts the whole global offset table in .got, inside GNU_RELRO
# (`ld --verbose -z relro -z now`). Bound lazily, the slots of the C library's indirect functions
# go to a .got.plt past the end of GNU_RELRO, which holds at most its three reserved entries; a
# static musl program's .got.plt has only those, so the section itself is what tells.
sections=$(readelf -SW "$program" | sed -n 's/^ *\[ *[0-9]*\] //p')
! printf '%s\n' "$sections" | grep -q '^\.got\.plt ' ||
    lacks "immediate binding (-z now): a .got.plt, bound lazily"
relro=$(printf '%s\n' "$segments" | awk '$1 == "GNU_RELRO" { print $3, $6 }')
got=$(printf '%s\n' "$sections" | awk '$1 == ".got" { print "0x" $3, "0x" $5 }')
if [ -n "$got" ]; then
    # shellcheck disable=SC2086 # two numbers each: start and size
    set -- $relro $got
    [ $(($3 + $4)) -le $(($1 + $2)) ] || lacks "a GNU_RELRO segment that holds .got"
fi
# GNU objdump takes the function to disassemble as --disassemble=, llvm-objdump (a clang++ build's)
# as --disassemble-symbols=.
case $("$tool" --version) in
*LLVM*) only_main=--disassemble-symbols=main ;;
*) only_main=--disassemble=main ;;
esac
main=$("$tool" "$only_main" "$program")
printf '%s\n' "$main" | grep -q '<main>:' || lacks "a symbol main to check"
printf '%s\n' "$main" | grep -q '<__stack_chk_fail' || lacks "the stack protector's check in main"
if [ "$kind" = static-pie ]; then
    readelf -h "$program" | grep -q 'Type: *DYN' || lacks "position-independence (-static-pie)"
fi
echo "hardening.sh: $program is hardened as its build asks"
