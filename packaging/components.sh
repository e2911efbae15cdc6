#!/bin/sh
# Prints the components that a static link put into a program, as its GNU ld link map (-Wl,-Map=)
# shows them, one a line, tab-separated: the component, the Debian source package it was built
# from, that package's exact version, the SPDX licence expression, and the project files that
# hold the notice the program owes it (comma-separated; "-" if none). Each archive that gave the
# link a member, and each object file, is traced to the Debian package that owns it; what no
# package owns, or what a package unknown to the table below owns, fails the run with its name.
# Objects that no package owns are the program's own, unless they lie in the system's folders.
# Usage: components.sh MAP
set -eu
[ $# -eq 1 ] || {
    echo "usage: components.sh MAP" >&2
    exit 2
}
map=$1

fail() {
    echo "components.sh: $*" >&2
    exit 1
}

# What each known file is, matched in order, the first row that fits winning: the file's name
# (an extended regular expression), the source package of the Debian package that owns it, and,
# for Debian's cross packages, which repackage a library built elsewhere, the source named in
# their Built-Using field whose version is the one that matters ("-": the owner's own source);
# then the component it is part of, the files of packaging/notices/ that hold the notice it asks
# for ("-": none), and its licence.
# A component is linked when a member of one of its archives is; its start files alone link none,
# but add their licence to its own. glibc's start files carry the GCC linking exception, its
# library does not; musl's start files waive its notice; libgcc's licence asks for no notice.
# libstdc++ and GCC's other libraries come from GCC's source too, and are left out on purpose.
components_table() {
    cat <<'EOF'
# file                                                 source                built-from   component notice                           licence
^lib[a-z_]*\.a$                                        ^musl$                -            musl      NOTICE.musl                      MIT
^[A-Za-z]*crt[0-9a-z]*\.o$                             ^musl$                -            musl      -                                MIT
^lib[a-z_]*(-[0-9.]+)?\.a$                             ^cross-toolchain-base ^glibc$      glibc     NOTICE.glibc.in,COPYING.LGPL-2.1 LGPL-2.1-or-later
^[A-Za-z]*crt[0-9a-z]*\.o$                             ^cross-toolchain-base ^glibc$      glibc     -                                LGPL-2.1-or-later WITH GCC-exception-2.0
^lib[a-z_]*(-[0-9.]+)?\.a$                             ^glibc$               -            glibc     NOTICE.glibc.in,COPYING.LGPL-2.1 LGPL-2.1-or-later
^[A-Za-z]*crt[0-9a-z]*\.o$                             ^glibc$               -            glibc     -                                LGPL-2.1-or-later WITH GCC-exception-2.0
^(libgcc(_eh)?\.a|crt(begin|end)[A-Z]?\.o|crt[in]\.o)$ ^gcc-[0-9]+-cross     ^gcc-[0-9]+$ libgcc    -                                GPL-3.0-or-later WITH GCC-exception-3.1
^(libgcc(_eh)?\.a|crt(begin|end)[A-Z]?\.o|crt[in]\.o)$ ^gcc-[0-9]+$          -            libgcc    -                                GPL-3.0-or-later WITH GCC-exception-3.1
EOF
}
# Where the table's notices are, from the project's root.
notices_dir=packaging/notices

[ -r "$map" ] || fail "$map: cannot be read"
grep -q '^Linker script and memory map$' "$map" || fail "$map: no GNU ld link map"

