"""The SPDX 2.3 document beside an archive: bin/a, the source tarball it was built from, each
component linked into it statically, the Debian package that holds each component's files, and the
Debian source package that each of those was built from.

What a reader needs is in structured fields (checksums, purls, versionInfo, relationships), which
the check reads; sourceInfo says the same in words. The same bytes from the same program and
components: its time is the source's, and its namespace is drawn from what it says."""

import hashlib
import json
import re
import urllib.parse
import uuid
from typing import Any

from .components import Component
from .notices import snapshot_url

PROGRAM = "SPDXRef-Package-a"
SOURCE = "SPDXRef-Package-a-source"
# As LICENSE says.
A_LICENCE = "MIT"
SUPPLIER = "Organization: the authors of a"
DEB_PURL = "pkg:deb/debian/"


def purl(package: str, version: str, architecture: str) -> str:
    return f"{DEB_PURL}{package}@{urllib.parse.quote(version, safe='')}?arch={architecture}"


def parse_purl(locator: str) -> tuple[str, str, str] | None:
    """The package, version and architecture of a purl as purl() writes it, or None."""
    head, _, query = locator.partition("?")
    name, at, version = head.removeprefix(DEB_PURL).partition("@")
    if not head.startswith(DEB_PURL) or not at or not query.startswith("arch=") or "&" in query:
        return None
    return name, urllib.parse.unquote(version), query.removeprefix("arch=")


def spdx_id(kind: str, name: str) -> str:
    """An SPDX identifier holds letters, digits, "." and "-" only: Debian's names may hold "+"."""
    return f"SPDXRef-Package-{kind}" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def _debian(
    spdx: str,
    name: str,
    version: str,
    source_info: str,
    url: str,
    purpose: str,
    locator: str,
    licence: tuple[str, str] = ("NOASSERTION", "NOASSERTION"),
) -> dict[str, Any]:
    """One of Debian's packages: a component, named by its source package, the binary package
    that holds it, or that package's source. licence: declared, then concluded."""
    return {
        "SPDXID": spdx,
        "name": name,
        "versionInfo": version,
        "supplier": "Organization: Debian",
        "sourceInfo": source_info,
        "downloadLocation": url,
        "filesAnalyzed": False,
        "licenseDeclared": licence[0],
        "licenseConcluded": licence[1],
        "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": purpose,
        "externalRefs": _purl(locator),
    }


