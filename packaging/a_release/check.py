"""Holds a release archive and the SPDX document beside it to the components of its program.

Each rule is a function that returns what breaks it, so that a broken document is told by exactly
the rules that it breaks."""

import hashlib
import re
import tarfile
from dataclasses import dataclass
from typing import Any, Callable

from license_expression import get_spdx_licensing

from .components import Component
from .notices import PLACEHOLDER

LICENSING = get_spdx_licensing()
Document = dict[str, Any]


@dataclass(frozen=True)
class Expected:
    folder: str  # the archive's top folder, a-VERSION
    sha256: str  # of the archive's bin/a
    components: list[Component]
    known_sources: frozenset[tuple[str, str]]  # (source, version) that dpkg knows

    @property
    def version(self) -> str:
        return self.folder.removeprefix("a-")


# What names a component's Debian source package, and the source of the package that holds it.
SOURCE_PURL = re.compile(r"pkg:deb/debian/([^@]+)@[^?]+\?arch=source")
HOLDER_SOURCE = re.compile(r"Debian's binary package, built from Debian's source package (\S+) (\S+)")


def _source_of(package: dict[str, Any]) -> str | None:
    match = SOURCE_PURL.fullmatch((_purls(package) or [""])[0])
    return match[1] if match else None


def _holder_source(package: dict[str, Any]) -> tuple[str, str] | None:
    match = HOLDER_SOURCE.fullmatch(package.get("sourceInfo", ""))
    return (match[1], match[2]) if match else None


def _purls(package: dict[str, Any]) -> list[str]:
    return [
        r["referenceLocator"] for r in package.get("externalRefs", []) if r.get("referenceType") == "purl"
    ]


def _packages(document: Document) -> dict[str, dict[str, Any]]:
    return {p["SPDXID"]: p for p in document.get("packages", [])}


