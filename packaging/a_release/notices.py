"""The notices that an archive carries beside LICENSE, a template's filled in."""

import os
import re
import urllib.parse

from . import ReleaseError
from .components import Component

PLACEHOLDER = re.compile(r"@[A-Z_]*@")
# Whom a written offer names: a name and an address, as Debian's Maintainer field and DEBEMAIL do.
CONTACT = re.compile(r"[^<>\n]*[^<>\s] <[^<>@\s]+@[^<>@\s]+>")


def tarball(folder: str) -> str:
    """a's source tarball of the version whose archives hold folder, a-VERSION."""
    return f"{folder}.tar.gz"


def snapshot_url(source: str, version: str) -> str:
    """Where Debian keeps a source package's every version for good."""
    return f"https://snapshot.debian.org/package/{source}/{urllib.parse.quote(version, safe='~')}/"


def values(component: Component, tarball: str, contact: str) -> dict[str, str]:
    """What a template's placeholders stand for: what its component was built from, the package that
    holds it, where both sources are kept, a's source tarball of the same version, and whom the
    release names."""
    package = component.package
    return {
        "SOURCE_PACKAGE": component.source,
        "SOURCE_VERSION": component.version,
        "SNAPSHOT_URL": snapshot_url(component.source, component.version),
        "PACKAGE": package.name,
        "PACKAGE_VERSION": package.version,
        "PACKAGE_SOURCE": package.source,
        "PACKAGE_SOURCE_VERSION": package.source_version,
        "PACKAGE_SNAPSHOT_URL": snapshot_url(package.source, package.source_version),
        "A_SOURCE_TARBALL": tarball,
        "CONTACT": contact,
    }


def fill(template: str, component: Component, tarball: str, contact: str) -> str:
    given = values(component, tarball, contact)
    filled = PLACEHOLDER.sub(lambda m: given.get(m[0][1:-1], m[0]), template)
    left = PLACEHOLDER.search(filled)
    if left:
        raise ReleaseError(f"{component.name}'s notice: a placeholder that nothing fills in: {left[0]}")
    return filled


def contact_problem(contact: str) -> str | None:
    """What keeps contact from being whom glibc's written offer names, or None."""
    if CONTACT.fullmatch(contact):
        return None
    return (
        "glibc's written offer must name whom to ask for its source, on one line a name and an "
        f'e-mail address that will answer, as "Jane Doe <jane@example.org>", not "{contact}"'
    )


def contact_for(components: list[Component], contact: str) -> str:
    """glibc's written offer names whom to ask for its source: A_RELEASE_CONTACT."""
    problem = contact_problem(contact) if any(c.name == "glibc" for c in components) else None
    if problem:
        raise ReleaseError(f"A_RELEASE_CONTACT: {problem}")
    return contact


def write(components: list[Component], folder: str, tarball: str, contact: str) -> None:
    """Writes each component's notices into folder, the archive's top folder."""
    for component in components:
        for notice in component.notices:
            text = fill(notice.text, component, tarball, contact) if notice.template else notice.text
            with open(os.path.join(folder, notice.name), "w", encoding="utf-8", newline="") as out:
                out.write(text)
