import dataclasses
import hashlib
import os
import shutil
import tempfile
import unittest
from typing import Callable

from a_release import ReleaseError, buildinfo
from a_release.buildinfo import Archive, Package, Record, Root, Source

from . import FIXTURES

TARBALL = b"the source"
COMMIT = "0123456789abcdef0123456789abcdef01234567"
OPTIONS = ("--variant=apt", "--skip=cleanup/apt/lists")


def record(packages: tuple[Package, ...], environment: dict[str, str]) -> Record:
    checksums = {"md5": "0" * 32, "sha1": "1" * 40, "sha256": "2" * 64}
    root = Root(
        "amd64",
        "13.3",
        "trixie",
        (Archive("Debian", "trixie", "Sat, 10 Jan 2026 10:53:40 UTC"),),
        packages,
        OPTIONS,
    )
    return Record("1.0", Source("a-1.0.tar.gz", 10, checksums, COMMIT), environment, root)


PACKAGES = (
    Package("g++-14-aarch64-linux-gnu", "amd64", "14.2.0-19cross1"),
    Package("base-files", "amd64", "13.8+deb13u3"),
    Package("musl-dev", "arm64", "1.2.5-3"),
    Package("tzdata", "all", "2025b-4+deb13u1"),
)
ENVIRONMENT = {"SOURCE_DATE_EPOCH": "1767225600", "A_RELEASE_CONTACT": 'Jane "J" Doe <jane@example.org>'}

# The record of record(PACKAGES, ENVIRONMENT), written out by hand in deb-buildinfo(5)'s form:
# packages sorted by name and architecture, the environment by name.
WRITTEN = """\
Format: 1.0
Source: a
Architecture: source
Version: 1.0
Checksums-Md5:
 00000000000000000000000000000000 10 a-1.0.tar.gz
Checksums-Sha1:
 1111111111111111111111111111111111111111 10 a-1.0.tar.gz
Checksums-Sha256:
 2222222222222222222222222222222222222222222222222222222222222222 10 a-1.0.tar.gz
Build-Architecture: amd64
Installed-Build-Depends:
 base-files:amd64 (= 13.8+deb13u3),
 g++-14-aarch64-linux-gnu:amd64 (= 14.2.0-19cross1),
 musl-dev:arm64 (= 1.2.5-3),
 tzdata:all (= 2025b-4+deb13u1)
Environment:
 A_RELEASE_CONTACT="Jane \\"J\\" Doe <jane@example.org>"
 SOURCE_DATE_EPOCH="1767225600"
X-Commit: 0123456789abcdef0123456789abcdef01234567
X-Debian-Release: 13.3 trixie
X-Debian-Archives:
 Debian trixie Sat, 10 Jan 2026 10:53:40 UTC
X-Root-Options:
 --variant=apt
 --skip=cleanup/apt/lists
"""


class VersionTest(unittest.TestCase):
    def test_syntax(self) -> None:
        # deb-version(7): [epoch:]upstream[-revision].
        cases = [
            ("1.0", True),
            ("14.2.0-19cross1", True),
            ("2.41-12+deb13u1", True),
            ("1:2.3~rc1-4", True),
            ("1.2-3-4", True),  # a hyphen in the upstream part, before a revision
            ("1:2:3", True),  # a colon in the upstream part, after an epoch
            ("", False),
            ("a1.0", False),  # the upstream part starts with a digit
            ("1.0-", False),  # an empty revision
            ("1.0-a_b", False),
            ("x:1.0", False),  # an epoch is a number
            ("1.0:2", False),
            ("1.0 2", False),
            ("1.0;rm", False),
            ("$(id)", False),
        ]
        for version, valid in cases:
            with self.subTest(version=version):
                self.assertEqual(buildinfo.is_version(version), valid)


