import copy
import dataclasses
import unittest
from typing import Any, Callable

from a_release import check, dpkg, spdx
from a_release.components import Component

MUSL = Component(
    "musl",
    "musl",
    "1.2.5-3",
    dpkg.Package("musl-dev", "1.2.5-3", "musl", "1.2.5-3", "arm64", ()),
    "MIT AND LicenseRef-musl-crt-public-domain",
    "MIT AND LicenseRef-musl-crt-public-domain",
    references={"LicenseRef-musl-crt-public-domain": "Permission is hereby granted to omit it.\n"},
)
LIBGCC = Component(
    "libgcc",
    "gcc-14",
    "14.2.0-19",
    dpkg.Package(
        "libgcc-14-dev-arm64-cross",
        "14.2.0-19cross1",
        "gcc-14-cross",
        "19",
        "all",
        (("gcc-14", "14.2.0-19"),),
    ),
    "GPL-3.0-or-later WITH GCC-exception-3.1",
    "GPL-3.0-or-later WITH GCC-exception-3.1",
)
EXPECTED = check.Expected(
    "a-1.0",
    "0" * 64,
    [LIBGCC, MUSL],
    frozenset({("musl", "1.2.5-3"), ("gcc-14", "14.2.0-19"), ("gcc-14-cross", "19")}),
)


def sound() -> dict[str, Any]:
    return spdx.document(
        EXPECTED.components,
        "a-1.0-aarch64-linux-musl",
        "a-1.0",
        "0" * 64,
        "2026-01-01T00:00:00Z",
        "Copyright 2026",
    )


def package(document: dict[str, Any], name: str) -> dict[str, Any]:
    return next(p for p in document["packages"] if p["name"] == name)


def setting(name: str, field: str, value: Any) -> Callable[[dict[str, Any]], None]:
    def change(document: dict[str, Any]) -> None:
        package(document, name)[field] = value

    return change


def relating(a: str, kind: str, b: str) -> Callable[[dict[str, Any]], None]:
    def change(document: dict[str, Any]) -> None:
        document["relationships"].append(
            {"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b}
        )

    return change


class DocumentTest(unittest.TestCase):
    def test_a_sound_document_passes(self) -> None:
        self.assertEqual(check.document(sound(), EXPECTED), [])

    def test_a_document_broken_in_one_rule_fails_on_it(self) -> None:
        cases: list[tuple[str, Callable[[dict[str, Any]], None]]] = [
            ("version", lambda d: d.update(spdxVersion="SPDX-2.2")),
            ("creators", lambda d: d["creationInfo"].update(creators=["Organization: the authors of a"])),
            ("program", setting("a", "checksums", [{"algorithm": "SHA256", "checksumValue": "1" * 64}])),
            ("program", setting("a", "supplier", "NOASSERTION")),
            ("program", setting("a", "externalRefs", [])),
            ("program", setting("a", "sourceInfo", "built from somewhere")),
            ("expressions", setting("a", "licenseDeclared", "MIT WITH No-Such-Exception")),
            ("expressions", setting("a", "licenseConcluded", "mit")),
            ("texts", lambda d: d["hasExtractedLicensingInfos"][0].update(extractedText="Other words.\n")),
            (
                "texts",
                lambda d: d["hasExtractedLicensingInfos"].append(
                    {"licenseId": "LicenseRef-x", "extractedText": "x"}
                ),
            ),
            ("components", setting("musl", "licenseDeclared", "MIT")),
            ("components", setting("musl-dev", "versionInfo", "1.2.5-4")),
            ("relationships", relating("SPDXRef-Package-musl", "DEPENDS_ON", "SPDXRef-Package-libgcc")),
        ]
        for rule, change in cases:
            broken = copy.deepcopy(sound())
            change(broken)
            with self.subTest(rule=rule):
                failed = [r.__name__ for r in check.RULES if r(broken, EXPECTED)]
                self.assertEqual(failed, [rule], check.document(broken, EXPECTED))

    def test_a_version_that_dpkg_does_not_know_fails(self) -> None:
        unknown = dataclasses.replace(
            EXPECTED, known_sources=EXPECTED.known_sources - {("gcc-14-cross", "19")}
        )
        self.assertEqual(check.document(sound(), unknown), ["dpkg knows no gcc-14-cross 19"])
