#!/bin/sh
# Checks that a program has the hardening its build asks for, and fails naming what it lacks.
# Every program must have a stack that is not executable, and no segment both writable and
# executable, but where the machine needs one (SPARC). A dynamic program is then checked by
# Debian's hardening-check: a PIE, the stack protector, the checked functions of _FORTIFY_SOURCE,
# read-only relocations and immediate binding (control-flow protection is not asked for, and
# stack-clash protection it only reports). A static program has no dynamic section to check, so
# this checks what applies to it: a read-only segment for relocated data (GNU_RELRO) that holds the
# slots of indirect functions, the stack protector's check in main, and for a static PIE, a program
# that can be loaded at any address.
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
# Nor is any other segment both writable and executable, but on SPARC: there the slots of indirect
# functions (.iplt) are instructions that start-up writes, which GNU ld leaves writable and
# executable, out of GNU_RELRO.
if ! readelf -h "$program" | grep -q 'Machine: *Sparc'; then
    ! printf '%s\n' "$segments" | grep -q '^ *LOAD .* RWE ' ||
        lacks "segments that are never both writable and executable"
fi

if [ "$kind" = dynamic ]; then
    "$tool" --nocfprotection "$@" "$program"
    echo "hardening.sh: $program is hardened as its build asks"
    exit
fi

printf '%s\n' "$segments" | grep -q 'GNU_RELRO' || lacks "a GNU_RELRO segment (-z relro)"
# Bound at once (-z now), the slots of the C library's indirect functions are in .got, or .iplt on
# POWER, inside GNU_RELRO. Bound lazily, GNU ld gives them a .got.plt of their own (past the end of
# GNU_RELRO, or holding only its reserved entries, as in a static musl program).
sections=$(readelf -SW "$program" | sed -n 's/^ *\[ *[0-9]*\] //p')
! printf '%s\n' "$sections" | grep -q '^\.got\.plt ' ||
    lacks "immediate binding (-z now): a .got.plt, bound lazily"
# MIPS, RISC-V and Alpha address .got from gp, beside their small data, and GNU ld's script for
# PA-RISC puts it after .data, beside the small data too: it stays out of GNU_RELRO whatever the
# flags, and there a static program is the same with or without -z now. SPARC's .iplt is writable
# code (above).
held=".got .iplt"
if readelf -h "$program" | grep -q -E 'Machine: *(MIPS|RISC-V|Alpha|HPPA)'; then
    held=.iplt
elif readelf -h "$program" | grep -q 'Machine: *Sparc'; then
    held=.got
fi
relro=$(printf '%s\n' "$segments" | awk '$1 == "GNU_RELRO" { print $3, $6 }')
for name in $held; do
    # Only the writable one: ARM's .iplt is code.
    section=$(printf '%s\n' "$sections" | awk -v name="$name" '$1 == name && $7 ~ /W/ { print "0x" $3, "0x" $5 }')
    [ -n "$section" ] || continue
    # shellcheck disable=SC2086 # two numbers each: start and size
    set -- $relro $section
    if [ $(($3)) -lt $(($1)) ] || [ $(($3 + $4)) -gt $(($1 + $2)) ]; then
        lacks "a GNU_RELRO segment that holds $name"
    fi
done
# On 64-bit POWER's first ABI (ELFv1, big-endian), main names a function descriptor, and objdump
# names each function's code after it with a leading dot: .main, which calls
# .__stack_chk_fail_local. Such a name has no size, so objdump goes on past the function's end: the
# check reads up to the next function's name.
dot=
if readelf -h "$program" | grep -q 'Flags: .*abiv1'; then
    dot=.
fi
# GNU objdump takes the function to disassemble as --disassemble=, llvm-objdump (a clang++ build's)
# as --disassemble-symbols=.
case $("$tool" --version) in
*LLVM*) only_main=--disassemble-symbols=${dot}main ;;
*) only_main=--disassemble=${dot}main ;;
esac
main=$("$tool" "$only_main" "$program" | sed -n "/<${dot}main>:/,/^\$/p")
printf '%s\n' "$main" | grep -q "<${dot}main>:" || lacks "a symbol main to check"
# MIPS code calls through the global offset table, whose slots objdump does not name: there the
# check is a slot that main loads into t9 to call, holding __stack_chk_fail's address.
calls_stack_check() {
    printf '%s\n' "$main" | grep -q "<${dot}__stack_chk_fail" && return
    check_at=$(readelf -sW "$program" | awk '$8 == "__stack_chk_fail" { print $2; exit }')
    got_slots=$(readelf -A "$program")
    for slot in $(printf '%s\n' "$main" | sed -n 's/.*\tl[dw]\tt9,\(-*[0-9]*\)(gp)$/\1/p'); do
        printf '%s\n' "$got_slots" | awk -v slot="$slot(gp)" -v at="$check_at" '
            $2 == slot && $3 == at { found = 1 } END { exit !found }' && return
    done
    return 1
}
# g++ has no stack protector for PA-RISC and Alpha, which lay out a function's locals upwards
# (CMakeLists.txt).
if readelf -h "$program" | grep -q -E 'Machine: *(HPPA|Alpha)'; then
    echo "hardening.sh: $program has no stack protector: g++ has none for its machine"
else
    calls_stack_check || lacks "the stack protector's check in main"
fi
if [ "$kind" = static-pie ]; then
    readelf -h "$program" | grep -q 'Type: *DYN' || lacks "position-independence (-static-pie)"
fi
echo "hardening.sh: $program is hardened as its build asks"
