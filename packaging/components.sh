#!/bin/sh
# Prints the components that a static link put into a program, as its GNU ld link map (-Wl,-Map=)
# shows them, one a line, tab-separated:
#   1 the component            2 the Debian source package it was built from   3 that version
#   4 its SPDX licence expression, declared   5 the same, concluded (NOASSERTION: not concluded)
#   6 the notices the program owes it, comma-separated ("-" if none): project files, named from
#     the project's root, or files that this script writes into DIR
#   7 the Debian package that holds its files   8 that package's version
#   9 that package's source package   10 that source's version
#   11 the LicenseRef identifiers of expression 4, comma-separated ("-" if none); the text of each
#     is DIR/<identifier>.txt   12 the architecture of the package of 7
# A component is linked when a member of one of its archives was taken, or when one of its object
# files (start files: crt1.o, crti.o, crtbeginS.o, ...) put bytes into the program. Each archive
# and object is traced to the Debian package that owns it; what no package owns, what a package
# unknown to the table below owns, or a member that cannot be placed, fails the run, naming it.
# Objects that no package owns are the program's own, unless they lie in the system's folders.
# Usage: components.sh MAP DIR
set -eu
[ $# -eq 2 ] || {
    echo "usage: components.sh MAP DIR" >&2
    exit 2
}
# Debian's interpreter: a python3 found first on PATH may be another.
exec /usr/bin/python3 - "$@" <<'EOF'
import functools
import os
import re
import subprocess
import sys
import tempfile

map_file, out_dir = sys.argv[1:]


def fail(reason):
    sys.exit("components.sh: " + reason)


