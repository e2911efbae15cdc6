"""What dpkg knows: which package owns a file, and that package's facts.

root is the system whose database dpkg-query reads (its --root): "/" is this machine's."""

import functools
import subprocess
from dataclasses import dataclass

from debian.deb822 import PkgRelation

from . import ReleaseError

FIELDS = ("Package", "Version", "source:Package", "source:Version", "Architecture", "Built-Using")


@dataclass(frozen=True)
class Package:
    name: str
    version: str
    source: str
    source_version: str
    architecture: str
    # What Debian's cross packages, which repackage a library built from another source, name in
    # their Built-Using field: (source, version).
    built_using: tuple[tuple[str, str], ...]


def built_using(field: str) -> tuple[tuple[str, str], ...]:
    """Built-Using's sources, as "glibc (= 2.36-8), linux (= 6.1.4-1)" names them."""
    sources = []
    for alternatives in PkgRelation.parse_relations(field) if field.strip() else []:
        for relation in alternatives:
            version = relation.get("version")
            if version and version[0] == "=":
                sources.append((relation["name"], version[1]))
    return tuple(sources)


# Asked once a file, and once a package: a static glibc program takes hundreds of members from one
# archive, and each question to dpkg reads its whole database.
@functools.lru_cache(maxsize=None)
def owner_of(path: str, root: str = "/") -> str | None:
    """The first package that owns a file, or None."""
    # dpkg records some files under /lib, which a merged /usr reaches through /usr/lib: the path
    # as resolved is tried, then its twin outside /usr.
    for candidate in (path, path[4:] if path.startswith("/usr/") else ""):
        if not candidate:
            continue
        found = subprocess.run(
            ["dpkg-query", f"--root={root}", "-S", candidate], capture_output=True, text=True, check=False
        ).stdout
        for entry in found.splitlines():
            owners = entry.removesuffix(": " + candidate)
            # dpkg-query also names what diverts the file: "diversion by PACKAGE from: PATH".
            if owners != entry and "diversion " not in owners:
                return owners.split(",")[0].strip()
    return None


@functools.lru_cache(maxsize=None)
def package(name: str, root: str = "/") -> Package:
    form = "\t".join("${" + field + "}" for field in FIELDS)
    found = subprocess.run(
        ["dpkg-query", f"--root={root}", "-W", "-f=" + form, name],
        capture_output=True,
        text=True,
        check=False,
    )
    if found.returncode != 0:
        raise ReleaseError(f"dpkg knows nothing of the package {name}")
    name, version, source, source_version, architecture, using = found.stdout.split("\t")
    return Package(name, version, source, source_version, architecture, built_using(using))
