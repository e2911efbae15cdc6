import contextlib
import io
import os
import tarfile
import tempfile
import unittest

from a_release import __main__

from .published import LIBGCC, MUSL, entry, sound

ARM = "arm-linux-musleabihf"


def run(*argv: str) -> tuple[int, str]:
    said = io.StringIO()
    with contextlib.redirect_stderr(said):
        status = __main__.main(list(argv))
    return status, said.getvalue()


class CommandLineTest(unittest.TestCase):
    def test_what_is_no_command(self) -> None:
        for argv in (
            [],
            ["nosuch"],
            ["check", "a"],
            ["check", "a", "b", "c"],
            ["check", "--nosuch", "a", "b"],
            ["contact"],
        ):
            with self.subTest(argv):
                status, said = run(*argv)
                self.assertEqual(status, 2)
                self.assertTrue(said.startswith("usage:\n  python3 -m a_release stage MAP"), said)

    def test_a_source_tarball_that_cannot_be_named(self) -> None:
        cases = [
            ("b-1.0.tar.gz", "a_release: {}/b-1.0.tar.gz: the source tarball of a-1.0 is a-1.0.tar.gz\n"),
            ("a-1.0.tar.gz", "a_release: {}/a-1.0.tar.gz: No such file or directory\n"),
        ]
        for name, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                tarball = os.path.join(folder, name)
                staged = (
                    "stage",
                    "no.map",
                    "x86_64",
                    folder,
                    os.path.join(folder, "a-1.0"),
                    "s.json",
                    tarball,
                )
                self.assertEqual(run(*staged), (1, message.format(folder)))

    def test_contact(self) -> None:
        self.assertEqual(run("contact", "Jane Doe <jane@example.org>"), (0, ""))
        status, said = run("contact", "Jane Doe")
        self.assertEqual(status, 1)
        self.assertTrue(said.startswith("a_release: A_RELEASE_CONTACT: glibc's written offer"), said)


class CheckCommandTest(unittest.TestCase):
    def test_a_sound_archive_unpacked(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            archive = sound(ARM, [LIBGCC, MUSL]).write(folder)
            into = os.path.join(folder, "into")
            os.mkdir(into)
            self.assertEqual(run("check", archive, into), (0, ""))
            self.assertEqual(
                sorted(os.listdir(into)), ["LICENSE", "NOTICE.musl", "README.md", "bin", "share"]
            )

    def test_an_archive_that_points_outside_is_not_unpacked(self) -> None:
        broken = sound(ARM, [LIBGCC, MUSL])
        broken.entries.append((entry("a-1.0/x", 0o777, tarfile.SYMTYPE, link="../../escaped"), None))
        broken.entries.append((entry("a-1.0/../escaped", 0o644, size=1), b"x"))
        with tempfile.TemporaryDirectory() as folder:
            archive = broken.write(folder)
            before = sorted(os.listdir(folder))
            into = os.path.join(folder, "into")
            os.mkdir(into)
            status, said = run("check", archive, into)
            self.assertEqual(status, 1)
            self.assertIn(
                "a_release: a-1.0-arm-linux-musleabihf.tar.gz: unsafe: "
                "a-1.0/x: a symbolic link to ../../escaped, "
                "outside a-1.0/\n",
                said,
            )
            self.assertEqual((os.listdir(into), sorted(os.listdir(folder))), ([], sorted(before + ["into"])))

    def test_a_build_given_no_source_tarball(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            archive = sound(ARM, [LIBGCC, MUSL], source=False).write(folder)
            os.mkdir(os.path.join(folder, "into"))
            status, said = run("check", archive, os.path.join(folder, "into"))
            self.assertEqual(status, 1)
            self.assertIn(": source: bin/a is generated from no single source", said)
            self.assertEqual(run("check", "--unreleased", archive, os.path.join(folder, "into")), (0, ""))

    def test_what_is_no_release_archive(self) -> None:
        cases = [
            ("a-1.0-x86_64-linux-musl.tar.gz", b"no archive", ": no gzip-compressed tar archive: "),
            (
                "a.tar.gz",
                b"",
                "a_release: a.tar.gz: not a release archive's name, a-VERSION-MACHINE.tar.gz\n",
            ),
        ]
        for name, data, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
                status, said = run("check", os.path.join(folder, name), folder)
                self.assertEqual(status, 1)
                self.assertIn(message, said)

    def test_no_document_beside(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            archive = sound(ARM, [LIBGCC, MUSL]).write(folder)
            os.remove(archive.removesuffix(".tar.gz") + ".spdx.json")
            status, said = run("check", archive, folder)
            self.assertEqual(status, 1)
            self.assertIn("a-1.0-arm-linux-musleabihf.spdx.json: no SPDX document beside the archive", said)