# What each known file is, the first row that fits winning: the file's name (a regular
# expression), the source package of the Debian package that owns it, and, for Debian's cross
# packages, which repackage a library built elsewhere, the source named in their Built-Using field
# whose version is the one that matters ("-": the owner's own source); then the component it is
# part of, the notices it asks for ("-": none), and its licence.
#   A notice is a file of packaging/notices/ (NAME.in: a template that archive.sh fills in), or
#   "copyright": the owner's Debian copyright file, carried whole as COPYRIGHT.<component>.
#   The licence "placed" decides it member by member from the owner's machine-readable Debian
#   copyright file (see place() below), which also gives the notice, NOTICE.<component>.
# glibc's copyright file is machine-readable on Debian 13 but not on Debian 12, and a member's
# name does not tell glibc's source file: glibc keeps one routine's variants for several
# processors in folders nested by machine (libc.a holds memmove-avx-unaligned-erms.o beside
# memmove-sse2-unaligned-erms.o). Its licence is declared as glibc declares it and not concluded,
# and Debian's copyright file is carried whole, which states every other term that any of its
# files is under. GCC's copyright file is not machine-readable: libgcc and its
# start files are under GCC's runtime library exception, which asks for no notice. libstdc++ and
# GCC's other libraries are left out on purpose: a program that takes anything of them fails here.
COMPONENTS = [
    (r"^lib[a-z_]*\.a$", r"^musl$", "-", "musl", "-", "placed"),
    (r"^[A-Za-z]*crt[0-9a-z]*\.o$", r"^musl$", "-", "musl", "-", "placed"),
    (r"^lib[a-z_]*(-[0-9.]+)?\.a$", r"^cross-toolchain-base", r"^glibc$", "glibc",
     "NOTICE.glibc.in,COPYING.LGPL-2.1,copyright", "LGPL-2.1-or-later"),
    (r"^[A-Za-z]*crt[0-9a-z]*\.o$", r"^cross-toolchain-base", r"^glibc$", "glibc",
     "NOTICE.glibc.in,COPYING.LGPL-2.1,copyright", "LGPL-2.1-or-later"),
    (r"^lib[a-z_]*(-[0-9.]+)?\.a$", r"^glibc$", "-", "glibc",
     "NOTICE.glibc.in,COPYING.LGPL-2.1,copyright", "LGPL-2.1-or-later"),
    (r"^[A-Za-z]*crt[0-9a-z]*\.o$", r"^glibc$", "-", "glibc",
     "NOTICE.glibc.in,COPYING.LGPL-2.1,copyright", "LGPL-2.1-or-later"),
    (r"^(libgcc(_eh)?\.a|crt(begin|end)[A-Z]?\.o|crt[in]\.o)$", r"^gcc-[0-9]+-cross", r"^gcc-[0-9]+$",
     "libgcc", "-", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    (r"^(libgcc(_eh)?\.a|crt(begin|end)[A-Z]?\.o|crt[in]\.o)$", r"^gcc-[0-9]+$", "-",
     "libgcc", "-", "GPL-3.0-or-later WITH GCC-exception-3.1"),
]
# Where the table's notices are, from the project's root.
NOTICES_DIR = "packaging/notices"

# The licences that a placed component's copyright file may name: the component, the file's
# short name, words that its text must hold (Debian gives two different texts the name
# "public-domain"), its SPDX identifier, and whether a binary copy owes its notice. musl's crt
# files are public domain with a waiver of the notice; crypt_blowfish.c's text, which asks for
# credit without requiring it, is carried. A licence or text that no row knows fails the run.
LICENCES = [
    ("musl", "MIT", "Permission is hereby granted, free of charge", "MIT", True),
    ("musl", "BSD-2-clause", "Redistribution and use in source and binary forms", "BSD-2-Clause", True),
    ("musl", "BSD-3-clause", "Neither the name of the author", "BSD-3-Clause", True),
    ("musl", "ISC", "Permission to use, copy, modify, and distribute this software for any", "ISC", True),
    ("musl", "permissive", "Developed at SunPro", "LicenseRef-musl-SunPro", True),
    ("musl", "public-domain", "to omit\nthe copyright notice and permission notice", "LicenseRef-musl-crt-public-domain",
     False),
    ("musl", "public-domain", "Written by Solar Designer", "LicenseRef-musl-crypt-blowfish-public-domain", True),
]

# musl's source keeps each machine's own code in a folder named after musl's name for it:
# src/<dir>/<arch>/, crt/<arch>/, arch/<arch>/. What readelf calls a member's machine and class,
# as musl names it; a machine not here cannot be placed.
MUSL_ARCH = {
    ("Advanced Micro Devices X86-64", "ELF64"): "x86_64",
    ("Advanced Micro Devices X86-64", "ELF32"): "x32",
    ("Intel 80386", "ELF32"): "i386",
    ("AArch64", "ELF64"): "aarch64",
    ("ARM", "ELF32"): "arm",
    ("PowerPC64", "ELF64"): "powerpc64",
    ("PowerPC", "ELF32"): "powerpc",
    ("IBM S/390", "ELF64"): "s390x",
    ("RISC-V", "ELF64"): "riscv64",
    ("RISC-V", "ELF32"): "riscv32",
    ("LoongArch", "ELF64"): "loongarch64",
}
# Every folder that musl keeps one machine's code in, and the folders at that depth that are not
# a machine's: a stanza naming another folder there fails the run.
MUSL_ARCH_DIRS = {"aarch64", "arm", "i386", "loongarch64", "m68k", "microblaze", "mips", "mips64",
                  "mipsn32", "or1k", "powerpc", "powerpc64", "riscv32", "riscv64", "s390x", "sh",
                  "x32", "x86_64"}
MUSL_OTHER_DIRS = {"mallocng", "oldmalloc"}
# Where musl's Makefile takes the sources of its libraries' members and of its start files from:
# "@" is any one folder's name, {arch} the machine's own folder.
MUSL_SHAPES = {
    "member": ("src/@/{name}", "src/@/{arch}/{name}", "src/malloc/mallocng/{name}",
               "src/malloc/oldmalloc/{name}", "compat/@/{name}", "ldso/{name}", "ldso/{arch}/{name}"),
    "object": ("crt/{name}", "crt/{arch}/{name}"),
}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


# The link map: each archive member taken, each object loaded whole, and which of those put bytes
# into the program.
with open(map_file, encoding="utf-8", errors="replace") as f:
    lines = f.read().splitlines()
if "Linker script and memory map" not in lines:
    fail(map_file + ": no GNU ld link map")
members = []  # (archive, member) in the order the map names them
objects = []
in_members = False
for line in lines:
    if line == "Archive member included to satisfy reference by file (symbol)":
        in_members = True
        continue
    if in_members and line and not line[0].isspace():
        match = re.match(r"^([^ \t(]+)\(([^)]+)\)", line)
        if match:
            if match.groups() not in members:
                members.append(match.groups())
            continue
        in_members = False
    if line.startswith("LOAD ") and line != "LOAD linker stubs":
        if line[5:] not in objects:
            objects.append(line[5:])
if not members:
    fail(map_file + ": no archive member was linked: no static link")

# An input section puts bytes into the program when it is not empty and its output section is
# loaded: ld gives an output section that is not loaded (.comment, .debug_*, attributes) address
# 0, where a program's headers lie.
filled = set()
start = lines.index("Linker script and memory map")
out_address = None
pending = None
for line in lines[start + 1:]:
    head = re.match(r"^([^\s*][^\s]*)(?:\s+0x([0-9a-f]+)\s+0x[0-9a-f]+)?", line)
    if head and not line.startswith(("LOAD ", "OUTPUT(", "START GROUP", "END GROUP")):
        out_address = int(head.group(2), 16) if head.group(2) else None
        pending = head.group(1) if not head.group(2) else None
        if head.group(1) == "/DISCARD/":
            out_address = 0
        continue
    if pending:
        cont = re.match(r"^\s+0x([0-9a-f]+)\s+0x[0-9a-f]+", line)
        pending = None
        if cont:
            out_address = int(cont.group(1), 16)
            continue
    section = re.match(r"^\s+(\S+)?\s*0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
    if section and section.group(1) != "*fill*" and out_address:
        if int(section.group(2), 16) > 0:
            filled.add(section.group(3).strip())


def is_archive(path):
    try:
        with open(path, "rb") as f:
            return f.read(7) in (b"!<arch>", b"!<thin>")
    except OSError:
        return False


# Asked once a file, and once a package: a static glibc program takes hundreds of members from one
# archive, and each question to dpkg reads its whole database.
@functools.lru_cache(maxsize=None)
def owner_of(path):
    # The first package that owns a file. dpkg records some files under /lib, which a merged /usr
    # reaches through /usr/lib: the path as resolved is tried, then its twin outside /usr.
    for candidate in (path, path[4:] if path.startswith("/usr/") else None):
        if not candidate:
            continue
        found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True).stdout
        for entry in found.splitlines():
            if entry.endswith(": " + candidate):
                return entry[:-len(candidate) - 2].split(",")[0].strip()
    return None


@functools.lru_cache(maxsize=None)
def package_record(owner):
    return subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Version}\t${source:Package}\t"
                           "${source:Version}\t${Architecture}\t${Built-Using}", owner],
                          capture_output=True, text=True)


