import os
import unittest

from a_release import ReleaseError, dep5, licences, placement

from . import FIXTURES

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
                part = placement.Part(kind, name, code, name)
                held = placement.place(self.copyright, [part], arch)
                self.assertEqual([STANZAS[i] for i in held], stanzas)
                self.assertEqual(licences.terms("musl", self.copyright, held).expression, expression)

    def test_every_part_holds_its_machines_headers(self) -> None:
        part = placement.Part("object", "crt1.o", COMPILED, "crt1.o")
        held = placement.place(self.copyright, [part], "x86_64")
        self.assertEqual([STANZAS[i] for i in held], ["*", "arch/x86_64/*", "crt/*"])

    def test_what_cannot_be_placed(self) -> None:
        part = placement.Part("member", "memcpy.lo", ASSEMBLY, "libc.a(memcpy.lo)")
        only_arm = dep5.CopyrightFile("arm only", self.copyright.stanzas[4:5], self.copyright.licences)
        for what, copyright, arch in (
            ("a machine whose folder musl lacks", self.copyright, "vax"),
            ("a member that no stanza fits", only_arm, "x86_64"),
        ):
            with self.subTest(what), self.assertRaises(ReleaseError):
                placement.place(copyright, [part], arch)
