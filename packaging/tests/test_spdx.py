import unittest

from a_release import spdx

from .published import GLIBC, LIBGCC, MUSL

SOURCE = ("a-1.0.tar.gz", "5" * 64)
LIBGCC_HOLDER = "SPDXRef-Package-deb-libgcc-14-dev-arm64-cross"


def document(source: tuple[str, str] | None = SOURCE) -> dict[str, object]:
    return spdx.document(
        [LIBGCC, MUSL],
        "a-1.0-arm-linux-musleabihf",
        "a-1.0",
        "a" * 64,
        "2026-01-01T00:00:00Z",
        "Copyright 2026",
        source,
    )


def packages(found: dict[str, object]) -> dict[str, dict[str, object]]:
    listed = found["packages"]
    assert isinstance(listed, list)
    return {p["SPDXID"]: p for p in listed}


def relationships(found: dict[str, object]) -> list[tuple[str, str, str]]:
    listed = found["relationships"]
    assert isinstance(listed, list)
    return [(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"]) for r in listed]


def locator(package: dict[str, object]) -> object:
    refs = package["externalRefs"]
    assert isinstance(refs, list) and len(refs) == 1
    return refs[0]["referenceLocator"]


class DocumentTest(unittest.TestCase):
    def test_packages_in_order_of_their_ids(self) -> None:
        self.assertEqual(
            list(packages(document())),
            [
                "SPDXRef-Package-a",
                "SPDXRef-Package-a-source",
                "SPDXRef-Package-deb-libgcc-14-dev-arm64-cross",
                "SPDXRef-Package-deb-musl-dev",
                "SPDXRef-Package-debsrc-gcc-14-cross",
                "SPDXRef-Package-libgcc",
                "SPDXRef-Package-musl",
            ],
        )

    def test_what_relates_them(self) -> None:
        # musl-dev is built from musl's own source; libgcc's cross package from gcc-14-cross.
        self.assertEqual(
            sorted(relationships(document())),
            [
                ("SPDXRef-DOCUMENT", "DESCRIBES", "SPDXRef-Package-a"),
                ("SPDXRef-Package-a", "GENERATED_FROM", "SPDXRef-Package-a-source"),
                ("SPDXRef-Package-a", "STATIC_LINK", "SPDXRef-Package-libgcc"),
                ("SPDXRef-Package-a", "STATIC_LINK", "SPDXRef-Package-musl"),
                (LIBGCC_HOLDER, "CONTAINS", "SPDXRef-Package-libgcc"),
                (LIBGCC_HOLDER, "GENERATED_FROM", "SPDXRef-Package-debsrc-gcc-14-cross"),
                ("SPDXRef-Package-deb-musl-dev", "CONTAINS", "SPDXRef-Package-musl"),
                ("SPDXRef-Package-deb-musl-dev", "GENERATED_FROM", "SPDXRef-Package-musl"),
            ],
        )

    def test_the_program_and_its_source(self) -> None:
        found = packages(document())
        program, source = found["SPDXRef-Package-a"], found["SPDXRef-Package-a-source"]
        self.assertEqual(
            program["sourceInfo"],
            "built from a-1.0.tar.gz, a's source, SHA256 " + "5" * 64 + ", published beside this document "
            "in the same release",
        )
        self.assertEqual(program["checksums"], [{"algorithm": "SHA256", "checksumValue": "a" * 64}])
        self.assertEqual(program["packageFileName"], "a-1.0/bin/a")
        self.assertEqual(program["supplier"], "Organization: the authors of a")
        self.assertEqual(locator(program), "pkg:generic/a@1.0")
        self.assertEqual(source["packageFileName"], "a-1.0.tar.gz")
        self.assertEqual(source["checksums"], [{"algorithm": "SHA256", "checksumValue": "5" * 64}])
        self.assertEqual((source["primaryPackagePurpose"], source["versionInfo"]), ("SOURCE", "1.0"))

    def test_a_build_given_no_source_tarball(self) -> None:
        found = document(None)
        self.assertNotIn("SPDXRef-Package-a-source", packages(found))
        self.assertNotIn(
            "GENERATED_FROM", [kind for a, kind, _ in relationships(found) if a == "SPDXRef-Package-a"]
        )
        self.assertEqual(
            packages(found)["SPDXRef-Package-a"]["sourceInfo"],
            "built from a's source of version 1.0, by a build that was given no source tarball: "
            "not a release's",
        )

    def test_debian_packages(self) -> None:
        found = packages(spdx.document([GLIBC], "n", "a-1.0", "a" * 64, "2026-01-01T00:00:00Z", "c", None))
        glibc, holder = found["SPDXRef-Package-glibc"], found["SPDXRef-Package-deb-libc6-dev-powerpc-cross"]
        built_from = found["SPDXRef-Package-debsrc-cross-toolchain-base"]
        self.assertEqual(
            (glibc["versionInfo"], glibc["licenseDeclared"], glibc["licenseConcluded"], glibc["supplier"]),
            ("2.41-12+deb13u1", "LGPL-2.1-or-later", "NOASSERTION", "Organization: Debian"),
        )
        self.assertEqual(
            [locator(p) for p in (glibc, holder, built_from)],
            [
                "pkg:deb/debian/glibc@2.41-12%2Bdeb13u1?arch=source",
                "pkg:deb/debian/libc6-dev-powerpc-cross@2.41-12cross1?arch=all",
                "pkg:deb/debian/cross-toolchain-base@84?arch=source",
            ],
        )
        self.assertEqual(
            glibc["downloadLocation"], "https://snapshot.debian.org/package/glibc/2.41-12%2Bdeb13u1/"
        )

    def test_the_namespace_is_drawn_from_what_it_says(self) -> None:
        self.assertEqual(document()["documentNamespace"], document()["documentNamespace"])
        self.assertNotEqual(
            document()["documentNamespace"], document(("a-1.0.tar.gz", "6" * 64))["documentNamespace"]
        )


class PurlTest(unittest.TestCase):
    def test_written_and_read(self) -> None:
        cases = [
            (("musl", "1.2.5-3", "source"), "pkg:deb/debian/musl@1.2.5-3?arch=source"),
            (("x", "1:2.3+dfsg-1~deb13u1", "amd64"), "pkg:deb/debian/x@1%3A2.3%2Bdfsg-1~deb13u1?arch=amd64"),
        ]
        for fields, locator in cases:
            with self.subTest(locator):
                self.assertEqual(spdx.purl(*fields), locator)
                self.assertEqual(spdx.parse_purl(locator), fields)

    def test_what_is_not_read(self) -> None:
        for locator in (
            "pkg:generic/a@1.0",
            "pkg:deb/debian/musl?arch=source",
            "pkg:deb/debian/musl@1.2.5-3",
            "pkg:deb/debian/musl@1.2.5-3?arch=source&distro=trixie",
            "pkg:deb/ubuntu/musl@1.2.5-3?arch=source",
        ):
            with self.subTest(locator):
                self.assertIsNone(spdx.parse_purl(locator))

    def test_an_id_of_a_name_with_a_plus(self) -> None:
        self.assertEqual(spdx.spdx_id("deb-", "libstdc++-14-dev"), "SPDXRef-Package-deb-libstdc---14-dev")