# The link's inputs: "member PATH" for an archive that gave the link a member, "object PATH" for
# each file loaded whole (which may also be an archive: those are told apart below by their
# magic, since only the members they gave count).
inputs=$(awk '
    /^Archive member included to satisfy reference by file \(symbol\)$/ { members = 1; next }
    members && /^[^ \t]/ {
        if (match($0, /^[^ \t(]+\(/)) {
            print "member\t" substr($0, 1, RLENGTH - 1)
            next
        }
        members = 0
    }
    /^LOAD / && $0 != "LOAD linker stubs" { print "object\t" substr($0, 6) }
' "$map" | sort -u)
printf '%s\n' "$inputs" | grep -q '^member' || fail "$map: no archive member was linked: no static link"

is_archive() {
    [ -f "$1" ] && case $(head -c 7 "$1") in '!<arch>' | '!<thin>') true ;; *) false ;; esac
}

# The first package that owns a file. dpkg records some files under /lib, which a merged /usr
# reaches through /usr/lib: the path as resolved is tried, then its twin outside /usr.
owner_of() {
    for candidate in "$1" "${1#/usr}"; do
        dpkg-query -S "$candidate" 2>/dev/null | awk -v path="$candidate" '
            substr($0, length($0) - length(path) - 1) == ": " path {
                owners = substr($0, 1, length($0) - length(path) - 2)
                sub(/,.*/, "", owners)
                print owners
                exit
            }'
        [ "$candidate" != "${1#/usr}" ] || break
    done | head -n 1
}

tab=$(printf '\t')
found=
while IFS=$tab read -r kind path; do
    case $path in
    /*) file=$(realpath -m -- "$path") ;;
    *) file=$path ;; # named from the link's folder: the build's own
    esac
    if [ "$kind" = object ] && is_archive "$file"; then
        continue
    fi
    owner=
    case $file in /*) owner=$(owner_of "$file") ;; esac
    if [ -z "$owner" ]; then
        case $kind:$file in
        object:/usr/* | object:/lib*/* | member:*)
            fail "$path: no Debian package owns it, so what it is cannot be told" ;;
        esac
        continue # the program's own object
    fi
    facts=$(dpkg-query -W -f='${source:Package}\t${source:Version}\t${Built-Using}' "$owner") ||
        fail "$path: dpkg knows nothing of its package $owner"
    IFS=$tab read -r source source_version built_using <<EOF
$facts
EOF
    name=$(basename "$file")
    row=$(components_table | while read -r file_re source_re from_re component notice licence; do
        case $file_re in '#'*) continue ;; esac
        if printf '%s\n' "$name" | grep -Eq -- "$file_re" &&
            printf '%s\n' "$source" | grep -Eq -- "$source_re"; then
            printf '%s\t%s\t%s\t%s\n' "$from_re" "$component" "$notice" "$licence"
            break
        fi
    done)
    [ -n "$row" ] || fail "$path: of Debian package $owner (source $source), which the notices do not know"
    IFS=$tab read -r from_re component notice licence <<EOF
$row
EOF
    if [ "$from_re" = - ]; then
        version=$source_version
    else
        # Built-Using reads "glibc (= 2.36-8), linux (= 6.1.4-1)".
        named=$(printf '%s\n' "$built_using" | tr ',' '\n' |
            sed -n "s/^ *\\([^ ]*\\) *(= *\\([^ )]*\\)).*/\\1$tab\\2/p" | awk -F '\t' -v re="$from_re" '$1 ~ re')
        [ "$(printf '%s' "$named" | grep -c '^')" -eq 1 ] ||
            fail "$path: $component's version cannot be named: $owner's Built-Using (\"$built_using\") names no single source matching $from_re"
        IFS=$tab read -r source version <<EOF
$named
EOF
    fi
    [ -n "$version" ] || fail "$path: $component's version cannot be named: dpkg gives $owner none"
    [ "$notice" = - ] || notice=$(printf '%s\n' "$notice" | tr ',' '\n' | sed "s|^|$notices_dir/|" | paste -s -d ,)
    found="$found$component$tab$source$tab$version$tab$kind$tab$notice$tab$licence
"
done <<EOF
$inputs
EOF

# One line a component whose archive gave a member; the licences of all its files, its library's
# first; the notices of all its files.
printf '%s' "$found" | sort -t "$tab" -k1,1 -k4,4 -k6,6 | awk -F '\t' -v OFS='\t' '
    {
        if ($1 in source && (source[$1] != $2 || version[$1] != $3)) {
            printf "components.sh: %s is linked from two sources: %s %s and %s %s\n",
                $1, source[$1], version[$1], $2, $3 > "/dev/stderr"
            failed = 1
            exit
        }
        if (!($1 in source)) order[++count] = $1
        source[$1] = $2
        version[$1] = $3
        if ($4 == "member") linked[$1] = 1
        if (index(" AND " licences[$1] " AND ", " AND " $6 " AND ") == 0)
            licences[$1] = licences[$1] (licences[$1] == "" ? "" : " AND ") $6
        if ($5 != "-" && index("," notices[$1] ",", "," $5 ",") == 0)
            notices[$1] = notices[$1] (notices[$1] == "" ? "" : ",") $5
    }
    END {
        if (failed) exit 1
        for (i = 1; i <= count; i++) {
            c = order[i]
            if (c in linked)
                print c, source[c], version[c], licences[c], (notices[c] == "" ? "-" : notices[c])
        }
    }'