def package_facts(owner, path):
    found = package_record(owner)
    if found.returncode != 0:
        fail("{}: dpkg knows nothing of its package {}".format(path, owner))
    return found.stdout.split("\t")


# Each input traced to its package and to the table's row.
inputs = [("member", os.path.realpath(a) if a.startswith("/") else a, m, a + "(" + m + ")")
          for a, m in members]
inputs += [("object", os.path.realpath(o) if o.startswith("/") else o, None, o) for o in objects]
found = {}  # component -> what it is and what of it was linked
for kind, path, member, named in inputs:
    if kind == "object" and is_archive(path):
        continue  # only the members it gave count
    if kind == "object" and named not in filled:
        continue  # an object that put no bytes in
    owner = owner_of(path) if path.startswith("/") else None
    if not owner:
        if kind == "member" or path.startswith(("/usr/", "/lib")):
            fail(named + ": no Debian package owns it, so what it is cannot be told")
        continue  # the program's own object
    package, package_version, package_source, package_source_version, architecture, built_using = \
        package_facts(owner, named)
    name = os.path.basename(path)
    row = next((r for r in COMPONENTS if re.search(r[0], name) and re.search(r[1], package_source)), None)
    if not row:
        fail("{}: of Debian package {} (source {}), which the notices do not know".format(
            named, owner, package_source))
    _, _, from_re, component, notices, licence = row
    source, version = package_source, package_source_version
    if from_re != "-":
        # Built-Using reads "glibc (= 2.36-8), linux (= 6.1.4-1)".
        named_sources = [m.groups() for m in re.finditer(r"([^\s,]+)\s*\(=\s*([^\s)]+)\)", built_using)
                         if re.search(from_re, m.group(1))]
        if len(named_sources) != 1:
            fail('{}: {}\'s version cannot be named: {}\'s Built-Using ("{}") names no single source '
                 "matching {}".format(named, component, owner, built_using, from_re))
        source, version = named_sources[0]
    if not version:
        fail("{}: {}'s version cannot be named: dpkg gives {} none".format(named, component, owner))
    facts = (source, version, package, package_version, package_source, package_source_version, architecture)
    entry = found.setdefault(component, {"facts": facts, "licences": [], "notices": [], "placed": [],
                                         "refs": []})
    if entry["facts"] != facts:
        fail("{} is linked from two packages: {} and {}".format(component, " ".join(entry["facts"]),
                                                              " ".join(facts)))
    if licence == "placed":
        entry["placed"].append((kind, path, member, named))
    elif licence not in entry["licences"]:
        entry["licences"].append(licence)
    for notice in notices.split(","):
        if notice != "-" and notice not in entry["notices"]:
            entry["notices"].append(notice)


