import os
import unittest

from a_release import ReleaseError, dep5, licences

from . import FIXTURES

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def copyright_with(stanza: str) -> dep5.CopyrightFile:
    """The fixture with one more stanza, after the others."""
    with open(os.path.join(FIXTURES, "copyright"), encoding="utf-8") as f:
        text = f.read()
    return dep5.parse((text + "\n" + stanza).splitlines(keepends=True), "copyright")


class CopyrightFileTest(unittest.TestCase):
    def test_stanzas_and_licences(self) -> None:
        found = dep5.read(os.path.join(FIXTURES, "copyright"))
        self.assertEqual(found.stanzas[7].patterns, ("debian/musl-fts/fts.*",))
        self.assertEqual(
            found.stanzas[7].raw.splitlines()[1],
            "Copyright: 1989 The Regents of the University of California",
        )
        self.assertEqual(sorted(found.licences), ["BSD-2-clause", "MIT"])
        # Debian's " ." is an empty line of the text.
        self.assertEqual(found.stanzas[4].text.splitlines()[1], "")

    def test_what_is_not_machine_readable(self) -> None:
        for what, text in (
            ("no Format", "Files: *\nCopyright: 2005 Someone\nLicense: MIT\n"),
            (
                "a stanza without a licence",
                f"Format: {FORMAT}\n\nFiles: *\nCopyright: 2005 Someone\n",
            ),
        ):
            with self.subTest(what), self.assertRaises(ReleaseError):
                dep5.parse(text.splitlines(keepends=True), what)


class TermsTest(unittest.TestCase):
    def test_notice_holds_what_is_owed(self) -> None:
        copyright = copyright_with("")
        # *, crt/* (public domain, waived) and src/string/arm/memcpy.S (BSD-2-clause, stand-alone).
        found = licences.terms("musl", copyright, [0, 3, 5])
        self.assertEqual(found.expression, "MIT AND LicenseRef-musl-crt-public-domain AND BSD-2-Clause")
        self.assertEqual(
            found.notice,
            (
                copyright.stanzas[0].raw,
                copyright.stanzas[5].raw,
                copyright.licences["MIT"].raw,
                copyright.licences["BSD-2-clause"].raw,
            ),
        )
        self.assertEqual(list(found.references), ["LicenseRef-musl-crt-public-domain"])
        self.assertTrue(found.references["LicenseRef-musl-crt-public-domain"].startswith("Permission"))

    def test_a_choice_of_licences(self) -> None:
        copyright = copyright_with(
            "Files: src/two/*\nCopyright: 2020 Someone\nLicense: MIT or BSD-2-clause\n"
        )
        self.assertEqual(licences.terms("musl", copyright, [8]).expression, "MIT OR BSD-2-Clause")

    def test_what_no_row_knows(self) -> None:
        for what, stanza in (
            ("a text of another licence", "License: BSD-2-clause\n Some other words."),
            ("a name that no row knows", "License: GPL-2\n Some words."),
            ("a name without its text", "License: ISC"),
            ("a name that cannot be read", "License: MIT and (ISC or BSD-2-clause)\n Some words."),
        ):
            copyright = copyright_with(f"Files: src/odd/*\nCopyright: 2020 Someone\n{stanza}\n")
            with self.subTest(what), self.assertRaises(ReleaseError):
                licences.terms("musl", copyright, [8])
