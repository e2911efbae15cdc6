"""The SPDX 2.3 document beside an archive: bin/a, each component linked into it statically, and the
Debian package that holds each component's files.

The same bytes from the same program and components: its time is the source's, and its namespace
is drawn from what it says."""

import hashlib
import json
import urllib.parse
import uuid
from typing import Any

from .components import Component
from .notices import snapshot_url

PROGRAM = "SPDXRef-Package-a"
# As LICENSE says.
A_LICENCE = "MIT"
SUPPLIER = "Organization: the authors of a"


def purl(package: str, version: str, architecture: str) -> str:
    return f"pkg:deb/debian/{package}@{urllib.parse.quote(version, safe='')}?arch={architecture}"


def _debian(
    spdx_id: str,
    name: str,
    version: str,
    source_info: str,
    url: str,
    purpose: str,
    locator: str,
    licence: tuple[str, str] = ("NOASSERTION", "NOASSERTION"),
) -> dict[str, Any]:
    """One of Debian's packages: a component, named by its source package, or the binary package
    that holds it. licence: declared, then concluded."""
    return {
        "SPDXID": spdx_id,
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


def _library(component: Component) -> dict[str, Any]:
    package = component.package
    return _debian(
        "SPDXRef-Package-" + component.name,
        component.name,
        component.version,
        f"built from Debian's source package {component.source} {component.version}; "
        f"its files are in Debian's package {package.name} {package.version}",
        snapshot_url(component.source, component.version),
        "LIBRARY",
        purl(component.source, component.version, "source"),
        (component.declared, component.concluded),
    )


def _holder(component: Component) -> dict[str, Any]:
    package = component.package
    return _debian(
        "SPDXRef-Package-deb-" + package.name,
        package.name,
        package.version,
        f"Debian's binary package, built from Debian's source package {package.source} "
        f"{package.source_version}",
        snapshot_url(package.source, package.source_version),
        "INSTALL",
        purl(package.name, package.version, package.architecture),
    )


def document(
    components: list[Component],
    name: str,
    folder: str,
    sha256: str,
    created: str,
    copyright_text: str,
) -> dict[str, Any]:
    """name: the archive's, less .tar.gz; folder: its top folder, a-VERSION."""
    version = folder.removeprefix("a-")
    packages = [
        {
            "SPDXID": PROGRAM,
            "name": "a",
            "versionInfo": version,
            "supplier": SUPPLIER,
            "packageFileName": f"{folder}/bin/a",
            "checksums": [{"algorithm": "SHA256", "checksumValue": sha256}],
            # Where the release is published is not known to the build: the source tarball is.
            "downloadLocation": "NOASSERTION",
            "sourceInfo": f"built from {folder}.tar.gz, a's source, published beside this document "
            "in the same release",
            "filesAnalyzed": False,
            "licenseConcluded": A_LICENCE,
            "licenseDeclared": A_LICENCE,
            "copyrightText": copyright_text,
            "primaryPackagePurpose": "APPLICATION",
            "externalRefs": _purl(f"pkg:generic/a@{urllib.parse.quote(version, safe='')}"),
        }
    ]
    relationships = [
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES", "relatedSpdxElement": PROGRAM}
    ]
    extracted = {}
    for component in components:
        library, holder = _library(component), _holder(component)
        packages += [library, holder]
        relationships += [
            {
                "spdxElementId": PROGRAM,
                "relationshipType": "STATIC_LINK",
                "relatedSpdxElement": library["SPDXID"],
            },
            {
                "spdxElementId": holder["SPDXID"],
                "relationshipType": "CONTAINS",
                "relatedSpdxElement": library["SPDXID"],
            },
        ]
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
        "packages": sorted(packages, key=lambda p: p["SPDXID"]),
        "relationships": sorted(relationships, key=lambda r: sorted(r.items())),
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
