#!/bin/sh
# Checks that a program has the hardening its build asks for, and fails naming what it lacks.
# A dynamic program is checked by Debian's hardening-check: a PIE, the stack protector, the checked
# functions of _FORTIFY_SOURCE, read-only relocations and immediate binding (control-flow
# protection is not asked for, and stack-clash protection it only reports). A static program has
# no dynamic section to check, so this checks what applies to it: a read-only segment for relocated
# data (GNU_RELRO) that holds the whole table of indirect functions, a stack that is not
# executable, the stack protector's check in main, and for a static PIE, a program that can be
# loaded at any address.
# Usage: hardening.sh dynamic PROGRAM HARDENING_CHECK [its options]
#        hardening.sh static|static-pie PROGRAM OBJDUMP
set -eu
kind=$1 program=$2 tool=$3
shift 3

if [ "$kind" = dynamic ]; then
    exec "$tool" --nocfprotection "$@" "$program"
fi

lacks() {
    echo "hardening.sh: $program lacks $*" >&2
    exit 1
}

segments=$(readelf -lW "$program")
printf '%s\n' "$segments" | grep -q 'GNU_RELRO' || lacks "a GNU_RELRO segment (-z relro)"
printf '%s\n' "$segments" | grep 'GNU_STACK' | grep -q ' RW ' || lacks "a stack that is not executable"
# Bound lazily, the table of the C library's indirect functions (.got.plt) would stay writable past
# the end of GNU_RELRO; bound at once (-z now), it is inside it, or there is none.
relro=$(printf '%s\n' "$segments" | awk '$1 == "GNU_RELRO" { print $3, $6 }')
got_plt=$(readelf -SW "$program" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$1 == ".got.plt" { print "0x" $3, "0x" $5 }')
if [ -n "$got_plt" ]; then
    # shellcheck disable=SC2086 # two numbers each: start and size
    set -- $relro $got_plt
    [ $(($3 + $4)) -le $(($1 + $2)) ] || lacks "immediate binding (-z now): .got.plt ends past GNU_RELRO"
fi
main=$("$tool" --disassemble=main "$program")
printf '%s\n' "$main" | grep -q '<main>:' || lacks "a symbol main to check"
printf '%s\n' "$main" | grep -q '<__stack_chk_fail' || lacks "the stack protector's check in main"
if [ "$kind" = static-pie ]; then
    readelf -h "$program" | grep -q 'Type: *DYN' || lacks "position-independence (-static-pie)"
fi
echo "hardening.sh: $program is hardened as its build asks"
