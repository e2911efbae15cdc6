import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from a_release import buildinfo
from a_release.buildinfo import Archive, Package, Record, Root, Source

PACKAGING = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REBUILD = os.path.join(PACKAGING, "rebuild.sh")
COMMIT = "0123456789abcdef0123456789abcdef01234567"
TARBALL = b"the source"
# Stands for mmdebstrap: notes each call, then runs the real one if REAL is set.
SHIM = """#!/bin/sh
printf '%s\\n' "$*" >>"$CALLS"
[ -z "$REAL" ] || exec "$REAL" "$@"
exit 1
"""


class RebuildTest(unittest.TestCase):
    """rebuild.sh on a published folder that a publisher who means harm made: its SHA256SUMS always
    names its files as they are. None of these makes a root."""

    def setUp(self) -> None:
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.folder = os.path.join(self.work, "published")
        os.mkdir(self.folder)
        shims = os.path.join(self.work, "bin")
        os.mkdir(shims)
        with open(os.path.join(shims, "mmdebstrap"), "w", encoding="utf-8") as f:
            f.write(SHIM)
        os.chmod(os.path.join(shims, "mmdebstrap"), 0o755)
        self.calls = os.path.join(self.work, "calls")
        self.environment = {
            "PATH": f"{shims}:{os.environ['PATH']}",
            "CALLS": self.calls,
            "TMPDIR": self.work,
            "REAL": "",
        }
        with open("/proc/self/status", encoding="utf-8") as f:
            self.root = any(line.split()[1:2] == ["0"] for line in f if line.startswith("Uid:"))

    def publish(self, packages: str, tarball: bytes = TARBALL) -> None:
        """A release whose record lists PACKAGES (Installed-Build-Depends, as written) and names
        the source tarball TARBALL; the published tarball is TARBALL's bytes."""
        checksums = {name: hashlib.new(name, tarball).hexdigest() for name in ("md5", "sha1", "sha256")}
        root = Root(
            "amd64",
            "13.3",
            "trixie",
            (Archive("Debian", "trixie", "Sat, 10 Jan 2026 10:53:40 UTC"),),
            (Package("placeholder", "amd64", "1"),),
            buildinfo.read_options(os.path.join(PACKAGING, "root-options")),
        )
        environment = {"SOURCE_DATE_EPOCH": "1767225600"}
        record = Record("1.0", Source("a-1.0.tar.gz", len(tarball), checksums, COMMIT), environment, root)
        text = buildinfo.write(record).replace("placeholder:amd64 (= 1)", packages)
        files = {"a-1.0.tar.gz": TARBALL, "a-1.0.buildinfo": text.encode()}
        with open(os.path.join(self.folder, "SHA256SUMS"), "w", encoding="utf-8") as sums:
            for name, data in files.items():
                with open(os.path.join(self.folder, name), "wb") as f:
                    f.write(data)
                sums.write(f"{hashlib.sha256(data).hexdigest()}  {name}\n")

    def rebuild(self) -> subprocess.CompletedProcess[str]:
        return subprocess.run(
            ["bash", REBUILD, self.folder],
            env=self.environment,
            capture_output=True,
            text=True,
            timeout=600,
            check=False,
        )

    def calls_made(self) -> list[str]:
        if not os.path.exists(self.calls):
            return []
        with open(self.calls, encoding="utf-8") as f:
            return f.read().splitlines()

    def test_refused_before_anything_runs(self) -> None:
        # (what, Installed-Build-Depends, the tarball that the record names, what the message says)
        marker = os.path.join(self.work, "ran")
        cases = [
            (
                "another source tarball",
                "hello:amd64 (= 2.10-5)",
                b"other",
                "a-1.0.tar.gz is not the source tarball",
            ),
            (
                "a name run by a shell",
                f"$(touch {marker}):amd64 (= 1)",
                TARBALL,
                "is not a Debian package name",
            ),
            ("a name that is an option", "--help:amd64 (= 1)", TARBALL, "is not a Debian package name"),
            (
                "a version run by a shell",
                f"hello:amd64 (= 1`touch {marker}`)",
                TARBALL,
                "is not a Debian package",
            ),
            ("two entries in one", "hello:amd64,arm64 (= 1)", TARBALL, "is not"),
        ]
        for what, packages, tarball, said in cases:
            with self.subTest(what):
                self.publish(packages, tarball)
                done = self.rebuild()
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(said, done.stderr)
                self.assertIn("nothing rebuilt", done.stderr)
                self.assertEqual(self.calls_made(), [])
                self.assertFalse(os.path.exists(marker))

    def test_version_that_cannot_be_had(self) -> None:
        real = shutil.which("mmdebstrap", path=os.environ["PATH"])
        if not self.root or not real:
            self.skipTest("needs root and mmdebstrap, which ask Debian's archive for the version")
        self.environment["REAL"] = real
        self.publish("hello:amd64 (= 9.9-9)")
        done = self.rebuild()
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("E: Version '9.9-9' for 'hello' was not found", done.stderr)
        self.assertIn("no root made", done.stderr)
        calls = self.calls_made()
        self.assertEqual(len(calls), 1)
        self.assertIn("--simulate", calls[0])
