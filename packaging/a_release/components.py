"""The components that a static link put into a program, each traced to the Debian package that
holds it, with its licence and the notices that the program owes it.

A component is linked when a member of one of its archives was taken, or when one of its object
files (start files: crt1.o, crti.o, crtbeginS.o, ...) put bytes into the program. What no package
owns, what a package unknown to RULES owns, or a member that cannot be placed, fails, naming it.
Objects that no package owns are the program's own, unless they lie in the system's folders.
root is the system that linked the program, whose files, dpkg database and copyright files are read:
"/" is this machine.
"""

import dataclasses
import os
import re
from dataclasses import dataclass, field

from . import ReleaseError, dep5, dpkg, elf, licences, placement
from .linkmap import LinkMap

# Placed: the licence is decided member by member from the owner's machine-readable copyright file
# (placement, licences), which also gives the notice, NOTICE.<component>.
PLACED = "placed"
# A notice that is the owner's Debian copyright file, carried whole as COPYRIGHT.<component>.
COPYRIGHT = "copyright"


@dataclass(frozen=True)
class Rule:
    """A component, what its files are, and what a program that holds them owes."""

    component: str
    file: str  # its files' names, a regular expression
    source: str  # the Debian source package that it is built from, the same
    # Debian's cross packages that repackage it: their source, whose Built-Using field names the
    # component's source and version. None: it has none.
    cross: str | None
    # Files of packaging/notices/ (NAME.in: a template that notices.py fills in), or COPYRIGHT.
    notices: tuple[str, ...]
    licence: str  # an SPDX expression, or PLACED

    def notice_name(self, notice: str) -> str:
        """What the archive calls one of the rule's notices."""
        return f"COPYRIGHT.{self.component}" if notice == COPYRIGHT else notice.removesuffix(".in")

    @property
    def placed_notice(self) -> str:
        """What the archive calls the notice decided member by member, where one is owed."""
        return f"NOTICE.{self.component}"

    def concluded(self, declared: str) -> str:
        """A component whose copyright file is carried whole is not concluded: its members are not
        placed, and that file states what else its files may be under."""
        return "NOASSERTION" if COPYRIGHT in self.notices else declared


START_FILE = r"[A-Za-z]*crt[0-9a-z]*\.o"
MUSL_FILES = rf"^(lib[a-z_]*\.a|{START_FILE})$"
GLIBC_FILES = rf"^(lib[a-z_]*(-[0-9.]+)?\.a|{START_FILE})$"
LIBGCC_FILES = r"^(libgcc(_eh)?\.a|crt(begin|end)[A-Z]?\.o|crt[in]\.o)$"
GLIBC_NOTICES = ("NOTICE.glibc.in", "COPYING.LGPL-2.1", COPYRIGHT)
LIBGCC_LICENCE = "GPL-3.0-or-later WITH GCC-exception-3.1"
# glibc's licence is declared as glibc declares it and not concluded, and Debian's copyright file
# is carried whole, which states every other term that any of its files is under: Debian 12's copy
# is not machine-readable, and a member's name does not tell glibc's source file, since glibc keeps
# one routine's variants for several processors in folders nested by machine (libc.a holds
# memmove-avx-unaligned-erms.o beside memmove-sse2-unaligned-erms.o). GCC's copyright file is not
# machine-readable: libgcc and its start files are under GCC's runtime library exception, which
# asks for no notice. libstdc++ and GCC's other libraries are left out on purpose: a program that
# takes anything of them fails. RISC-V's crti.o and crtn.o are GCC's, as their owner tells.
RULES = (
    Rule("musl", MUSL_FILES, r"^musl$", None, (), PLACED),
    Rule("glibc", GLIBC_FILES, r"^glibc$", r"^cross-toolchain-base", GLIBC_NOTICES, "LGPL-2.1-or-later"),
    Rule("libgcc", LIBGCC_FILES, r"^gcc-[0-9]+$", r"^gcc-[0-9]+-cross", (), LIBGCC_LICENCE),
)


@dataclass(frozen=True)
class Notice:
    """A file that the archive carries beside LICENSE for a component."""

    name: str  # its name there
    text: str  # its text; a template's with its placeholders
    template: bool


@dataclass
class Component:
    name: str
    source: str  # the Debian source package it was built from
    version: str  # that source's version
    package: dpkg.Package  # the Debian package that holds its files
    declared: str  # its SPDX licence expression
    concluded: str  # the same, or NOASSERTION where it is not concluded
    notices: list[Notice] = field(default_factory=list)
    # The text of each LicenseRef that the expression names.
    references: dict[str, str] = field(default_factory=dict)


def _real(path: str, root: str) -> str:
    """The path with its links resolved, as the system names it."""
    if not path.startswith("/"):
        return path
    top = os.path.realpath(root)
    return "/" + os.path.relpath(os.path.realpath(os.path.join(top, path[1:])), top).removeprefix(".")


