"""Reads a GNU ld link map (-Wl,-Map=): what a static link took, and what put bytes in."""

import re
from dataclasses import dataclass

from . import ReleaseError

MEMBERS_HEADING = "Archive member included to satisfy reference by file (symbol)"
MAP_HEADING = "Linker script and memory map"
# An output section's line: its name, then, on the same line or the next, its address and size.
OUTPUT_SECTION = re.compile(r"^([^\s*][^\s]*)(?:\s+0x([0-9a-f]+)\s+0x[0-9a-f]+)?")
ADDRESS_AND_SIZE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x[0-9a-f]+")
# An input section's line: its name (or none, when it is on the line above), address, size, file
# (a *fill* line names none).
INPUT_SECTION = re.compile(r"^\s+(\S+)?\s*0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")
NOT_SECTIONS = ("LOAD ", "OUTPUT(", "START GROUP", "END GROUP")


@dataclass(frozen=True)
class LinkMap:
    # (archive, member) for each member taken, in the map's order.
    members: tuple[tuple[str, str], ...]
    # Each file loaded whole (an archive among them), in the map's order.
    objects: tuple[str, ...]
    # The inputs, as the map names them ("archive(member)" or a path), that put bytes in.
    filled: frozenset[str]


def parse(text: str, name: str) -> LinkMap:
    lines = text.splitlines()
    if MAP_HEADING not in lines:
        raise ReleaseError(f"{name}: no GNU ld link map")
    members: list[tuple[str, str]] = []
    objects: list[str] = []
    in_members = False
    for line in lines:
        if line == MEMBERS_HEADING:
            in_members = True
            continue
        if in_members and line and not line[0].isspace():
            taken = re.match(r"^([^ \t(]+)\(([^)]+)\)", line)
            if taken:
                if (taken[1], taken[2]) not in members:
                    members.append((taken[1], taken[2]))
                continue
            in_members = False
        if line.startswith("LOAD ") and line != "LOAD linker stubs" and line[5:] not in objects:
            objects.append(line[5:])
    if not members:
        raise ReleaseError(f"{name}: no archive member was linked: no static link")
    return LinkMap(tuple(members), tuple(objects), _filled(lines[lines.index(MAP_HEADING) + 1 :]))


def _filled(lines: list[str]) -> frozenset[str]:
    # An input section puts bytes into the program when it is not empty and its output section is
    # loaded: ld gives an output section that is not loaded (.comment, .debug_*, attributes)
    # address 0, where a program's headers lie, and /DISCARD/ none: ld lists what it discarded before
    # the map.
    filled: set[str] = set()
    out_address = 0
    pending = False
    for line in lines:
        head = OUTPUT_SECTION.match(line)
        if head and not line.startswith(NOT_SECTIONS):
            out_address = int(head[2], 16) if head[2] else 0
            pending = not head[2]
            continue
        if pending:
            pending = False
            address = ADDRESS_AND_SIZE.match(line)
            if address:
                out_address = int(address[1], 16)
                continue
        section = INPUT_SECTION.match(line)
        if section and out_address and int(section[2], 16) > 0:
            filled.add(section[3].strip())
    return frozenset(filled)


def read(path: str) -> LinkMap:
    with open(path, encoding="utf-8", errors="replace") as f:
        return parse(f.read(), path)
