"""Which stanzas of musl's copyright file may hold the source of each member that a program took.

A member carries no source path, only a name, so it is placed by what can be told of it:
- its name's stem: musl makes NAME.lo of a source NAME.c, NAME.s or NAME.S;
- how it was made: musl is built with -ffunction-sections, which puts each compiled function into
  a section .text.NAME, where hand-written assembly keeps its code in .text (Debian strips
  .comment, the compiler's mark, from the archives). Code in .text.* only says a C source; code in
  .text, or no code, may be any of the three;
- its machine, as musl names the folder of that machine's own sources (cmake/machines.txt): a
  path's shape names no other machine's folder, so a pattern that names one fits none;
- where musl's Makefile takes its sources from (SHAPES): a folder of src/, compat/ or ldso/, or
  the machine's folder in it, for the libraries' members; crt/, or the machine's folder in it, for
  the start files. Those folders' names are not known here, and may be any, but are one folder
  each: a DEP-5 "*" matches "/", so src/math/__rem*.c would otherwise fit src/math/__remX/write.c.
Every member also holds code of its machine's headers, arch/<folder>/*.h (syscall_arch.h's inline
system calls, for one), whichever member it is.

A stanza may hold a member when some path of that shape fits one of its patterns. Where more than
one stanza may, the member carries the terms of every one of them: which one holds its source
cannot be told. python-debian's find_files_paragraph answers another question, for a path that is
known: the last stanza that fits it. So this module matches a pattern against a path's shape
itself. A machine whose folder musl does not have fails, as does a member that no stanza may hold.
"""

import re
from dataclasses import dataclass
from typing import Union

from . import ReleaseError
from .dep5 import CopyrightFile

# Where musl's Makefile takes the sources of its libraries' members and of its start files from:
# "@" is any one folder's name, {arch} the machine's own folder.
SHAPES = {
    "member": (
        "src/@/{name}",
        "src/@/{arch}/{name}",
        "src/malloc/mallocng/{name}",
        "src/malloc/oldmalloc/{name}",
        "compat/@/{name}",
        "ldso/{name}",
        "ldso/{arch}/{name}",
    ),
    "object": ("crt/{name}", "crt/{arch}/{name}"),
}
# Sources that Debian's build adds to musl's tree, by the name musl's Makefile then builds: its
# fts.c, which it puts into src/fts/, is debian/musl-fts/fts.c.
ADDED_BY_DEBIAN = {"fts.c": "debian/musl-fts/fts.c"}
# The machine's own headers, which every member's code may hold.
HEADERS = "arch/{arch}/@.h"
# Every folder that musl keeps one machine's code in.
ARCH_FOLDERS = frozenset(
    "aarch64 arm i386 loongarch64 m68k microblaze mips mips64 mipsn32 or1k powerpc powerpc64 "
    "riscv32 riscv64 s390x sh x32 x86_64".split()
)


class _Token:
    def __init__(self, name: str) -> None:
        self.name = name

    def __repr__(self) -> str:
        return self.name


# A DEP-5 pattern's "*" (any string, "/" included) and "?" (any one character); a shape's "@" (one
# folder's name, any but empty), which is NAME, one character other than "/", then MORE, any
# number of them.
ANY, ONE, NAME, MORE = _Token("*"), _Token("?"), _Token("@"), _Token("@+")
Token = Union[str, _Token]


@dataclass(frozen=True)
class Part:
    """An input that a program took: a member of a library's archive, or an object file."""

    kind: str  # "member" or "object"
    name: str  # the member's name, or the object's file name
    label: str  # as the link map names it, for messages
    path: str = ""  # the archive that holds the member, or the object file
    # The names of the sections that hold code, of each copy that it may be: an archive may hold
    # several members of one name. A part of which no copy is known fits no stanza.
    code: tuple[tuple[str, ...], ...] = ()


def tokens(pattern: str) -> list[Token]:
    """A DEP-5 pattern, where \\* \\? \\\\ stand for themselves, as tokens."""
    result: list[Token] = []
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\" and i + 1 < len(pattern):
            result.append(pattern[i + 1])
            i += 2
            continue
        result.append(ANY if c == "*" else ONE if c == "?" else c)
        i += 1
    return result


def shape(text: str) -> list[Token]:
    """A path whose "@" stands for one folder's name."""
    return [t for c in text for t in ((NAME, MORE) if c == "@" else (c,))]


def meet(path_shape: list[Token], pattern: list[Token]) -> bool:
    """Whether some path of the shape fits the pattern."""
    seen: set[tuple[int, int]] = set()

    def go(i: int, j: int) -> bool:
        if (i, j) in seen:
            return False
        seen.add((i, j))
        if i == len(path_shape) and j == len(pattern):
            return True
        if i < len(path_shape) and path_shape[i] is MORE and go(i + 1, j):
            return True
        if j < len(pattern) and pattern[j] is ANY and go(i, j + 1):
            return True
        if i < len(path_shape) and j < len(pattern):
            a, b = path_shape[i], pattern[j]
            if a is MORE and b is ANY:
                return False
            if isinstance(a, str) and isinstance(b, str) and a != b:
                return False
            if a in (NAME, MORE) and b == "/":
                return False
            return go(i if a is MORE else i + 1, j if b is ANY else j + 1)
        return False

    return go(0, 0)


def sources(part: Part, arch: str) -> list[list[Token]]:
    """The shapes of the paths that the source of some copy of the part may have."""
    stem = re.sub(r"\.(lo|o)$", "", part.name)
    suffixes = set()
    for code in part.code:
        compiled = code and all(section.startswith(".text.") for section in code)
        suffixes |= {"c"} if compiled else {"c", "s", "S"}
    names = [f"{stem}.{suffix}" for suffix in sorted(suffixes)]
    shapes = [shape(s.format(arch=arch, name=n)) for s in SHAPES[part.kind] for n in names]
    shapes += [shape(ADDED_BY_DEBIAN[n]) for n in names if n in ADDED_BY_DEBIAN]
    return shapes


def fitting(copyright: CopyrightFile, shapes: list[list[Token]]) -> set[int]:
    """The stanzas, by index, of which some pattern fits one of the shapes."""
    return {
        index
        for index, stanza in enumerate(copyright.stanzas)
        if any(meet(s, tokens(pattern)) for pattern in stanza.patterns for s in shapes)
    }


def place(copyright: CopyrightFile, parts: list[Part], arch: str) -> list[int]:
    """The stanzas, by index and in the file's order, that may hold some of the parts."""
    if not parts:
        return []
    if arch not in ARCH_FOLDERS:
        raise ReleaseError(
            f"{parts[0].label}: cannot be placed: musl keeps no machine's code in a folder "
            f'"{arch}" (cmake/machines.txt)'
        )
    held = set()
    for part in parts:
        fits = fitting(copyright, sources(part, arch))
        if not fits:
            raise ReleaseError(f"{part.label}: cannot be placed: no stanza of {copyright.path} fits it")
        held |= fits
    held |= fitting(copyright, [shape(HEADERS.format(arch=arch))])
    return sorted(held)