class WriteTest(unittest.TestCase):
    def test_written(self) -> None:
        self.assertEqual(buildinfo.write(record(PACKAGES, ENVIRONMENT)), WRITTEN)

    def test_read_back(self) -> None:
        self.assertEqual(buildinfo.read(WRITTEN), record(tuple(sorted(PACKAGES)), ENVIRONMENT))

    def test_value_that_cannot_be_written(self) -> None:
        for value in ("a\\b", "a\nb"):
            with self.subTest(value=value), self.assertRaisesRegex(ReleaseError, "A_RELEASE_CONTACT"):
                buildinfo.write(record(PACKAGES, {"A_RELEASE_CONTACT": value}))


class ReadTest(unittest.TestCase):
    def test_refused(self) -> None:
        # (what, text of WRITTEN, what takes its place, what the message names)
        cases = [
            ("not a package name", "tzdata:all", "tz$(id):all", "'tz$(id):all (= 2025b-4+deb13u1)'"),
            ("an upper-case name", "tzdata:all", "Tzdata:all", "'Tzdata' is not a Debian package name"),
            (
                "not an architecture",
                "musl-dev:arm64",
                "musl-dev:ARM64",
                "'ARM64' is not a Debian architecture",
            ),
            ("no architecture", "musl-dev:arm64", "musl-dev", "None is not a Debian architecture"),
            (
                "not a version",
                "(= 1.2.5-3)",
                "(= 1.2.5-)",
                "musl-dev:arm64: ('=', '1.2.5-') is not = a version",
            ),
            ("no exact version", "(= 1.2.5-3)", "(>= 1.2.5-3)", "('>=', '1.2.5-3') is not = a version"),
            (
                "alternatives",
                "tzdata:all (= 2025b-4+deb13u1)",
                "tzdata:all (= 1) | b:all (= 1)",
                "one package",
            ),
            ("a name twice", "tzdata:all (= 2025b-4+deb13u1)", "base-files:amd64 (= 1)", "named twice"),
            (
                "an environment of no use",
                'SOURCE_DATE_EPOCH="',
                'LD_PRELOAD="x"\n SOURCE_DATE_EPOCH="',
                "LD_PRELOAD",
            ),
            ("a time that is not one", '"1767225600"', '"$(date)"', "SOURCE_DATE_EPOCH is no time"),
            ("a broken quote", '"1767225600"', "1767225600", "Environment: Improper quoting"),
            (
                "another tarball",
                " a-1.0.tar.gz\nChecksums-Sha1",
                " b.tar.gz\nChecksums-Sha1",
                "Checksums-Md5",
            ),
            ("not a commit", COMMIT, "HEAD", "X-Commit: 'HEAD' is no commit id"),
            ("not a code name", "13.3 trixie", "13.3 ../x", "X-Debian-Release"),
            ("not a Build-Architecture", "Build-Architecture: amd64", "Build-Architecture: a;b", "'a;b'"),
        ]
        for what, old, new, named in cases:
            with self.subTest(what):
                self.assertIn(old, WRITTEN)
                with self.assertRaises(ReleaseError) as caught:
                    buildinfo.read(WRITTEN.replace(old, new, 1))
                self.assertIn(named, str(caught.exception))


class RootTest(unittest.TestCase):
    def test_archives(self) -> None:
        # The fixture's lists: a signed InRelease, a plain Release, and a Packages file.
        self.assertEqual(
            buildinfo.archives(os.path.join(FIXTURES, "lists")),
            (
                Archive("Debian", "trixie", "Sat, 10 Jan 2026 10:53:40 UTC"),
                Archive("Debian", "trixie-security", "Fri, 16 Jan 2026 21:44:10 UTC"),
            ),
        )

    def test_no_release_file(self) -> None:
        with tempfile.TemporaryDirectory() as lists, self.assertRaisesRegex(ReleaseError, "no Release file"):
            buildinfo.archives(lists)

    def test_differences(self) -> None:
        recorded = (Package("a", "amd64", "1"), Package("b", "all", "2"), Package("c", "arm64", "3"))
        found = (Package("a", "amd64", "1"), Package("b", "all", "2+b1"), Package("d", "amd64", "4"))
        self.assertEqual(
            buildinfo.root_differences(recorded, found),
            [
                "b:all: 2+b1 in the root, 2 recorded",
                "c:arm64 3: recorded, not in the root",
                "d:amd64 4: in the root, not recorded",
            ],
        )
        self.assertEqual(buildinfo.root_differences(recorded, recorded), [])


