"""The components that a static link put into a program, each traced to the Debian package that
holds it, with its licence and the notices that the program owes it.

A component is linked when a member of one of its archives was taken, or when one of its object
files (start files: crt1.o, crti.o, crtbeginS.o, ...) put bytes into the program. What no package
owns, what a package unknown to RULES owns, or a member that cannot be placed, fails, naming it.
Objects that no package owns are the program's own, unless they lie in the system's folders.
root is the system that linked the program, whose files, dpkg database and copyright files are read:
"/" is this machine.
"""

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
    """What a known file is: the first rule that fits wins. The rules of one component ask for the
    same notices: the first rule that a program's files fit gives them."""

    file: str  # its name, a regular expression
    owner_source: str  # the source package of the Debian package that owns it, the same
    # For Debian's cross packages, which repackage a library built elsewhere, the source named in
    # their Built-Using field whose version is the one that matters; None: the owner's own source.
    built_from: str | None
    component: str
    # Files of packaging/notices/ (NAME.in: a template that notices.py fills in), or COPYRIGHT.
    notices: tuple[str, ...]
    licence: str  # an SPDX expression, or PLACED


ARCHIVE = r"^lib[a-z_]*\.a$"
START_FILE = r"^[A-Za-z]*crt[0-9a-z]*\.o$"
GLIBC_ARCHIVE = r"^lib[a-z_]*(-[0-9.]+)?\.a$"
LIBGCC = r"^(libgcc(_eh)?\.a|crt(begin|end)[A-Z]?\.o|crt[in]\.o)$"
GLIBC_NOTICES = ("NOTICE.glibc.in", "COPYING.LGPL-2.1", COPYRIGHT)
LIBGCC_LICENCE = "GPL-3.0-or-later WITH GCC-exception-3.1"
# glibc's licence is declared as glibc declares it and not concluded, and Debian's copyright file
# is carried whole, which states every other term that any of its files is under: Debian 12's copy
# is not machine-readable, and a member's name does not tell glibc's source file, since glibc keeps
# one routine's variants for several processors in folders nested by machine (libc.a holds
# memmove-avx-unaligned-erms.o beside memmove-sse2-unaligned-erms.o). GCC's copyright file is not
# machine-readable: libgcc and its start files are under GCC's runtime library exception, which
# asks for no notice. libstdc++ and GCC's other libraries are left out on purpose: a program that
# takes anything of them fails.
RULES = (
    Rule(ARCHIVE, r"^musl$", None, "musl", (), PLACED),
    Rule(START_FILE, r"^musl$", None, "musl", (), PLACED),
    Rule(GLIBC_ARCHIVE, r"^cross-toolchain-base", r"^glibc$", "glibc", GLIBC_NOTICES, "LGPL-2.1-or-later"),
    Rule(START_FILE, r"^cross-toolchain-base", r"^glibc$", "glibc", GLIBC_NOTICES, "LGPL-2.1-or-later"),
    Rule(GLIBC_ARCHIVE, r"^glibc$", None, "glibc", GLIBC_NOTICES, "LGPL-2.1-or-later"),
    Rule(START_FILE, r"^glibc$", None, "glibc", GLIBC_NOTICES, "LGPL-2.1-or-later"),
    Rule(LIBGCC, r"^gcc-[0-9]+-cross", r"^gcc-[0-9]+$", "libgcc", (), LIBGCC_LICENCE),
    Rule(LIBGCC, r"^gcc-[0-9]+$", None, "libgcc", (), LIBGCC_LICENCE),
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


@dataclass
class _Found:
    source: str
    version: str
    package: dpkg.Package
    rule: Rule
    parts: list[tuple[str, str, str | None, str]] = field(default_factory=list)
    licences: list[str] = field(default_factory=list)


def _real(path: str, root: str) -> str:
    """The path with its links resolved, as the system names it."""
    if not path.startswith("/"):
        return path
    top = os.path.realpath(root)
    return "/" + os.path.relpath(os.path.realpath(os.path.join(top, path[1:])), top).removeprefix(".")


def _file(path: str, root: str) -> str:
    """Where this machine reads a file that the system names path."""
    return os.path.join(root, path[1:]) if path.startswith("/") else path


def _is_archive(path: str) -> bool:
    try:
        with open(path, "rb") as f:
            return f.read(7) in (b"!<arch>", b"!<thin>")
    except OSError:
        return False


def _inputs(link_map: LinkMap, root: str) -> list[tuple[str, str, str | None, str]]:
    """(kind, path, member, as the map names it) of each input that put something in."""
    inputs: list[tuple[str, str, str | None, str]] = [
        ("member", _real(a, root), m, f"{a}({m})") for a, m in link_map.members
    ]
    for o in link_map.objects:
        if _is_archive(_file(_real(o, root), root)):
            continue  # only the members it gave count
        if o not in link_map.filled:
            continue  # an object that put no bytes in
        inputs.append(("object", _real(o, root), None, o))
    return inputs


def rule_for(name: str, package: dpkg.Package, named: str) -> Rule:
    for rule in RULES:
        if re.search(rule.file, name) and re.search(rule.owner_source, package.source):
            return rule
    raise ReleaseError(
        f"{named}: of Debian package {package.name} (source {package.source}), which the "
        "release's rules do not know"
    )


def source_of(rule: Rule, package: dpkg.Package, named: str) -> tuple[str, str]:
    if rule.built_from is None:
        return package.source, package.source_version
    named_sources = [s for s in package.built_using if re.search(rule.built_from, s[0])]
    if len(named_sources) != 1:
        using = ", ".join(f"{s} (= {v})" for s, v in package.built_using)
        raise ReleaseError(
            f"{named}: {rule.component}'s version cannot be named: {package.name}'s Built-Using "
            f'("{using}") names no single source matching {rule.built_from}'
        )
    return named_sources[0]


def trace(link_map: LinkMap, root: str = "/") -> dict[str, _Found]:
    """Each component that the map shows, with what of it was linked."""
    found: dict[str, _Found] = {}
    for kind, path, member, named in _inputs(link_map, root):
        owner = dpkg.owner_of(path, root) if path.startswith("/") else None
        if not owner:
            if kind == "member" or path.startswith(("/usr/", "/lib")):
                raise ReleaseError(f"{named}: no Debian package owns it, so what it is cannot be told")
            continue  # the program's own object
        try:
            package = dpkg.package(owner, root)
        except ReleaseError as e:
            raise ReleaseError(f"{named}: {e}") from e
        rule = rule_for(os.path.basename(path), package, named)
        source, version = source_of(rule, package, named)
        if not version:
            raise ReleaseError(
                f"{named}: {rule.component}'s version cannot be named: dpkg gives {owner} none"
            )
        entry = found.setdefault(rule.component, _Found(source, version, package, rule))
        if (entry.source, entry.version, entry.package) != (source, version, package):
            raise ReleaseError(
                f"{rule.component} is linked from two packages: {entry.package.name} "
                f"{entry.package.version} and {package.name} {package.version}"
            )
        if rule.licence == PLACED:
            entry.parts.append((kind, path, member, named))
        elif rule.licence not in entry.licences:
            entry.licences.append(rule.licence)
    return found


def copyright_path(package: str, root: str = "/") -> str:
    path = os.path.join(root, f"usr/share/doc/{package}/copyright")
    if not os.path.isfile(path):
        raise ReleaseError(f"{path}: {package}'s copyright file is missing")
    return path


def _read(path: str) -> str:
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def _parts(entry: _Found, root: str) -> list[placement.Part]:
    parts = []
    for kind, path, member, named in entry.parts:
        if kind == "object":
            with open(_file(path, root), "rb") as f:
                datas = [f.read()]
            name = os.path.basename(path)
        else:
            assert member is not None
            datas = elf.copies(_file(path, root), member)
            name = member
        parts += [placement.Part(kind, name, elf.code_sections(d), named) for d in datas]
    return parts


def decide(link_map: LinkMap, arch: str, notices_dir: str, root: str = "/") -> list[Component]:
    """The components, by name, that the link map shows. arch is musl's folder for the machine."""
    components = []
    for name, entry in sorted(trace(link_map, root).items()):
        package = entry.package
        component = Component(name, entry.source, entry.version, package, "", "")
        for notice in entry.rule.notices:
            if notice == COPYRIGHT:
                text = _read(copyright_path(package.name, root))
                component.notices.append(Notice(f"COPYRIGHT.{name}", text, False))
            else:
                text = _read(os.path.join(notices_dir, notice))
                component.notices.append(Notice(notice.removesuffix(".in"), text, notice.endswith(".in")))
        expressions = list(entry.licences)
        if entry.parts:
            copyright = dep5.read(copyright_path(package.name, root))
            held = placement.place(copyright, _parts(entry, root), arch)
            terms = licences.terms(name, copyright, held)
            expressions += [terms.expression]
            component.references = terms.references
            if terms.notice:
                head = (
                    f"bin/a contains parts of {name}, linked into it statically. These are the "
                    "copyright\nand licence notices of the files that those parts may be built "
                    f"from, as\nDebian's package {package.name} {package.version} states them:\n\n"
                )
                text = head + "\n\n".join(terms.notice) + "\n"
                component.notices.append(Notice(f"NOTICE.{name}", text, False))
        component.declared = licences.expression(expressions)
        # A component whose copyright file is carried whole is not concluded: its members are not
        # placed, and that file states what else its files may be under.
        component.concluded = "NOASSERTION" if COPYRIGHT in entry.rule.notices else component.declared
        components.append(component)
    return components
