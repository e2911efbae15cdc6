import copy
import os
import stat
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


def saying(**fields: object) -> Change:
    return lambda p: p.document.update(fields)


def created(**fields: object) -> Change:
    return lambda p: p.document["creationInfo"].update(fields)


def listing(key: str, item: dict[str, str]) -> Change:
    return lambda p: p.document[key].append(item)


def notice(name: str, old: str, new: str | bytes) -> Change:
    def change(p: Published) -> None:
        text = dict((i.name, d) for i, d in p.entries)[f"a-1.0/{name}"]
        assert text is not None and old.encode() in text
        p.replace(name, text.replace(old.encode(), new if isinstance(new, bytes) else new.encode()))

    return change


def adding(name: str, data: bytes) -> Change:
    return lambda p: p.entries.append((entry(f"a-1.0/{name}", 0o644, size=len(data)), data))


def entry_set(name: str, **fields: object) -> Change:
    def change(p: Published) -> None:
        for field, value in fields.items():
            setattr(p.entry(name), field, value)

    return change


def unrelating(a: str, kind: str, b: str) -> Change:
    def change(p: Published) -> None:
        related = {"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b}
        p.document["relationships"].remove(related)

    return change


def copied(spdx_id: str, new_id: str) -> Change:
    return lambda p: p.document["packages"].append(dict(p.package(spdx_id), SPDXID=new_id))


BSD_STANZA = (
    "Files: src/string/arm/memcpy.S\n"
    "Copyright: 2008 The Android Open Source Project\nLicense: BSD-2-clause\n\n"
)
PROGRAM, SOURCE, MUSL_ID = "SPDXRef-Package-a", "SPDXRef-Package-a-source", "SPDXRef-Package-musl"
GLIBC_ID, LIBGCC_ID = "SPDXRef-Package-glibc", "SPDXRef-Package-libgcc"
LIBGCC_HOLDER = "SPDXRef-Package-deb-libgcc-14-dev-arm64-cross"
MIT_TEXT = "License: MIT\n Permission is hereby granted, free of charge, to any person obtaining a copy.\n\n"
GPL = "Files: src/x.c\nCopyright: 2026 Someone\nLicense: GPL-2\n Some other terms.\n\n"
CRT = "LicenseRef-musl-crt-public-domain"
ZEROS = [{"algorithm": "SHA256", "checksumValue": "0" * 64}]
CONTACT = "Jane Doe <jane@example.org>"
# By the rule that each breaks: (what is broken, the machine whose archive it is broken in, how).
CASES: dict[str, list[tuple[str, str, Change]]] = {
    "entries": [
        ("a notice taken out", ARM, lambda p: p.remove("NOTICE.musl")),
        ("glibc's licence's text taken out", POWERPC, lambda p: p.remove("COPYING.LGPL-2.1")),
        ("a file that no rule asks for", ARM, adding("NOTICE.zlib", b"zlib\n")),
        ("a notice that musl's waiver does not ask for", ARM, licensed(MUSL_ID, CRT)),
        ("a notice owned by a user", ARM, entry_set("NOTICE.musl", uid=1000)),
        ("a notice that only its owner can read", ARM, entry_set("NOTICE.musl", mode=0o600)),
        ("a program that cannot be run", ARM, entry_set("bin/a", mode=0o644)),
    ],
    "header": [
        ("an SPDX version other than 2.3", ARM, saying(spdxVersion="SPDX-2.2")),
        ("another archive's name", ARM, saying(name="a-1.0-arm-linux-musleabi")),
        ("no namespace", ARM, saying(documentNamespace="")),
    ],
    "creation": [
        ("no tool among its creators", ARM, created(creators=["Organization: x"])),
        ("no time of creation", ARM, created(created="2026-01-01")),
        ("no one among its creators", ARM, created(creators=["Tool: a_release-1.0"])),
    ],
    "ntia": [
        ("a package with no supplier", ARM, setting("SPDXRef-Package-deb-musl-dev", supplier="NOASSERTION")),
        ("a package with no version", ARM, setting(SOURCE, versionInfo="")),
    ],
    "relationships": [
        (
            "a relationship to an id not in the document",
            ARM,
            listing(
                "relationships",
                {
                    "spdxElementId": PROGRAM,
                    "relationshipType": "STATIC_LINK",
                    "relatedSpdxElement": "SPDXRef-x",
                },
            ),
        ),
        ("a package that nothing relates", ARM, copied(PROGRAM, "SPDXRef-Package-b")),
    ],
    "expressions": [
        ("a licence written otherwise than SPDX writes it", ARM, licensed(PROGRAM, "mit")),
        ("an exception that SPDX does not know", ARM, licensed(PROGRAM, "MIT WITH No-Such-Exception")),
    ],
    "texts": [
        ("a LicenseRef without its text", ARM, listing("hasExtractedLicensingInfos", {"licenseId": CRT})),
        (
            "a text that nothing names",
            ARM,
            listing("hasExtractedLicensingInfos", {"licenseId": "LicenseRef-x", "extractedText": "x"}),
        ),
    ],
    "program": [
        ("bin/a replaced by another machine's", ARM, lambda p: p.replace("bin/a", b"a program for x86_64\n")),
        ("the document's checksum changed", ARM, setting(PROGRAM, checksums=ZEROS)),
        ("no purl", ARM, setting(PROGRAM, externalRefs=[])),
        ("another version", ARM, setting(PROGRAM, versionInfo="1.1")),
        ("another file described", ARM, setting(PROGRAM, packageFileName="a-1.0/bin/b")),
    ],
    "source": [
        ("the tarball beside is another", ARM, lambda p: setattr(p, "tarball", b"another source\n")),
        ("another tarball named", ARM, setting(SOURCE, packageFileName="a-1.1.tar.gz")),
        (
            "a sourceInfo without the tarball's SHA256",
            ARM,
            setting(PROGRAM, sourceInfo="built from a-1.0.tar.gz"),
        ),
    ],
    "linked": [
        ("a component that no rule knows", ARM, setting(LIBGCC_ID, name="zlib")),
        ("a purl of another version", ARM, setting(LIBGCC_ID, versionInfo="14.2.0-20")),
        ("a component that no package holds", ARM, unrelating(LIBGCC_HOLDER, "CONTAINS", LIBGCC_ID)),
        (
            "a package built from no source",
            ARM,
            setting("SPDXRef-Package-debsrc-gcc-14-cross", externalRefs=[]),
        ),
        (
            "glibc's licence other than the rule's",
            POWERPC,
            setting(GLIBC_ID, licenseDeclared="LGPL-2.1-only"),
        ),
        ("glibc's licence concluded", POWERPC, setting(GLIBC_ID, licenseConcluded="LGPL-2.1-or-later")),
        ("musl's licence concluded otherwise than declared", ARM, setting(MUSL_ID, licenseConcluded="MIT")),
    ],
    "owed_notices": [
        ("the BSD stanza cut from an ARM archive's notice", ARM, notice("NOTICE.musl", BSD_STANZA, "")),
        (
            "a notice's licence text taken out",
            ARM,
            notice("NOTICE.musl", "License: MIT\n Permission", "Permission"),
        ),
        ("BSD-2-Clause left out of the document", ARM, licensed(MUSL_ID, f"MIT AND {CRT}")),
        ("ISC added to the document", ARM, licensed(MUSL_ID, f"MIT AND {CRT} AND BSD-2-Clause AND ISC")),
        (
            "a licence that musl's rules do not know",
            ARM,
            licensed(MUSL_ID, f"MIT AND {CRT} AND BSD-2-Clause AND 0BSD"),
        ),
        ("the written offer's contact taken out", POWERPC, notice("NOTICE.glibc", CONTACT, "")),
        (
            "the written offer's contact without an address",
            POWERPC,
            notice("NOTICE.glibc", " <jane@example.org>", ""),
        ),
        (
            "another glibc named in the notice",
            POWERPC,
            notice("NOTICE.glibc", "version 2.41-12+deb13u1", "version 2.41-12"),
        ),
        ("the LGPL's text changed", POWERPC, notice("COPYING.LGPL-2.1", "Version 2.1", "Version 3")),
        ("a licence's text taken out", ARM, notice("NOTICE.musl", MIT_TEXT, "")),
        (
            "a stanza under a licence that no row knows",
            ARM,
            notice("NOTICE.musl", BSD_STANZA, BSD_STANZA + GPL),
        ),
        (
            "a notice that is not UTF-8",
            ARM,
            notice("NOTICE.musl", "The Authors", "The Authörs".encode("latin-1")),
        ),
        ("Debian's copyright file emptied", POWERPC, lambda p: p.replace("COPYRIGHT.glibc", b"")),
    ],
}


def case(what: str) -> tuple[str, Change]:
    return next((machine, change) for cases in CASES.values() for w, machine, change in cases if w == what)


def published(machine: str) -> Published:
    return sound(machine, [LIBGCC, MUSL] if machine == ARM else [GLIBC])


class CheckTest(unittest.TestCase):
    def test_a_sound_archive_passes(self) -> None:
        for machine in (ARM, POWERPC):
            with self.subTest(machine):
                self.assertEqual(failing(published(machine)), ([], []))

    def test_an_archive_broken_in_one_rule_fails_on_it(self) -> None:
        for rule, cases in CASES.items():
            for what, machine, change in cases:
                broken = copy.deepcopy(published(machine))
                change(broken)
                with self.subTest(what):
                    rules, said = failing(broken)
                    self.assertEqual(rules, [rule], said)

    def test_what_the_check_says(self) -> None:
        cases = [
            (
                "the BSD stanza cut from an ARM archive's notice",
                "owed_notices: NOTICE.musl: no text of " "BSD-2-Clause, which musl's licence names",
            ),
            (
                "BSD-2-Clause left out of the document",
                "owed_notices: NOTICE.musl: a text of BSD-2-Clause, " "which musl's licence leaves out",
            ),
            (
                "ISC added to the document",
                "owed_notices: NOTICE.musl: no text of ISC, which musl's licence names",
            ),
            ("a notice taken out", "entries: missing: ['a-1.0/NOTICE.musl'] unexpected: []"),
            (
                "a relationship to an id not in the document",
                "relationships: SPDXRef-Package-a STATIC_LINK " "SPDXRef-x: SPDXRef-x is not in the document",
            ),
        ]
        for what, message in cases:
            machine, change = case(what)
            broken = copy.deepcopy(published(machine))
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
            # By its mode: a folder on a file system mounted noexec runs nothing, whatever the mode.
            self.assertTrue(os.stat(os.path.join(into, "bin/a")).st_mode & stat.S_IXUSR)
            self.assertFalse(os.stat(os.path.join(into, "README.md")).st_mode & stat.S_IXUSR)
            with self.assertRaisesRegex(ReleaseError, "which is not empty"):
                check.unpack(archive, into)
