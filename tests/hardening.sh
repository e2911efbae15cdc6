#!/bin/sh
# Checks that a program has the hardening its build asks for, and fails naming what it lacks.
# Usage: hardening.sh static|static-pie|dynamic PROGRAM TWIN OBJDUMP [HARDENING_CHECK]
# TWIN is the program built again with the hardening options whose effect depends on the toolchain,
# given for itself: what it shows the toolchain can give, the program must have too: main's frame probed (stack clash protection), the control-flow property of x86 or AArch64,
# the checked functions of _FORTIFY_SOURCE. Every program must have a stack that is not executable,
# and no segment both writable and executable but where the machine needs one (SPARC). A dynamic
# program is then checked by Debian's hardening-check: a PIE, the stack protector, read-only
# relocations, immediate binding, and what the twin shows. A static program has no dynamic section to check, so
# this checks what applies to it: a read-only segment for relocated data (GNU_RELRO) that holds the
# slots of indirect functions, the stack protector's check in main, and for a static PIE, a program
# that can be loaded at any address.
set -eu
kind=$1 program=$2 twin=$3 objdump=$4 hardening_check=${5:-}

lacks() {
    echo "hardening.sh: $program lacks $*" >&2
    exit 1
}

segments=$(readelf -lW "$program")
printf '%s\n' "$segments" | grep 'GNU_STACK' | grep -q ' RW ' || lacks "a stack that is not executable"
machine=$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')
# Nor is any other segment both writable and executable, but on SPARC: there the slots of indirect
# functions (.iplt) are instructions that start-up writes, which GNU ld leaves writable and
# executable, out of GNU_RELRO.
case $machine in
Sparc*) ;;
*)
    ! printf '%s\n' "$segments" | grep -q '^ *LOAD .* RWE ' ||
        lacks "segments that are never both writable and executable"
    ;;
esac

# On 64-bit POWER's first ABI (ELFv1, big-endian), main names a function descriptor, and objdump
# names each function's code after it with a leading dot: .main, which calls
# .__stack_chk_fail_local. Such a name has no size, so objdump goes on past the function's end: the
# check reads up to the next function's name. GNU objdump takes the function to disassemble as
# --disassemble=, llvm-objdump (a clang++ build's) as --disassemble-symbols=.
dot=
if readelf -h "$program" | grep -q 'Flags: .*abiv1'; then
    dot=.
fi
case $("$objdump" --version) in
*LLVM*) only_main=--disassemble-symbols=${dot}main ;;
*) only_main=--disassemble=${dot}main ;;
esac
main_of() { "$objdump" "$only_main" "$1" | sed -n "/<${dot}main>:/,/^\$/p"; }
main=$(main_of "$program")
printf '%s\n' "$main" | grep -q "<${dot}main>:" || lacks "a symbol main to check"

# main's frame is larger than a page, so with stack clash protection it touches each page as it
# grows the stack: the instruction that does, by machine, as GNU and LLVM objdump write it. Where the
# compiler puts no probe in main, the twin has none either and nothing is asked: AArch64's guard of
# 64 KiB needs none for a frame that size; g++ 12 and 14 put none on RISC-V, m68k and Alpha;
# PA-RISC's stack grows upwards, where g++ has no such protection.
case $machine in
*X86-64* | *80386*) probe='(or|mov)[lq]?[[:space:]]+[$]0(x0)?, ?\(%[er]sp\)' ;;
AArch64) probe='str[[:space:]]+xzr, \[sp, #1024\]' ;;
ARM) probe='str(\.w)?[[:space:]]+r0, \[ip' ;;
PowerPC*) probe='st[wd]u[[:space:]]+r0,-4096\(r1\)' ;;
*S/390*) probe='cg[[:space:]]+%r0,' ;;
MIPS*) probe='s[wd][[:space:]]+zero,-[0-9]+\(sp\)' ;;
*SPARC* | Sparc*) probe='clrx[[:space:]]+\[ ?%g1' ;;
*) probe='no probe known' ;;
esac
if main_of "$twin" | grep -q -E "$probe"; then
    printf '%s\n' "$main" | grep -q -E "$probe" || lacks "stack clash protection: main's frame is not probed"
fi

# The control-flow property is the program's only when every object in it has it, the C library's
# start files too, which on some machines do not: then the twin lacks it as well.
features() { readelf -n "$1" | sed -n 's/.*\(x86\|AArch64\) feature: //p' | tr -d ' ' | tr , '\n' | sort; }
program_features=$(features "$program")
for feature in $(features "$twin"); do
    printf '%s\n' "$program_features" | grep -q -x "$feature" || lacks "control-flow protection ($feature)"
done

# The checked functions that the twin calls: where the compiler cannot prove a call's bounds, it
# calls the C library's checked function, and only then is _FORTIFY_SOURCE to be seen.
checked() { readelf -sW "$1" | awk '{ sub(/@.*/, "", $8) } $8 ~ /^__[a-z0-9_]+_chk$/ { print $8 }' | sort -u; }
twin_checked=$(checked "$twin")
program_checked=$(checked "$program")
for function in $twin_checked; do
    printf '%s\n' "$program_checked" | grep -q -x "$function" || lacks "_FORTIFY_SOURCE: it calls no $function"
done

if [ "$kind" = dynamic ]; then
    # hardening-check asks for all it knows unless told otherwise, and what it knows differs by
    # release: only what the twin shows this toolchain can give is asked for. Debian 13's looks for
    # AArch64's branch protection on every machine, and Debian 12's has no option to skip that.
    options=
    [ -n "$twin_checked" ] || options="$options --nofortify"
    features "$twin" | grep -q -x IBT || options="$options --nocfprotection"
    if "$hardening_check" --help 2>&1 | grep -q -e --nobranchprotection; then
        features "$twin" | grep -q -x BTI || options="$options --nobranchprotection"
    fi
    # shellcheck disable=SC2086 # each option a word
    "$hardening_check" $options "$program"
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
case $machine in
MIPS* | RISC-V | Alpha | HPPA) held=.iplt ;;
Sparc*) held=.got ;;
esac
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
# g++ has no stack protector for PA-RISC and Alpha (CMakeLists.txt).
case $machine in
HPPA | Alpha) echo "hardening.sh: $program has no stack protector: g++ has none for its machine" ;;
*) calls_stack_check || lacks "the stack protector's check in main" ;;
esac
if [ "$kind" = static-pie ]; then
    readelf -h "$program" | grep -q 'Type: *DYN' || lacks "position-independence (-static-pie)"
fi
echo "hardening.sh: $program is hardened as its build asks"
