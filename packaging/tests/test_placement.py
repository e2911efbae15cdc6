import os
import unittest

from a_release import ReleaseError, dep5, licences, placement

from . import FIXTURES

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"

# The fixture's stanzas by their first pattern.
STANZAS = [
    "*",
    "arch/x86_64/*",
    "src/*/x86_64/*",
    "crt/*",
    "src/math/__rem*.c",
    "src/string/arm/memcpy.S",
    "debian/*",
    "debian/musl-fts/fts.*",
]
ASSEMBLY = (".text",)
COMPILED = (".text.f", ".text.g")


class PlacementTest(unittest.TestCase):
    def setUp(self) -> None:
        self.copyright = dep5.read(os.path.join(FIXTURES, "copyright"))

    def test_stanzas_and_expression(self) -> None:
        # (what, kind, name, machine's folder, code sections) -> the stanzas that may hold it, and
        # the expression of the stanzas held.
        cases = [
            (
                "a machine's assembly, in its folder",
                "member",
                "memcpy.lo",
                "x86_64",
                ASSEMBLY,
                ["*", "arch/x86_64/*", "src/*/x86_64/*"],
                "MIT",
            ),
            (
                "another machine's folder holds nothing of it",
                "member",
                "memcpy.lo",
                "arm",
                ASSEMBLY,
                ["*", "src/string/arm/memcpy.S"],
                "MIT AND BSD-2-Clause",
            ),
            ("compiled C is no .S", "member", "memcpy.lo", "arm", COMPILED, ["*"], "MIT"),
            (
                "code in .text beside .text.* may be assembly",
                "member",
                "memcpy.lo",
                "arm",
                ASSEMBLY + COMPILED,
                ["*", "src/string/arm/memcpy.S"],
                "MIT AND BSD-2-Clause",
            ),
            (
                "no code may be any source",
                "member",
                "memcpy.lo",
                "arm",
                (),
                ["*", "src/string/arm/memcpy.S"],
                "MIT AND BSD-2-Clause",
            ),
            (
                "a pattern's * fits a name",
                "member",
                "__rem_pio2.lo",
                "arm",
                COMPILED,
                ["*", "src/math/__rem*.c"],
                "MIT AND LicenseRef-musl-SunPro",
            ),
            ("but not a folder and a name", "member", "write.lo", "arm", COMPILED, ["*"], "MIT"),
            (
                "a start file",
                "object",
                "crt1.o",
                "arm",
                COMPILED,
                ["*", "crt/*"],
                "MIT AND LicenseRef-musl-crt-public-domain",
            ),
            (
                "what Debian adds to musl",
                "member",
                "fts.lo",
                "arm",
                COMPILED,
                ["*", "debian/*", "debian/musl-fts/fts.*"],
                "MIT AND BSD-3-Clause",
            ),
        ]
        for what, kind, name, arch, code, stanzas, expression in cases:
            with self.subTest(what):
                part = placement.Part(kind, name, name, code=(code,))
                held = placement.place(self.copyright, [part], arch)
                self.assertEqual([STANZAS[i] for i in held], stanzas)
                self.assertEqual(licences.terms("musl", self.copyright, held).expression, expression)

    def test_every_part_holds_its_machines_headers(self) -> None:
        part = placement.Part("object", "crt1.o", "crt1.o", code=(COMPILED,))
        held = placement.place(self.copyright, [part], "x86_64")
        self.assertEqual([STANZAS[i] for i in held], ["*", "arch/x86_64/*", "crt/*"])

    def test_each_copy_of_a_member(self) -> None:
        # libc.a may hold two members of one name: the stanzas of either may hold it.
        cases = [
            ("compiled, then assembly", (COMPILED, ASSEMBLY), ["*", "src/string/arm/memcpy.S"]),
            ("assembly, then compiled", (ASSEMBLY, COMPILED), ["*", "src/string/arm/memcpy.S"]),
            ("both compiled", (COMPILED, COMPILED), ["*"]),
        ]
        for what, code, stanzas in cases:
            with self.subTest(what):
                part = placement.Part("member", "memcpy.lo", "libc.a(memcpy.lo)", code=code)
                self.assertEqual(
                    [STANZAS[i] for i in placement.place(self.copyright, [part], "arm")], stanzas
                )

    def test_what_cannot_be_placed(self) -> None:
        part = placement.Part("member", "memcpy.lo", "libc.a(memcpy.lo)", code=(ASSEMBLY,))
        only_arm = dep5.CopyrightFile("arm only", self.copyright.stanzas[4:5], self.copyright.licences)
        for what, copyright, arch, unread in (
            ("a machine whose folder musl lacks", self.copyright, "vax", part),
            ("a member that no stanza fits", only_arm, "x86_64", part),
            (
                "a member of which no copy is known",
                self.copyright,
                "x86_64",
                placement.Part("member", "memcpy.lo", "m"),
            ),
        ):
            with self.subTest(what):
                with self.assertRaises(ReleaseError) as caught:
                    placement.place(copyright, [unread], arch)
                self.assertIn(f"{unread.label}: cannot be placed", str(caught.exception))