def copyright_file(package):
    path = "/usr/share/doc/{}/copyright".format(package)
    if not os.path.isfile(path):
        fail("{}: {}'s copyright file is missing".format(path, package))
    return path


def paragraphs(path):
    # A Debian control file's paragraphs, each a list of (field, value lines, raw lines).
    with open(path, encoding="utf-8") as f:
        text = f.read()
    result = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, raw = {}, block.split("\n")
        field = None
        for line in raw:
            if line[:1] in (" ", "\t") and field:
                fields[field].append(line[1:])
            elif ":" in line and not line.startswith("#"):
                field, value = line.split(":", 1)
                field = field.strip().lower()
                fields[field] = [value.strip()]
        result.append((fields, raw))
    return result


# A DEP-5 pattern as tokens: "*" any string, "/" included; "?" any one character; the rest
# literally, where \* \? \\ stand for themselves. The paths that a member's source may have use,
# besides, NAME: one folder's name, any but empty.
ANY, ONE, NAME, MORE = object(), object(), object(), object()


def tokens(pattern):
    result, i = [], 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\" and i + 1 < len(pattern):
            result.append(pattern[i + 1])
            i += 2
            continue
        result.append(ANY if c == "*" else ONE if c == "?" else c)
        i += 1
    return result


def meet(shape, pattern):
    # Whether some path has the shape (tokens, NAME among them) and fits the pattern (tokens).
    shape = [t for token in shape for t in ((NAME, MORE) if token is NAME else (token,))]
    seen = set()

    def go(i, j):
        # NAME is one character other than "/", then MORE: any number of them.
        if (i, j) in seen:
            return False
        seen.add((i, j))
        if i == len(shape) and j == len(pattern):
            return True
        if i < len(shape) and shape[i] is MORE and go(i + 1, j):
            return True
        if j < len(pattern) and pattern[j] is ANY and go(i, j + 1):
            return True
        if i < len(shape) and j < len(pattern):
            a, b = shape[i], pattern[j]
            if a is MORE and b is ANY:
                return False
            if isinstance(a, str) and isinstance(b, str) and a != b:
                return False
            if a in (NAME, MORE) and b == "/":
                return False
            return go(i if a is MORE else i + 1, j if b is ANY else j + 1)
        return False

    return go(0, 0)