def _file(path: str, root: str) -> str:
    """Where this machine reads a file that the system names path."""
    return os.path.join(root, path[1:]) if path.startswith("/") else path


def _inputs(link_map: LinkMap, root: str) -> list[placement.Part]:
    """Each member taken, and each object that put bytes in: an archive that the map loads puts none
    in itself, only by its members."""
    return [placement.Part("member", m, f"{a}({m})", _real(a, root)) for a, m in link_map.members] + [
        placement.Part("object", os.path.basename(o), o, _real(o, root))
        for o in link_map.objects
        if o in link_map.filled
    ]


def rule_for(name: str, package: dpkg.Package, named: str) -> Rule:
    for rule in RULES:
        if re.search(rule.file, name) and (
            re.search(rule.source, package.source) or (rule.cross and re.search(rule.cross, package.source))
        ):
            return rule
    raise ReleaseError(
        f"{named}: of Debian package {package.name} (source {package.source}), which the "
        "release's rules do not know"
    )


def source_of(rule: Rule, package: dpkg.Package, named: str) -> tuple[str, str]:
    if re.search(rule.source, package.source):
        return package.source, package.source_version
    named_sources = [s for s in package.built_using if re.search(rule.source, s[0])]
    if len(named_sources) != 1:
        using = ", ".join(f"{s} (= {v})" for s, v in package.built_using)
        raise ReleaseError(
            f"{named}: {rule.component}'s version cannot be named: {package.name}'s Built-Using "
            f'("{using}") names no single source matching {rule.source}'
        )
    return named_sources[0]


Linked = tuple[Rule, dpkg.Package, list[placement.Part]]


def trace(link_map: LinkMap, root: str = "/") -> dict[str, Linked]:
    """Each component that the map shows: its rule, the package that holds it, what of it was linked."""
    found: dict[str, Linked] = {}
    for part in _inputs(link_map, root):
        owner = dpkg.owner_of(part.path, root) if part.path.startswith("/") else None
        if not owner:
            if part.kind == "member" or part.path.startswith(("/usr/", "/lib")):
                raise ReleaseError(f"{part.label}: no Debian package owns it, so what it is cannot be told")
            continue  # the program's own object
        package = dpkg.package(owner, root)
        rule = rule_for(os.path.basename(part.path), package, part.label)
        if not source_of(rule, package, part.label)[1]:
            raise ReleaseError(
                f"{part.label}: {rule.component}'s version cannot be named: dpkg gives {owner} none"
            )
        _, held, parts = found.setdefault(rule.component, (rule, package, []))
        if held != package:
            raise ReleaseError(
                f"{rule.component} is linked from two packages: {held.name} {held.version} and "
                f"{package.name} {package.version}"
            )
        parts.append(part)
    return found


def copyright_path(package: str, root: str = "/") -> str:
    path = os.path.join(root, f"usr/share/doc/{package}/copyright")
    if not os.path.isfile(path):
        raise ReleaseError(f"{path}: {package}'s copyright file is missing")
    return path


def _read(path: str) -> str:
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def _read_code(part: placement.Part, root: str) -> placement.Part:
    """The part, with the code sections of each copy that it may be."""
    if part.kind == "object":
        with open(_file(part.path, root), "rb") as f:
            datas = [f.read()]
    else:
        datas = elf.copies(_file(part.path, root), part.name)
    return dataclasses.replace(part, code=tuple(elf.code_sections(d) for d in datas))


def decide(link_map: LinkMap, arch: str, notices_dir: str, root: str = "/") -> list[Component]:
    """The components, by name, that the link map shows. arch is musl's folder for the machine."""
    components = []
    for name, (rule, package, parts) in sorted(trace(link_map, root).items()):
        source, version = source_of(rule, package, parts[0].label)
        component = Component(name, source, version, package, rule.licence, rule.licence)
        for notice in rule.notices:
            path = (
                copyright_path(package.name, root)
                if notice == COPYRIGHT
                else os.path.join(notices_dir, notice)
            )
            component.notices.append(Notice(rule.notice_name(notice), _read(path), notice.endswith(".in")))
        if rule.licence == PLACED:
            copyright = dep5.read(copyright_path(package.name, root))
            held = placement.place(copyright, [_read_code(p, root) for p in parts], arch)
            terms = licences.terms(name, copyright, held)
            component.declared = component.concluded = terms.expression
            component.references = terms.references
            if terms.notice:
                head = (
                    f"bin/a contains parts of {name}, linked into it statically. These are the "
                    "copyright\nand licence notices of the files that those parts may be built "
                    f"from, as\nDebian's package {package.name} {package.version} states them:\n\n"
                )
                text = head + "\n\n".join(terms.notice) + "\n"
                component.notices.append(Notice(rule.placed_notice, text, False))
        component.concluded = rule.concluded(component.declared)
        components.append(component)
    return components