def sums(folder: str, files: dict[str, bytes]) -> None:
    """Writes files into folder, and SHA256SUMS naming them."""
    with open(os.path.join(folder, "SHA256SUMS"), "w", encoding="utf-8") as listed:
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            listed.write(f"{hashlib.sha256(data).hexdigest()}  {name}\n")


class ReleaseTest(unittest.TestCase):
    """A published folder: the source tarball, its record and SHA256SUMS."""

    def setUp(self) -> None:
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.options = os.path.join(self.folder, "root-options")
        with open(self.options, "w", encoding="utf-8") as f:
            f.write("".join(option + "\n" for option in OPTIONS))

    def publish(self, tarball: bytes, recorded: bytes = TARBALL, options: tuple[str, ...] = OPTIONS) -> None:
        """The source tarball TARBALL, and a record that names the tarball RECORDED."""
        checksums = {name: hashlib.new(name, recorded).hexdigest() for name in ("md5", "sha1", "sha256")}
        made = record(PACKAGES, ENVIRONMENT)
        made = dataclasses.replace(
            made,
            source=Source("a-1.0.tar.gz", len(recorded), checksums, COMMIT),
            root=dataclasses.replace(made.root, options=options),
        )
        sums(self.folder, {"a-1.0.tar.gz": tarball, "a-1.0.buildinfo": buildinfo.write(made).encode()})

    def changed(self, name: str, data: bytes) -> None:
        """NAME changed after SHA256SUMS was written."""
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)

    def test_sound(self) -> None:
        self.publish(TARBALL)
        checked = buildinfo.check_release(self.folder, self.options)
        self.assertEqual(checked.source.name, "a-1.0.tar.gz")
        self.assertEqual(checked.source.checksums["sha256"], hashlib.sha256(TARBALL).hexdigest())

    def test_refused(self) -> None:
        tarball = os.path.join(self.folder, "a-1.0.tar.gz")
        # (what, the steps that make the folder so, what the message names)
        cases: list[tuple[str, list[Callable[[], None]], str]] = [
            (
                "another source tarball",
                [lambda: self.publish(b"other")],
                "a-1.0.tar.gz is not the source tarball",
            ),
            ("one of the same size", [lambda: self.publish(b"the_source")], "a-1.0.tar.gz is not the source"),
            (
                "a file that is not as SHA256SUMS says",
                [lambda: self.publish(TARBALL), lambda: self.changed("a-1.0.buildinfo", b"")],
                "a-1.0.buildinfo: not as SHA256SUMS says",
            ),
            (
                "a file missing",
                [lambda: self.publish(TARBALL), lambda: os.remove(tarball)],
                "a-1.0.tar.gz: missing as SHA256SUMS says",
            ),
            (
                "a root made otherwise",
                [lambda: self.publish(TARBALL, options=("--variant=apt", "--include=x"))],
                "--variant=apt --include=x, not --variant=apt --skip=cleanup/apt/lists",
            ),
            ("no record", [lambda: sums(self.folder, {"a-1.0.tar.gz": TARBALL})], "names 0 records"),
            (
                "a name out of the folder",
                [lambda: self.changed("SHA256SUMS", b"0" * 64 + b"  ../x\n")],
                "no SHA256 and file name of this folder",
            ),
        ]
        for what, steps, named in cases:
            with self.subTest(what):
                for step in steps:
                    step()
                with self.assertRaises(ReleaseError) as caught:
                    buildinfo.check_release(self.folder, self.options)
                self.assertIn(named, str(caught.exception))


class CompareTest(unittest.TestCase):
    def test_each_file(self) -> None:
        with tempfile.TemporaryDirectory() as published, tempfile.TemporaryDirectory() as rebuilt:
            sums(published, {"same": b"1", "changed": b"2", "missing": b"3"})
            sums(rebuilt, {"same": b"1", "changed": b"2 "})
            self.assertEqual(
                buildinfo.compare(published, rebuilt),
                [("same", True), ("changed", False), ("missing", False)],
            )