def member_copies(kind, path, member):
    # What readelf tells of each copy of the member: an archive may hold several members of one
    # name (musl's libc.a holds two free.lo), and the map does not say which was taken, so each
    # counts. Yields (machine, class, code section names).
    with tempfile.TemporaryDirectory() as scratch:
        if kind == "object":
            files = [path]
        else:
            count = run("ar", "t", path).splitlines().count(member)
            if count == 0:
                fail("{}({}): no such member".format(path, member))
            files = []
            for n in range(1, count + 1):
                copy = os.path.join(scratch, str(n))
                os.mkdir(copy)
                subprocess.run(["ar", "xN", str(n), os.path.abspath(path), member], cwd=copy, check=True)
                files.append(os.path.join(copy, member))
        for file in files:
            header = run("readelf", "-hW", file)
            machine = re.search(r"^\s*Machine:\s*(.*?)\s*$", header, re.M).group(1)
            elf_class = re.search(r"^\s*Class:\s*(.*?)\s*$", header, re.M).group(1)
            code = []
            for line in run("readelf", "-SW", file).splitlines():
                m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+[0-9a-f]+\s+(\S*)",
                             line)
                if m and "X" in m.group(3) and int(m.group(2), 16) > 0:
                    code.append(m.group(1))
            yield machine, elf_class, code