def _purl(locator: str) -> list[dict[str, str]]:
    return [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl", "referenceLocator": locator}]


def _relationship(a: str, kind: str, b: str) -> dict[str, str]:
    return {"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b}


def _component(component: Component) -> tuple[list[dict[str, Any]], list[dict[str, str]]]:
    """The component, the package that holds it, and that package's source where it is another,
    with what relates them."""
    package = component.package
    library = _debian(
        spdx_id("", component.name),
        component.name,
        component.version,
        f"built from Debian's source package {component.source} {component.version}; "
        f"its files are in Debian's package {package.name} {package.version}",
        snapshot_url(component.source, component.version),
        "LIBRARY",
        purl(component.source, component.version, "source"),
        (component.declared, component.concluded),
    )
    holder = _debian(
        spdx_id("deb-", package.name),
        package.name,
        package.version,
        f"Debian's binary package, built from Debian's source package {package.source} "
        f"{package.source_version}",
        snapshot_url(package.source, package.source_version),
        "INSTALL",
        purl(package.name, package.version, package.architecture),
    )
    packages = [library, holder]
    built_from = library
    if (package.source, package.source_version) != (component.source, component.version):
        built_from = _debian(
            spdx_id("debsrc-", package.source),
            package.source,
            package.source_version,
            f"Debian's source package, from which {package.name} {package.version} was built",
            snapshot_url(package.source, package.source_version),
            "SOURCE",
            purl(package.source, package.source_version, "source"),
        )
        packages.append(built_from)
    relationships = [
        _relationship(PROGRAM, "STATIC_LINK", library["SPDXID"]),
        _relationship(holder["SPDXID"], "CONTAINS", library["SPDXID"]),
        _relationship(holder["SPDXID"], "GENERATED_FROM", built_from["SPDXID"]),
    ]
    return packages, relationships


def document(
    components: list[Component],
    name: str,
    folder: str,
    sha256: str,
    created: str,
    copyright_text: str,
    source: tuple[str, str] | None,
) -> dict[str, Any]:
    """name: the archive's, less .tar.gz; folder: its top folder, a-VERSION; source: the file name
    and SHA256 of the source tarball that bin/a was built from, or None where the build was given
    none."""
    version = folder.removeprefix("a-")
    program = {
        "SPDXID": PROGRAM,
        "name": "a",
        "versionInfo": version,
        "supplier": SUPPLIER,
        "packageFileName": f"{folder}/bin/a",
        "checksums": [{"algorithm": "SHA256", "checksumValue": sha256}],
        # Where the release is published is not known to the build: the source tarball is.
        "downloadLocation": "NOASSERTION",
        "sourceInfo": f"built from a's source of version {version}, by a build that was given no "
        "source tarball: not a release's",
        "filesAnalyzed": False,
        "licenseConcluded": A_LICENCE,
        "licenseDeclared": A_LICENCE,
        "copyrightText": copyright_text,
        "primaryPackagePurpose": "APPLICATION",
        "externalRefs": _purl(f"pkg:generic/a@{urllib.parse.quote(version, safe='')}"),
    }
    packages: dict[str, dict[str, Any]] = {PROGRAM: program}
    relationships = [_relationship("SPDXRef-DOCUMENT", "DESCRIBES", PROGRAM)]
    if source:
        tarball, tarball_sha256 = source
        program["sourceInfo"] = (
            f"built from {tarball}, a's source, SHA256 {tarball_sha256}, published beside this "
            "document in the same release"
        )
        packages[SOURCE] = {
            "SPDXID": SOURCE,
            "name": "a",
            "versionInfo": version,
            "supplier": SUPPLIER,
            "packageFileName": tarball,
            "checksums": [{"algorithm": "SHA256", "checksumValue": tarball_sha256}],
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            # Its files are under several licences, which REUSE.toml in it states.
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": "NOASSERTION",
            "copyrightText": copyright_text,
            "primaryPackagePurpose": "SOURCE",
        }
        relationships.append(_relationship(PROGRAM, "GENERATED_FROM", SOURCE))
    extracted = {}
    for component in components:
        found, related = _component(component)
        packages.update((p["SPDXID"], p) for p in found)
        relationships += related
        for reference, text in component.references.items():
            extracted[reference] = {
                "licenseId": reference,
                "extractedText": text,
                "name": f"{reference.removeprefix('LicenseRef-')} ({component.name}, as Debian's "
                f"package {component.package.name} states it)",
            }
    result: dict[str, Any] = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": name,
        "creationInfo": {"created": created, "creators": [SUPPLIER, f"Tool: a_release-{version}"]},
        "packages": [packages[p] for p in sorted(packages)],
        "relationships": sorted(
            {tuple(sorted(r.items())): r for r in relationships}.values(), key=lambda r: sorted(r.items())
        ),
    }
    if extracted:
        result["hasExtractedLicensingInfos"] = [extracted[r] for r in sorted(extracted)]
    # Unique to what the document says, and the same each time it says it.
    content = json.dumps(result, sort_keys=True).encode()
    result["documentNamespace"] = "urn:uuid:{}".format(
        uuid.uuid5(uuid.NAMESPACE_URL, hashlib.sha256(content).hexdigest())
    )
    return result


def write(result: dict[str, Any], path: str) -> None:
    with open(path, "w", encoding="utf-8") as out:
        json.dump(result, out, indent=2, sort_keys=True)
        out.write("\n")