def _relationships(document: Document) -> set[tuple[str, str, str]]:
    return {
        (r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
        for r in document.get("relationships", [])
    }


def _program(document: Document, expected: Expected) -> dict[str, Any] | None:
    programs = [
        p for p in document.get("packages", []) if p.get("packageFileName") == f"{expected.folder}/bin/a"
    ]
    return programs[0] if len(programs) == 1 else None


def version(document: Document, expected: Expected) -> list[str]:
    return [] if document.get("spdxVersion") == "SPDX-2.3" else ["not SPDX 2.3"]


def creators(document: Document, expected: Expected) -> list[str]:
    named = document.get("creationInfo", {}).get("creators", [])
    return [] if any(re.fullmatch(r"Tool: \S+", c) for c in named) else ["its creators name no tool"]


def program(document: Document, expected: Expected) -> list[str]:
    found = _program(document, expected)
    if not found:
        return [f"no single package for {expected.folder}/bin/a"]
    errors = []
    sums = {c["algorithm"]: c["checksumValue"] for c in found.get("checksums", [])}
    if sums.get("SHA256") != expected.sha256:
        errors.append(f"bin/a's SHA256 is {sums.get('SHA256')}, the archive's bin/a's {expected.sha256}")
    if not re.fullmatch(r"(Organization|Person): .+", found.get("supplier", "")):
        errors.append("bin/a's package names no supplier")
    if _purls(found) != [f"pkg:generic/a@{expected.version}"]:
        errors.append(f"bin/a's package has no purl pkg:generic/a@{expected.version}: {_purls(found)}")
    if f"{expected.folder}.tar.gz" not in found.get("sourceInfo", ""):
        errors.append(f"bin/a's package does not name its source tarball {expected.folder}.tar.gz")
    return errors


def expressions(document: Document, expected: Expected) -> list[str]:
    """Every licence expression is valid SPDX, written as license_expression writes it; a LicenseRef
    stands when the document gives its text. NOASSERTION stands too."""
    texts = {i.get("licenseId") for i in document.get("hasExtractedLicensingInfos", [])}
    errors = []
    for package in document.get("packages", []):
        for field in ("licenseConcluded", "licenseDeclared"):
            expression = package.get(field, "")
            if expression == "NOASSERTION":
                continue
            info = LICENSING.validate(expression, strict=True)
            found = [e for e in info.errors if not e.startswith("Unknown license key")]
            found += [
                f"unknown licence {key}"
                for key in LICENSING.unknown_license_keys(expression)
                if not (key.startswith("LicenseRef-") and key in texts)
            ]
            if found:
                errors.append(
                    f"{package.get('name')}'s {field} \"{expression}\" is no valid SPDX expression: "
                    + "; ".join(found)
                )
            elif str(LICENSING.parse(expression, strict=True)) != expression:
                errors.append(
                    f"{package.get('name')}'s {field} \"{expression}\" should read "
                    f'"{LICENSING.parse(expression, strict=True)}"'
                )
    return errors


def texts(document: Document, expected: Expected) -> list[str]:
    """Each LicenseRef's text is the copyright file's, and no text is given that nothing uses."""
    given = {
        i.get("licenseId"): i.get("extractedText") for i in document.get("hasExtractedLicensingInfos", [])
    }
    owed = {r: t for c in expected.components for r, t in c.references.items()}
    errors = [f"the text of {r} is not the copyright file's" for r, t in owed.items() if given.get(r) != t]
    unused = sorted(set(given) - set(owed))
    if unused:
        errors.append(f"texts of licences that nothing uses: {unused}")
    return errors


def components(document: Document, expected: Expected) -> list[str]:
    """bin/a links statically what the link map shows, and each is in one Debian package as dpkg
    has it."""
    found = _program(document, expected)
    if not found:
        return []
    packages, relationships = _packages(document), _relationships(document)
    linked, held, errors = {}, {}, []
    for spdx_id, package in packages.items():
        if (found["SPDXID"], "STATIC_LINK", spdx_id) not in relationships:
            continue
        source_package = _source_of(package)
        if not source_package:
            errors.append(f"{package['name']} names no Debian source package")
            continue
        linked[package["name"]] = (
            source_package,
            package.get("versionInfo"),
            package.get("licenseDeclared"),
            package.get("licenseConcluded"),
        )
        holders = [packages[a] for a, kind, b in relationships if kind == "CONTAINS" and b == spdx_id]
        if len(holders) != 1:
            errors.append(f"no single Debian package holds {package['name']}")
            continue
        holder = holders[0]
        source = _holder_source(holder)
        if not source or not any(p.startswith(f"pkg:deb/debian/{holder['name']}@") for p in _purls(holder)):
            errors.append(f"{package['name']}'s package {holder['name']} names no Debian package and source")
            continue
        held[package["name"]] = (holder["name"], holder.get("versionInfo")) + source
    want = {c.name: (c.source, c.version, c.declared, c.concluded) for c in expected.components}
    if not errors and linked != want:
        errors.append(f"names {sorted(linked.items())}, where the link map shows {sorted(want.items())}")
    holders_wanted = {
        c.name: (c.package.name, c.package.version, c.package.source, c.package.source_version)
        for c in expected.components
    }
    if not errors and held != holders_wanted:
        errors.append(
            f"names the packages {sorted(held.items())}, where dpkg shows {sorted(holders_wanted.items())}"
        )
    return errors


def relationships(document: Document, expected: Expected) -> list[str]:
    """No relationship but bin/a's and its components', and no package that none names."""
    found = _program(document, expected)
    if not found:
        return []
    packages, related = _packages(document), _relationships(document)
    allowed = {("SPDXRef-DOCUMENT", "DESCRIBES", found["SPDXID"])}
    for a, kind, b in related:
        if kind == "STATIC_LINK" and a == found["SPDXID"]:
            allowed.add((a, kind, b))
            allowed |= {r for r in related if r[1] == "CONTAINS" and r[2] == b}
    errors = []
    if related != allowed:
        errors.append(f"relationships other than bin/a's and its components': {sorted(related - allowed)}")
    if set(packages) != {s for r in related for s in (r[0], r[2])} - {"SPDXRef-DOCUMENT"}:
        errors.append("packages that no relationship names")
    return errors


def sources(document: Document, expected: Expected) -> list[str]:
    """Each source version named is one that dpkg knows: a package's own, or one that a package's
    Built-Using names, as Debian's cross packages do."""
    named = set()
    for package in document.get("packages", []):
        source_package, holder_source = _source_of(package), _holder_source(package)
        if source_package:
            named.add((source_package, package.get("versionInfo")))
        if holder_source:
            named.add(holder_source)
    return [f"dpkg knows no {s} {v}" for s, v in sorted(named - expected.known_sources)]


RULES: tuple[Callable[[Document, Expected], list[str]], ...] = (
    version,
    creators,
    program,
    expressions,
    texts,
    components,
    relationships,
    sources,
)


def document(found: Document, expected: Expected) -> list[str]:
    return [message for rule in RULES for message in rule(found, expected)]


# What every archive holds besides its notices.
FILES = (
    "LICENSE",
    "README.md",
    "bin/",
    "bin/a",
    "share/",
    "share/man/",
    "share/man/man1/",
    "share/man/man1/a.1",
)


def offered(component: Component, folder: str, contact: str) -> list[str]:
    """What a filled template says of its component: what it was built from, the package that holds
    it, where both sources are kept, a's source tarball, and whom to ask."""
    package = component.package
    return [
        f"source package {component.source}",
        f"version {component.version}",
        f"package {package.name}",
        f"version {package.version}",
        f"source package {package.source}",
        f"version {package.source_version}",
        f"https://snapshot.debian.org/package/{component.source}/",
        f"https://snapshot.debian.org/package/{package.source}/",
        f"{folder}.tar.gz",
        contact,
    ]


def archive(path: str, expected: Expected, contact: str) -> list[str]:
    """The archive's entries, owners, and notices: a notice written whole is the same text, and a
    filled template says what offered() gives and leaves no placeholder."""
    errors = []
    with tarfile.open(path, "r:gz") as tar:
        members = tar.getmembers()
        names = sorted(m.name + ("/" if m.isdir() else "") for m in members)
        notices = [(c, n) for c in expected.components for n in c.notices]
        wanted = sorted(
            [expected.folder + "/"]
            + [f"{expected.folder}/{f}" for f in FILES + tuple(n.name for _, n in notices)]
        )
        if names != wanted:
            missing, extra = sorted(set(wanted) - set(names)), sorted(set(names) - set(wanted))
            errors.append(f"entries differ: missing: {missing} extra: {extra}")
        if any((m.uid, m.gid) != (0, 0) for m in members):
            errors.append("an owner is not 0/0")
        for component, notice in notices:
            member = f"{expected.folder}/{notice.name}"
            if member not in names:
                continue
            extracted = tar.extractfile(member)
            assert extracted is not None
            text = extracted.read().decode("utf-8")
            if not notice.template:
                if text != notice.text:
                    errors.append(f"{notice.name}: differs from what {component.name} owes")
                continue
            flat = " ".join(text.split())
            errors += [
                f'{notice.name}: does not say "{s}" of {component.name}'
                for s in offered(component, expected.folder, contact)
                if s not in flat
            ]
            if PLACEHOLDER.search(text):
                errors.append(f"{notice.name}: a placeholder is left")
    return errors


def sha256_of(path: str, member: str) -> str:
    with tarfile.open(path, "r:gz") as tar:
        extracted = tar.extractfile(member)
        assert extracted is not None
        return hashlib.sha256(extracted.read()).hexdigest()