def place(component, entry):
    # Which stanzas of the component's copyright file may hold the source of each linked member
    # and start file. The members carry no source path, only a name, so a member is placed by
    # what can be told of it:
    # - its name's stem: musl makes NAME.lo of a source NAME.c, NAME.s or NAME.S;
    # - how it was made: musl is built with -ffunction-sections, which puts each compiled
    #   function into a section .text.NAME, where hand-written assembly keeps its code in .text
    #   (Debian strips .comment, the compiler's mark, from the archives). Code in .text only
    #   under .text.* says a C source; code in .text, or no code, may be any of the three;
    # - its machine (readelf's Machine and Class), as musl names the folder of that machine's
    #   own sources: a pattern that names another machine's folder cannot hold it;
    # - where musl's Makefile takes its sources from (MUSL_SHAPES): a folder of src/, compat/ or
    #   ldso/, or the machine's folder in it, for the libraries' members; crt/, or the machine's
    #   folder in it, for the start files. Those folders' names are not known here, and may be
    #   any, but are one folder each: a DEP-5 "*" matches "/", so src/math/__rem*.c would
    #   otherwise fit src/math/__remX/write.c.
    # A stanza may hold the member when some path of that shape fits one of its patterns. Where
    # more than one stanza may, the member carries the terms of every one of them, not only of
    # the last (which would win for a known path): which one holds its source cannot be told.
    # A pattern that names, where musl keeps a machine's folder, a folder that is not known
    # fails the run, as does a member of a machine not known.
    package = entry["facts"][2]
    path = copyright_file(package)
    parsed = paragraphs(path)
    if not parsed or "format" not in parsed[0][0]:
        fail("{}: not machine-readable (no Format: field), so {}'s members cannot be placed".format(path, component))
    stanzas = [(fields, raw) for fields, raw in parsed[1:] if "files" in fields]
    standalone = {fields["license"][0]: (fields, raw) for fields, raw in parsed[1:]
                  if "files" not in fields and "license" in fields}
    held = set()
    for kind, file, member, named in entry["placed"]:
        name = os.path.basename(file) if kind == "object" else member
        stem = re.sub(r"\.(lo|o)$", "", name)
        for machine, elf_class, code in member_copies(kind, file, member):
            arch = MUSL_ARCH.get((machine, elf_class))
            if not arch:
                fail("{}: cannot be placed: its machine, {} {}, is not one whose folder in {}'s "
                     "source is known".format(named, machine, elf_class, component))
            if code and all(section.startswith(".text.") for section in code):
                suffixes = ("c",)
            else:
                suffixes = ("c", "s", "S")
            shapes = [[token if token != "@" else NAME for token in tokens(shape.format(
                arch=arch, name=stem + "." + suffix))] for shape in MUSL_SHAPES[kind] for suffix in suffixes]
            fits = []
            for index, (fields, _) in enumerate(stanzas):
                for pattern in " ".join(fields["files"]).split():
                    if not any(meet(shape, tokens(pattern)) for shape in shapes):
                        continue
                    parts = pattern.split("/")
                    where = 2 if parts[0] == "src" and len(parts) >= 4 else \
                        1 if parts[0] in ("crt", "ldso", "arch") and len(parts) >= 3 else None
                    folder = parts[where] if where is not None else None
                    if folder is not None and not re.search(r"[*?\\]", folder):
                        if folder in MUSL_ARCH_DIRS:
                            if folder != arch:
                                continue
                        elif folder not in MUSL_OTHER_DIRS:
                            fail("{}: cannot be placed: {} names a folder {} that is no machine's "
                                 "known to this script".format(named, pattern, folder))
                    fits.append(index)
                    break
            if not fits:
                fail("{}: cannot be placed: no stanza of {} fits it".format(named, path))
            held.update(fits)
    # The terms of each stanza that holds a member, in the file's order.
    expression, refs, notice = [], [], []
    texts_needed = []
    for index in sorted(held):
        fields, raw = stanzas[index]
        synopsis = fields["license"][0]
        inline = fields["license"][1:]
        words = re.split(r"\s+(and|or)\s+", synopsis)
        if "(" in synopsis or "," in synopsis or ("and" in words[1::2] and "or" in words[1::2]):
            fail("{}: the licence \"{}\" cannot be read as one expression".format(path, synopsis))
        ids, owed = [], False
        for short in words[0::2]:
            if inline and len(words) == 1:
                body = inline
            elif short in standalone:
                body = standalone[short][0]["license"][1:]
            else:
                fail("{}: no text for the licence {}".format(path, short))
            text = "\n".join("" if line.strip() == "." else line for line in body)
            flat = " ".join(text.split())
            rows = [r for r in LICENCES if r[0] == component and r[1] == short and " ".join(r[2].split()) in flat]
            if len(rows) != 1:
                fail("{}: {} licence \"{}\" of stanza {} is not known to this script".format(
                    path, component, short, " ".join(fields["files"])))
            spdx, needs_notice = rows[0][3], rows[0][4]
            ids.append(spdx)
            owed = owed or needs_notice
            if spdx.startswith("LicenseRef-") and spdx not in refs:
                refs.append(spdx)
                with open(os.path.join(out_dir, spdx + ".txt"), "w", encoding="utf-8") as out:
                    out.write(text.strip("\n") + "\n")
            if needs_notice and not (inline and len(words) == 1) and short not in texts_needed:
                texts_needed.append(short)
        term = ids[0] if len(ids) == 1 else "(" + (" AND " if "and" in words else " OR ").join(ids) + ")"
        if term not in expression:
            expression.append(term)
        if owed:
            notice.append("\n".join(raw))
    for short in texts_needed:
        notice.append("\n".join(standalone[short][1]))
    if notice:
        name = "NOTICE." + component
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as out:
            out.write("bin/a contains parts of {}, linked into it statically. These are the copyright\n"
                      "and licence notices of the files that those parts may be built from, as\n"
                      "Debian's package {} {} states them:\n\n".format(component, package, entry["facts"][3]))
            out.write("\n\n".join(notice) + "\n")
        entry["notices"].append(os.path.join(os.path.abspath(out_dir), name))
    entry["licences"] += [e for e in expression if e not in entry["licences"]]
    entry["refs"] = refs


os.makedirs(out_dir, exist_ok=True)
rows = []
for component in sorted(found):
    entry = found[component]
    if entry["placed"]:
        place(component, entry)
    notices = []
    for notice in entry["notices"]:
        if notice == "copyright":
            name = "COPYRIGHT." + component
            with open(copyright_file(entry["facts"][2]), "rb") as f, \
                    open(os.path.join(out_dir, name), "wb") as out:
                out.write(f.read())
            notices.append(os.path.join(os.path.abspath(out_dir), name))
        elif notice.startswith("/"):
            notices.append(notice)
        else:
            notices.append(NOTICES_DIR + "/" + notice)
    declared = " AND ".join(entry["licences"])
    # A component whose copyright file is carried whole is not concluded: its members are not
    # placed, and that file states what else its files may be under.
    concluded = "NOASSERTION" if "copyright" in entry["notices"] else declared
    source, version, package, package_version, package_source, package_source_version, architecture = \
        entry["facts"]
    rows.append("\t".join([component, source, version, declared, concluded, ",".join(notices) or "-", package,
                     package_version, package_source, package_source_version,
                     ",".join(entry["refs"]) or "-", architecture]))
# Nothing is printed until every component is placed.
print("\n".join(rows))
EOF
