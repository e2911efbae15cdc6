import copy
import os
import tarfile
import tempfile
import unittest
from typing import Callable

from a_release import ReleaseError, check

from .published import GLIBC, LIBGCC, MUSL, Published, entry, sound

ARM = "arm-linux-musleabihf"
POWERPC = "powerpc-linux-gnu"
Change = Callable[[Published], None]


def failing(published: Published) -> tuple[list[str], list[str]]:
    """The rules that the archive breaks, and what they say."""
    with tempfile.TemporaryDirectory() as folder:
        archive = check.read(published.write(folder), published.released)
    said = check.check(published.document, archive)
    return sorted({m.split(":")[0] for m in said}), said


def setting(spdx_id: str, **fields: object) -> Change:
    return lambda p: p.package(spdx_id).update(fields)


def licensed(spdx_id: str, expression: str) -> Change:
    return setting(spdx_id, licenseDeclared=expression, licenseConcluded=expression)


def notice(name: str, old: str, new: str) -> Change:
    def change(p: Published) -> None:
        text = dict((i.name, d) for i, d in p.entries)[f"a-1.0/{name}"]
        assert text is not None and old.encode() in text
        p.replace(name, text.replace(old.encode(), new.encode()))

    return change


def relating(a: str, kind: str, b: str) -> Change:
    return lambda p: p.document["relationships"].append(
        {"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b}
    )


def adding(name: str, data: bytes, mode: int = 0o644) -> Change:
    return lambda p: p.entries.append((entry(f"a-1.0/{name}", mode, size=len(data)), data))


def moding(name: str, mode: int) -> Change:
    return lambda p: setattr(p.entry(name), "mode", mode)


BSD_STANZA = (
    "Files: src/string/arm/memcpy.S\n"
    "Copyright: 2008 The Android Open Source Project\nLicense: BSD-2-clause\n\n"
)
MUSL_ID, GLIBC_ID, PROGRAM = "SPDXRef-Package-musl", "SPDXRef-Package-glibc", "SPDXRef-Package-a"
LIBGCC_ID = "SPDXRef-Package-libgcc"
CRT = "LicenseRef-musl-crt-public-domain"
# (rule, what is broken, the machine whose archive it is broken in, the change)
CASES: list[tuple[str, str, str, Change]] = [
    ("entries", "a notice taken out", ARM, lambda p: p.remove("NOTICE.musl")),
    ("entries", "glibc's licence's text taken out", POWERPC, lambda p: p.remove("COPYING.LGPL-2.1")),
    ("entries", "a file that no rule asks for", ARM, adding("NOTICE.zlib", b"zlib\n")),
    ("entries", "a notice that musl's waiver does not ask for", ARM, licensed(MUSL_ID, CRT)),
    ("entries", "a notice owned by a user", ARM, lambda p: setattr(p.entry("NOTICE.musl"), "uid", 1000)),
    ("entries", "a notice that only its owner can read", ARM, moding("NOTICE.musl", 0o600)),
    ("entries", "a program that cannot be run", ARM, moding("bin/a", 0o644)),
    ("header", "an SPDX version other than 2.3", ARM, lambda p: p.document.update(spdxVersion="SPDX-2.2")),
    ("header", "another archive's name", ARM, lambda p: p.document.update(name="a-1.0-arm-linux-musleabi")),
    (
        "creation",
        "no tool among its creators",
        ARM,
        lambda p: p.document["creationInfo"].update(creators=["Organization: x"]),
    ),
    (
        "creation",
        "no time of creation",
        ARM,
        lambda p: p.document["creationInfo"].update(created="2026-01-01"),
    ),
    (
        "ntia",
        "a package with no supplier",
        ARM,
        setting("SPDXRef-Package-deb-musl-dev", supplier="NOASSERTION"),
    ),
    ("ntia", "a package with no version", ARM, setting("SPDXRef-Package-a-source", versionInfo="")),
    (
        "relationships",
        "a relationship to an id not in the document",
        ARM,
        relating(PROGRAM, "STATIC_LINK", "SPDXRef-x"),
    ),
    (
        "relationships",
        "a package that nothing relates",
        ARM,
        lambda p: p.document["packages"].append(dict(p.package(PROGRAM), SPDXID="SPDXRef-Package-b")),
    ),
    ("expressions", "a licence written otherwise than SPDX writes it", ARM, licensed(PROGRAM, "mit")),
    (
        "expressions",
        "an exception that SPDX does not know",
        ARM,
        licensed(PROGRAM, "MIT WITH No-Such-Exception"),
    ),
    (
        "texts",
        "a LicenseRef without its text",
        ARM,
        lambda p: p.document["hasExtractedLicensingInfos"][0].update(extractedText=""),
    ),
    (
        "texts",
        "a text that nothing names",
        ARM,
        lambda p: p.document["hasExtractedLicensingInfos"].append(
            {"licenseId": "LicenseRef-x", "extractedText": "x"}
        ),
    ),
    (
        "program",
        "bin/a replaced by another machine's",
        ARM,
        lambda p: p.replace("bin/a", b"a program for x86_64-linux-musl\n"),
    ),
    (
        "program",
        "the document's checksum changed",
        ARM,
        setting(PROGRAM, checksums=[{"algorithm": "SHA256", "checksumValue": "0" * 64}]),
    ),
    ("program", "no purl", ARM, setting(PROGRAM, externalRefs=[])),
    ("program", "another version", ARM, setting(PROGRAM, versionInfo="1.1")),
    ("source", "the tarball beside is another", ARM, lambda p: setattr(p, "tarball", b"another source\n")),
    (
        "source",
        "another tarball named",
        ARM,
        setting("SPDXRef-Package-a-source", packageFileName="a-1.1.tar.gz"),
    ),
    (
        "source",
        "a sourceInfo without the tarball's SHA256",
        ARM,
        setting(PROGRAM, sourceInfo="built from a-1.0.tar.gz"),
    ),
    ("linked", "a component that no rule knows", ARM, setting(LIBGCC_ID, name="zlib")),
    ("linked", "a purl of another version", ARM, setting(LIBGCC_ID, versionInfo="14.2.0-20")),
    (
        "linked",
        "glibc's licence other than the rule's",
        POWERPC,
        setting(GLIBC_ID, licenseDeclared="LGPL-2.1-only"),
    ),
    ("linked", "glibc's licence concluded", POWERPC, setting(GLIBC_ID, licenseConcluded="LGPL-2.1-or-later")),
    (
        "linked",
        "musl's licence concluded otherwise than declared",
        ARM,
        setting(MUSL_ID, licenseConcluded="MIT"),
    ),
    (
        "owed_notices",
        "the BSD stanza cut from an ARM archive's notice",
        ARM,
        notice("NOTICE.musl", BSD_STANZA, ""),
    ),
    (
        "owed_notices",
        "a notice's licence text taken out",
        ARM,
        notice("NOTICE.musl", "License: MIT\n Permission", "Permission"),
    ),
    ("owed_notices", "BSD-2-Clause left out of the document", ARM, licensed(MUSL_ID, f"MIT AND {CRT}")),
    (
        "owed_notices",
        "a licence added to the document",
        ARM,
        licensed(MUSL_ID, f"MIT AND {CRT} AND BSD-2-Clause AND ISC"),
    ),
    (
        "owed_notices",
        "a licence that musl's rules do not know",
        ARM,
        licensed(MUSL_ID, f"MIT AND {CRT} AND BSD-2-Clause AND 0BSD"),
    ),
    (
        "owed_notices",
        "the written offer's contact taken out",
        POWERPC,
        notice("NOTICE.glibc", "Jane Doe <jane@example.org>", ""),
    ),
    (
        "owed_notices",
        "the written offer's contact without an address",
        POWERPC,
        notice("NOTICE.glibc", " <jane@example.org>", ""),
    ),
    (
        "owed_notices",
        "another glibc named in the notice",
        POWERPC,
        notice("NOTICE.glibc", "version 2.41-12+deb13u1", "version 2.41-12"),
    ),
    (
        "owed_notices",
        "the LGPL's text changed",
        POWERPC,
        notice("COPYING.LGPL-2.1", "Version 2.1", "Version 3"),
    ),
]


def published(machine: str) -> Published:
    return sound(machine, [LIBGCC, MUSL] if machine == ARM else [GLIBC])


class CheckTest(unittest.TestCase):
    def test_a_sound_archive_passes(self) -> None:
        for machine in (ARM, POWERPC):
            with self.subTest(machine):
                self.assertEqual(failing(published(machine)), ([], []))

    def test_an_archive_broken_in_one_rule_fails_on_it(self) -> None:
        for rule, what, machine, change in CASES:
            broken = copy.deepcopy(published(machine))
            change(broken)
            with self.subTest(what):
                rules, said = failing(broken)
                self.assertEqual(rules, [rule], said)

    def test_the_rules_that_find_what_is_named(self) -> None:
        # (what, the change, what the check says of it)
        cases: list[tuple[str, Change, str]] = [
            (
                "the BSD stanza cut",
                CASES[31][3],
                "owed_notices: NOTICE.musl: no text of BSD-2-Clause, which musl's licence names",
            ),
            (
                "BSD-2-Clause left out",
                CASES[33][3],
                "owed_notices: NOTICE.musl: a text of BSD-2-Clause, which musl's licence leaves out",
            ),
            (
                "ISC added",
                CASES[34][3],
                "owed_notices: NOTICE.musl: no text of ISC, which musl's licence names",
            ),
            ("a notice taken out", CASES[0][3], "entries: missing: ['a-1.0/NOTICE.musl'] unexpected: []"),
            (
                "a relationship to nothing",
                CASES[13][3],
                "relationships: SPDXRef-Package-a STATIC_LINK SPDXRef-x: SPDXRef-x is not in the document",
            ),
        ]
        for what, change, message in cases:
            broken = copy.deepcopy(published(ARM))
            change(broken)
            with self.subTest(what):
                self.assertIn(message, failing(broken)[1])

    def test_a_build_given_no_source_tarball(self) -> None:
        unreleased = sound(ARM, [LIBGCC, MUSL], source=False)
        self.assertEqual(failing(unreleased)[0], [])
        unreleased.released = True
        self.assertEqual(
            failing(unreleased)[1],
            ["source: bin/a is generated from no single source, as a release's names a-1.0.tar.gz"],
        )
        self.assertEqual(check.folder_of("a-1.0-arm-linux-musleabihf.tar.gz"), "a-1.0")
        with self.assertRaises(ReleaseError):
            check.folder_of("b-1.0-arm-linux-musleabihf.tar.gz")


class UnsafeTest(unittest.TestCase):
    """Entries that unpacking would put outside the archive's folder, or that are not files."""

    CASES = [
        (
            "a-1.0/../../x",
            tarfile.REGTYPE,
            "",
            'a-1.0/../../x: its ".." leads out of the folder that it is unpacked in',
        ),
        (
            "/tmp/x",
            tarfile.REGTYPE,
            "",
            "/tmp/x: an absolute path, which unpacking would write wherever it names",
        ),
        ("b/x", tarfile.REGTYPE, "", "b/x: outside the archive's folder a-1.0/"),
        ("a-1.0/x", tarfile.SYMTYPE, "../../x", "a-1.0/x: a symbolic link to ../../x, outside a-1.0/"),
        (
            "a-1.0/bin/x",
            tarfile.SYMTYPE,
            "/etc/passwd",
            "a-1.0/bin/x: a symbolic link to /etc/passwd, outside a-1.0/",
        ),
        ("a-1.0/x", tarfile.LNKTYPE, "etc/passwd", "a-1.0/x: a hard link to etc/passwd, outside a-1.0/"),
        ("a-1.0/x", tarfile.CHRTYPE, "", "a-1.0/x: a device or a pipe, which unpacking would make"),
        ("a-1.0/x", tarfile.FIFOTYPE, "", "a-1.0/x: a device or a pipe, which unpacking would make"),
        ("a-1.0/LICENSE", tarfile.REGTYPE, "", "a-1.0/LICENSE: named twice, the second over the first"),
    ]

    def test_each_is_named_and_nothing_is_unpacked(self) -> None:
        for name, kind, link, message in self.CASES:
            broken = published(ARM)
            broken.entries.append(
                (entry(name, 0o644, kind, link=link), b"" if kind == tarfile.REGTYPE else None)
            )
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                archive = check.read(broken.write(folder))
                self.assertEqual(check.unsafe(broken.document, archive), [message])
                # Deep enough that a fault which follows ".." still writes inside the test's folder.
                into = os.path.join(folder, "1", "2", "into")
                os.makedirs(into)
                with self.assertRaises(ReleaseError):
                    check.unpack(archive, into)
                self.assertEqual(os.listdir(into), [])

    def test_a_link_inside_the_folder_is_no_escape(self) -> None:
        inside = published(ARM)
        inside.entries.append((entry("a-1.0/bin/b", 0o755, tarfile.SYMTYPE, link="a"), None))
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(check.unsafe({}, check.read(inside.write(folder))), [])

    def test_a_sound_archive_is_unpacked_whole(self) -> None:
        sound_one = published(ARM)
        with tempfile.TemporaryDirectory() as folder:
            archive = check.read(sound_one.write(folder))
            into = os.path.join(folder, "into")
            os.mkdir(into)
            check.unpack(archive, into)
            found = sorted(
                os.path.relpath(os.path.join(d, f), into) for d, _, fs in os.walk(into) for f in fs
            )
            self.assertEqual(found, ["LICENSE", "NOTICE.musl", "README.md", "bin/a", "share/man/man1/a.1"])
            with open(os.path.join(into, "bin/a"), "rb") as f:
                self.assertEqual(f.read(), b"a program for arm-linux-musleabihf\n")
            self.assertTrue(os.access(os.path.join(into, "bin/a"), os.X_OK))
