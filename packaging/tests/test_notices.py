import os
import tempfile
import unittest

from a_release import ReleaseError, notices
from a_release.components import Notice

from .published import GLIBC, MUSL

TEMPLATE = """@SOURCE_PACKAGE@ @SOURCE_VERSION@ from @PACKAGE@ @PACKAGE_VERSION@
of @PACKAGE_SOURCE@ @PACKAGE_SOURCE_VERSION@
@SNAPSHOT_URL@
@PACKAGE_SNAPSHOT_URL@
@A_SOURCE_TARBALL@; ask @CONTACT@
"""


class FillTest(unittest.TestCase):
    def test_a_template_filled(self) -> None:
        self.assertEqual(
            notices.fill(TEMPLATE, GLIBC, "a-1.0.tar.gz", "Jane Doe <jane@example.org>"),
            "glibc 2.41-12+deb13u1 from libc6-dev-powerpc-cross 2.41-12cross1\nof cross-toolchain-base 84\n"
            "https://snapshot.debian.org/package/glibc/2.41-12%2Bdeb13u1/\n"
            "https://snapshot.debian.org/package/cross-toolchain-base/84/\n"
            "a-1.0.tar.gz; ask Jane Doe <jane@example.org>\n",
        )

    def test_a_placeholder_that_nothing_fills(self) -> None:
        with self.assertRaisesRegex(ReleaseError, "@SOURCE_DATE@"):
            notices.fill("@SOURCE_PACKAGE@ of @SOURCE_DATE@", GLIBC, "a-1.0.tar.gz", "x")

    def test_the_tarball_of_a_version(self) -> None:
        self.assertEqual(notices.tarball("a-1.0"), "a-1.0.tar.gz")


class ContactTest(unittest.TestCase):
    def test_whom_a_written_offer_may_name(self) -> None:
        cases = [
            ("Jane Doe <jane@example.org>", True),
            ("CI of a <ci@example.invalid>", True),
            ("", False),
            ("Jane Doe", False),
            ("<jane@example.org>", False),
            ("jane@example.org", False),
            ("Jane Doe <jane>", False),
            ("Jane Doe <jane@example.org", False),
            ("Jane\nDoe <jane@example.org>", False),
            ("Jane Doe <jane@example.org>\n", False),
        ]
        for contact, allowed in cases:
            with self.subTest(contact):
                self.assertEqual(notices.contact_problem(contact) is None, allowed)

    def test_only_glibc_asks_for_one(self) -> None:
        self.assertEqual(notices.contact_for([MUSL], ""), "")
        with self.assertRaisesRegex(ReleaseError, "^A_RELEASE_CONTACT: glibc's written offer"):
            notices.contact_for([MUSL, GLIBC], "")


class WriteTest(unittest.TestCase):
    def test_each_notice_in_the_folder(self) -> None:
        glibc = GLIBC.__class__(
            **{
                **GLIBC.__dict__,
                "notices": [
                    Notice("NOTICE.glibc", "ask @CONTACT@\n", True),
                    Notice("COPYING.LGPL-2.1", "@CONTACT@ stays\n", False),
                ],
            }
        )
        with tempfile.TemporaryDirectory() as folder:
            notices.write([MUSL, glibc], folder, "a-1.0.tar.gz", "Jane Doe <jane@example.org>")
            found = {}
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    found[name] = f.read()
        self.assertEqual(
            found,
            {"COPYING.LGPL-2.1": "@CONTACT@ stays\n", "NOTICE.glibc": "ask Jane Doe <jane@example.org>\n"},
        )