class MeetTest(unittest.TestCase):
    def test_a_shape_and_a_pattern(self) -> None:
        # (a path's shape, whose @ is one folder's name, a DEP-5 pattern) -> whether some path of the
        # shape fits the pattern.
        cases = [
            ("src/@/memcpy.c", "*", True),
            ("src/@/memcpy.c", "src/*", True),
            ("src/@/memcpy.c", "src/string/memcpy.c", True),
            ("src/@/memcpy.c", "src/*/memcpy.c", True),
            ("src/@/memcpy.c", "src/*.c", True),
            ("src/@/memcpy.c", "src/?/memcpy.c", True),
            ("src/@/memcpy.c", "src/??/memcpy.c", True),
            ("src/@/memcpy.c", "src/?tring/memcpy.?", True),
            ("src/@/memcpy.c", "src/*y.c", True),
            ("src/@/memcpy.c", "src//memcpy.c", False),
            ("src/@/memcpy.c", "src/string/x86_64/memcpy.c", False),
            ("src/@/memcpy.c", "src/*/*/memcpy.c", False),
            ("src/@/memcpy.c", "src/string/memcpy.s", False),
            ("src/@/memcpy.c", "src/string/memcpy", False),
            ("src/@/memcpy.c", "src/string/memcpy.c.in", False),
            ("src/@/memcpy.c", "compat/*/memcpy.c", False),
            ("src/@/__rem_pio2.c", "src/math/__rem*.c", True),
            ("src/@/write.c", "src/math/__rem*.c", False),
            ("src/@/x86_64/memcpy.s", "src/*/x86_64/*", True),
            ("src/@/arm/memcpy.s", "src/*/x86_64/*", False),
            ("crt/crt1.c", "crt/*", True),
            ("crt/crt1.c", "crt/crt?.c", True),
            ("crt/crt1.c", "crt/x86_64/*", False),
            ("arch/x86_64/@.h", "arch/*/crt_arch.h", True),
            ("arch/x86_64/@.h", "arch/x86_64/bits/*", False),
            ("arch/x86_64/@.h", "arch/*/bits/*.h", False),
            ("arch/x86_64/@.h", "arch/?86_64/*", True),
        ]
        for path_shape, pattern, fits in cases:
            with self.subTest(f"{path_shape} {pattern}"):
                self.assertEqual(placement.meet(placement.shape(path_shape), placement.tokens(pattern)), fits)

    def test_a_pattern_that_escapes_its_wildcards(self) -> None:
        cases = [
            ("src/a*b.c", r"src/a\*b.c", True),
            ("src/axb.c", r"src/a\*b.c", False),
            ("src/a?b.c", r"src/a\?b.c", True),
            ("src/axb.c", r"src/a\?b.c", False),
            ("src/a\\b.c", r"src/a\\b.c", True),
        ]
        for path, pattern, fits in cases:
            with self.subTest(pattern):
                self.assertEqual(placement.meet(placement.shape(path), placement.tokens(pattern)), fits)

    def test_no_parts_hold_nothing(self) -> None:
        copyright = dep5.read(os.path.join(FIXTURES, "copyright"))
        self.assertEqual(placement.place(copyright, [], "x86_64"), [])


# A stanza for each folder that musl's Makefile takes sources from, and some that it never does.
FOLDERS = (
    "src/malloc/mallocng/*",
    "compat/time32/*",
    "ldso/*",
    "ldso/x86_64/*",
    "crt/x86_64/*",
    "crt/x86_64/crti.s",
    "src/*/x86_64/*",
    "src/thread/*",
    "src/*/arm/*",
    "debian/musl-fts/fts.c",
    "include/*",
    "arch/generic/*",
    "src/*.h",
)


class FoldersTest(unittest.TestCase):
    def setUp(self) -> None:
        stanzas = "".join(f"Files: {f}\nCopyright: 2020 Someone\nLicense: MIT\n\n" for f in FOLDERS)
        text = f"Format: {FORMAT}\n\n{stanzas}License: MIT\n Permission is hereby granted, free of charge.\n"
        self.copyright = dep5.parse(text.splitlines(keepends=True), "folders")

    def test_where_a_part_may_come_from(self) -> None:
        member = {
            "src/malloc/mallocng/*",
            "compat/time32/*",
            "ldso/*",
            "ldso/x86_64/*",
            "src/*/x86_64/*",
            "src/thread/*",
        }
        cases = [
            ("a member, compiled", "member", "free.lo", COMPILED, "x86_64", member),
            (
                "a member, on another machine",
                "member",
                "free.lo",
                COMPILED,
                "arm",
                member - {"ldso/x86_64/*", "src/*/x86_64/*"} | {"src/*/arm/*"},
            ),
            ("what Debian adds", "member", "fts.lo", COMPILED, "x86_64", member | {"debian/musl-fts/fts.c"}),
            ("a start file", "object", "crti.o", ASSEMBLY, "x86_64", {"crt/x86_64/*", "crt/x86_64/crti.s"}),
        ]
        for what, kind, name, code, arch, folders in cases:
            with self.subTest(what):
                held = placement.place(self.copyright, [placement.Part(kind, name, name, code=(code,))], arch)
                self.assertEqual({FOLDERS[i] for i in held}, folders)
