import os
import unittest

from a_release import ReleaseError, dep5, licences

from . import FIXTURES, system

MUSL_COPYRIGHT = os.path.join(system.ROOT, "usr/share/doc/musl-dev/copyright")
# The LicenseRefs of that file, and their texts as a maintainer reads them there.
CRT = "LicenseRef-musl-crt-public-domain"
SUNPRO = "LicenseRef-musl-SunPro"
BLOWFISH = "LicenseRef-musl-crypt-blowfish-public-domain"
CRT_TEXT = (
    "The crt files and the dynamic linker's entry point are public domain.\n\n"
    "Permission is hereby granted for crt files to omit\n"
    "the copyright notice and permission notice otherwise required.\n"
)
SUNPRO_TEXT = (
    "Developed at SunPro, a Sun Microsystems, Inc. business.\n\n"
    "Permission to use, copy, modify, and distribute this software is freely granted,\n"
    "provided that this notice is preserved.\n"
)
BLOWFISH_TEXT = (
    "Written by Solar Designer <solar at openwall.com> in 1998-2012.\n"
    "No copyright is claimed, and the software is hereby placed in the public domain.\n"
)


def copyright_with(stanza: str) -> dep5.CopyrightFile:
    """The fixture with one more stanza, after the others."""
    with open(os.path.join(FIXTURES, "copyright"), encoding="utf-8") as f:
        text = f.read()
    return dep5.parse((text + "\n" + stanza).splitlines(keepends=True), "copyright")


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

    def test_the_terms_of_musls_stanzas(self) -> None:
        # (stanzas of musl-dev's copyright file, by index) -> expression, LicenseRefs, notice's
        # stanzas and stand-alone licences, by index and name.
        copyright = dep5.read(MUSL_COPYRIGHT)
        cases: list[tuple[list[int], str, dict[str, str], list[int], list[str]]] = [
            ([0], "MIT", {}, [0], ["MIT"]),
            ([2], CRT, {CRT: CRT_TEXT}, [], []),
            ([0, 2], f"MIT AND {CRT}", {CRT: CRT_TEXT}, [0], ["MIT"]),
            ([0, 5], "MIT", {}, [0, 5], ["MIT"]),
            ([3, 4], f"{SUNPRO} AND {BLOWFISH}", {SUNPRO: SUNPRO_TEXT, BLOWFISH: BLOWFISH_TEXT}, [3, 4], []),
            (
                [0, 2, 4, 6],
                f"MIT AND {CRT} AND {BLOWFISH} AND BSD-2-Clause",
                {CRT: CRT_TEXT, BLOWFISH: BLOWFISH_TEXT},
                [0, 4, 6],
                ["MIT", "BSD-2-clause"],
            ),
        ]
        for held, expression, references, stanzas, texts in cases:
            with self.subTest(held=held):
                found = licences.terms("musl", copyright, held)
                self.assertEqual(found.expression, expression)
                self.assertEqual(list(found.references.items()), list(references.items()))
                self.assertEqual(
                    found.notice,
                    tuple(copyright.stanzas[i].raw for i in stanzas)
                    + tuple(copyright.licences[t].raw for t in texts),
                )

    def test_a_text_known_by_its_words_across_lines(self) -> None:
        copyright = copyright_with(
            "Files: src/isc/*\nCopyright: 2020 Someone\nLicense: ISC\n"
            " Permission to use, copy, modify, and\n distribute this software for any purpose.\n"
        )
        found = licences.terms("musl", copyright, [8])
        self.assertEqual((found.expression, found.references), ("ISC", {}))
        self.assertEqual(found.notice, (copyright.stanzas[8].raw,))

    def test_a_stanza_under_two_licences(self) -> None:
        # Their texts are the stand-alone stanzas', whatever words the stanza itself gives.
        for text in ("", " Some words of both.\n"):
            copyright = copyright_with(
                f"Files: src/two/*\nCopyright: 2020 Someone\nLicense: MIT and BSD-2-clause\n{text}"
            )
            with self.subTest(text=text):
                found = licences.terms("musl", copyright, [0, 8])
                self.assertEqual(found.expression, "MIT AND (MIT AND BSD-2-Clause)")
                self.assertEqual(
                    found.notice,
                    (
                        copyright.stanzas[0].raw,
                        copyright.stanzas[8].raw,
                        copyright.licences["MIT"].raw,
                        copyright.licences["BSD-2-clause"].raw,
                    ),
                )

    def test_a_stanza_that_owes_a_notice_by_one_of_its_licences(self) -> None:
        copyright = copyright_with(
            "Files: src/both/*\nCopyright: 2020 Someone\nLicense: MIT and public-domain\n\n"
            "License: public-domain\n Permission is hereby granted for crt files to omit\n"
            " the copyright notice otherwise required.\n"
        )
        found = licences.terms("musl", copyright, [8])
        self.assertEqual(found.expression, f"MIT AND {CRT}")
        waiver = "Permission is hereby granted for crt files to omit\n"
        waiver += "the copyright notice otherwise required.\n"
        self.assertEqual(found.references, {CRT: waiver})
        self.assertEqual(found.notice, (copyright.stanzas[8].raw, copyright.licences["MIT"].raw))

    def test_expressions_joined(self) -> None:
        cases = [
            (["MIT"], "MIT"),
            (["GPL-3.0-or-later WITH GCC-exception-3.1"], "GPL-3.0-or-later WITH GCC-exception-3.1"),
            (
                ["MIT", "LicenseRef-x", "(MIT OR BSD-2-Clause)"],
                "MIT AND LicenseRef-x AND (MIT OR BSD-2-Clause)",
            ),
            (["LGPL-2.1-or-later", "MIT AND BSD-2-Clause"], "LGPL-2.1-or-later AND (MIT AND BSD-2-Clause)"),
        ]
        for terms, expression in cases:
            with self.subTest(terms):
                self.assertEqual(licences.expression(terms), expression)

    def test_what_no_row_knows(self) -> None:
        # (what, the stanza's License field) -> what the failure says of it.
        not_known = 'licence "{}" of stanza src/odd/* is not known'
        cannot = "cannot be read as one expression"
        for what, stanza, words in (
            (
                "a text of another licence",
                "License: BSD-2-clause\n Some other words.",
                not_known.format("BSD-2-clause"),
            ),
            ("a name that no row knows", "License: GPL-2\n Some words.", not_known.format("GPL-2")),
            ("another component's licence", "License: GPL-3+\n Some words.", not_known.format("GPL-3+")),
            ("a name without its text", "License: ISC", "no text for the licence ISC"),
            ("a name that cannot be read", "License: MIT and (ISC or BSD-2-clause)\n Some words.", cannot),
            ("two operators", "License: MIT and ISC or BSD-2-clause", cannot),
            ("names in a list", "License: MIT, BSD-2-clause", cannot),
        ):
            copyright = copyright_with(f"Files: src/odd/*\nCopyright: 2020 Someone\n{stanza}\n")
            with self.subTest(what):
                with self.assertRaises(ReleaseError) as caught:
                    licences.terms("musl", copyright, [8])
                self.assertIn(words, str(caught.exception))
                self.assertIn("copyright", str(caught.exception))
