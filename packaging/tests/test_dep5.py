import os
import tempfile
import unittest

from a_release import ReleaseError, dep5

from . import FIXTURES, system

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
MUSL_COPYRIGHT = os.path.join(system.ROOT, "usr/share/doc/musl-dev/copyright")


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

    def test_a_file_read_as_written(self) -> None:
        found = dep5.read(MUSL_COPYRIGHT)
        self.assertEqual(found.path, MUSL_COPYRIGHT)
        # Every Files stanza in the file's order, each pattern of a field of several lines.
        self.assertEqual(
            [(s.patterns, s.synopsis) for s in found.stanzas],
            [
                (("*",), "MIT"),
                (("debian/*",), "MIT"),
                (("crt/*", "arch/*/crt_arch.h", "ldso/dlstart.c"), "public-domain"),
                (("src/math/__rem*.c",), "permissive"),
                (("src/crypt/crypt_blowfish.c",), "public-domain"),
                (
                    (
                        "src/setjmp/x86_64/setjmp.s",
                        "src/thread/x86_64/__set_thread_area.s",
                        "src/thread/x86_64/clone.s",
                    ),
                    "MIT",
                ),
                (("src/string/arm/memcpy.S",), "BSD-2-clause"),
            ],
        )
        crt = found.stanzas[2]
        self.assertEqual(
            crt.text,
            "The crt files and the dynamic linker's entry point are public domain.\n\n"
            "Permission is hereby granted for crt files to omit\n"
            "the copyright notice and permission notice otherwise required.",
        )
        self.assertEqual(
            crt.raw,
            "Files: crt/*\n       arch/*/crt_arch.h\n       ldso/dlstart.c\n"
            "Copyright: 2005-2020 Rich Felker, et al.\nLicense: public-domain\n"
            " The crt files and the dynamic linker's entry point are public domain.\n .\n"
            " Permission is hereby granted for crt files to omit\n"
            " the copyright notice and permission notice otherwise required.",
        )
        # A stanza that names its licence gives no text; the stand-alone one does.
        self.assertEqual(found.stanzas[0].text, "")
        self.assertEqual(list(found.licences), ["MIT", "BSD-2-clause"])
        mit = found.licences["MIT"]
        self.assertEqual(mit.patterns, ())
        self.assertEqual(
            mit.text,
            "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
            "of this software to deal in it without restriction.",
        )
        self.assertEqual(mit.raw.splitlines()[0], "License: MIT")

    def test_what_is_not_machine_readable(self) -> None:
        for what, text in (
            ("no Format", "Files: *\nCopyright: 2005 Someone\nLicense: MIT\n"),
            ("a stanza without a licence", f"Format: {FORMAT}\n\nFiles: *\nCopyright: 2005 Someone\n"),
            ("a stanza without a copyright", f"Format: {FORMAT}\n\nFiles: *\nLicense: MIT\n"),
        ):
            with self.subTest(what):
                with self.assertRaises(ReleaseError) as caught:
                    dep5.parse(text.splitlines(keepends=True), "the/copyright")
                self.assertIn("the/copyright", str(caught.exception))

    def test_a_file_that_cannot_be_read(self) -> None:
        with tempfile.TemporaryDirectory() as scratch:
            latin1 = os.path.join(scratch, "latin1")
            with open(latin1, "wb") as f:
                f.write(
                    f"Format: {FORMAT}\n\nFiles: *\nCopyright: 2005 J\xf6rg\nLicense: MIT\n".encode("latin-1")
                )
            for what, path in (("missing", os.path.join(scratch, "missing")), ("not UTF-8", latin1)):
                with self.subTest(what):
                    with self.assertRaises(ReleaseError) as caught:
                        dep5.read(path)
                    self.assertIn(path, str(caught.exception))
