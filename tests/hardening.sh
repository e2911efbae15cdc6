#!/bin/sh
# Checks that a program has the hardening its build asks for, and fails naming what it lacks.
# Usage: hardening.sh static-pie|static|dynamic PROGRAM TWIN OBJDUMP MACHINES TRIPLET [HARDENING_CHECK]
# TWIN is the program built again with the hardening options whose effect depends on the toolchain,
# given for itself: what it shows the toolchain can give, the program must have too: main's frame
# probed (stack clash protection), the control-flow property of x86 or AArch64, the checked
# functions of _FORTIFY_SOURCE. What the machine can have is TRIPLET's line of MACHINES
# (cmake/machines.txt): the stack protector, where -z now shows, whether a segment may be both
# writable and executable, and how main's probe looks. Every program must have a stack that is not
# executable. A dynamic program is then checked by Debian's hardening-check: a PIE, the stack
# protector, read-only relocations, immediate binding, and what the twin shows. hardening-check
# cannot judge a static program: it calls a static PIE a shared library and exits 1, and finds
# nothing to check in a static program that is not a PIE, which has no dynamic section. So this
# checks what applies to a static program itself: a read-only segment for relocated data
# (GNU_RELRO) that holds the slots of indirect functions, the stack protector's check in main, and
# for a static PIE, a program that can be loaded at any address. Exits with 77, skipped, where it
# cannot check: for a machine that MACHINES lacks, or a dynamic program without HARDENING_CHECK.
set -eu
kind=$1 program=$2 twin=$3 objdump=$4 machines=$5 triplet=$6 hardening_check=${7:-}

lacks() {
    echo "hardening.sh: $program lacks $*" >&2
    exit 1
}
skipped() {
    echo "hardening.sh: skipped: $*"
    exit 77
}

# The machine's line: protector, relro, wx and probe.
line=$(awk -v columns='protector relro wx probe' -v triplet="$triplet" -f "$(dirname "$machines")/machines.awk" "$machines")
if [ -z "$line" ]; then
    skipped "this machine has no line in $machines to say what it can have"
fi
# Four words, not patterns of file names: the probe's brackets and stars stay as they are.
set -f
# shellcheck disable=SC2086
set -- $line
set +f
protector=$1 relro_held=$2 wx=$3 probe=$4
if [ "$kind" = dynamic ] && [ -z "$hardening_check" ]; then
    skipped "a dynamic program is checked by hardening-check (Debian: devscripts), which configuring finds: configure again once it is installed"
fi

segments=$(readelf -lW "$program")
printf '%s\n' "$segments" | grep 'GNU_STACK' | grep -q ' RW ' || lacks "a stack that is not executable"
# Nor is any other segment both writable and executable, where the machine needs none.
if [ "$wx" = no ]; then
    ! printf '%s\n' "$segments" | grep -q '^ *LOAD .* RWE ' ||
        lacks "segments that are never both writable and executable"
fi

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
# grows the stack, by the instruction that the machine's line gives. Where the compiler puts no
# probe in main, the twin has none either and nothing is asked.
if [ "$probe" != - ] && main_of "$twin" | grep -q -E "$probe"; then
    printf '%s\n' "$main" | grep -q -E "$probe" || lacks "stack clash protection: main's frame is not probed"
fi

# The control-flow property is the program's only when every object in it has it, the C library's
# start files too, which on some machines do not: then the twin lacks it as well.
features() { readelf -n "$1" | sed -n 's/.* feature: //p' | tr -d ' ' | tr , '\n' | sort; }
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
held=$(echo "$relro_held" | tr , ' ')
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
if [ "$protector" = yes ]; then
    calls_stack_check || lacks "the stack protector's check in main"
else
    echo "hardening.sh: $program has no stack protector: g++ has none for its machine"
fi
if [ "$kind" = static-pie ]; then
    readelf -h "$program" | grep -q 'Type: *DYN' || lacks "position-independence (-static-pie)"
fi
echo "hardening.sh: $program is hardened as its build asks"
