import unittest

from a_release import ReleaseError, dpkg

from . import system

MUSL = system.MUSL


class DpkgTest(unittest.TestCase):
    """dpkg-query's answers from the fixture root's database, as its status file and lists say."""

    def test_the_owner_of_a_file(self) -> None:
        cases = [
            ("a package of this machine's architecture", f"{MUSL}/libc.a", "musl-dev:amd64"),
            ("a start file beside others", f"{MUSL}/crt1.o", "musl-dev:amd64"),
            ("a package for all architectures", "/usr/aarch64-linux-gnu/lib/libc.a", "libc6-dev-arm64-cross"),
            (
                "recorded under /lib, which /usr/lib is",
                "/usr/lib/x86_64-linux-gnu/libc_nonshared.a",
                "libc6-dev:amd64",
            ),
            (
                "a file that the administrator diverted",
                "/usr/lib/x86_64-linux-gnu/libz.a",
                "zlib1g-dev:amd64",
            ),
            ("no package's", f"{MUSL}/crt9.o", None),
            ("no package's, in a folder that packages share", "/usr/lib/libnothing.a", None),
        ]
        for what, path, owner in cases:
            with self.subTest(what):
                self.assertEqual(dpkg.owner_of(path, system.ROOT), owner)

    def test_a_folder_that_packages_share_has_one_owner(self) -> None:
        owner = dpkg.owner_of("/usr/lib/gcc/x86_64-linux-gnu/12", system.ROOT)
        self.assertIn(owner, ("libgcc-12-dev:amd64", "libstdc++-12-dev:amd64"))

    def test_a_packages_facts(self) -> None:
        cases = [
            (
                "a binNMU",
                "musl-dev:amd64",
                dpkg.Package("musl-dev", "1.2.3-1+b1", "musl", "1.2.3-1", "amd64", ()),
            ),
            (
                "half-installed, no version",
                "musl-dev:i386",
                dpkg.Package("musl-dev", "", "musl", "", "i386", ()),
            ),
            (
                "a version with an epoch",
                "zlib1g-dev",
                dpkg.Package("zlib1g-dev", "1:1.2.13.dfsg-1", "zlib", "1:1.2.13.dfsg-1", "amd64", ()),
            ),
            (
                "a cross package",
                "libgcc-14-dev-arm64-cross",
                dpkg.Package(
                    "libgcc-14-dev-arm64-cross",
                    "14.2.0-19cross1",
                    "gcc-14-cross",
                    "9",
                    "all",
                    (("gcc-14", "14.2.0-19"),),
                ),
            ),
        ]
        for what, name, package in cases:
            with self.subTest(what):
                self.assertEqual(dpkg.package(name, system.ROOT), package)

    def test_a_package_that_dpkg_does_not_know(self) -> None:
        with self.assertRaises(ReleaseError) as caught:
            dpkg.package("libfoo-dev", system.ROOT)
        self.assertIn("libfoo-dev", str(caught.exception))

    def test_built_using(self) -> None:
        cases = [
            ("", ()),
            ("gcc-14 (= 14.2.0-19)", (("gcc-14", "14.2.0-19"),)),
            (
                "binutils (= 2.44-3), linux (= 6.12.38-1), glibc (= 2.41-11)",
                (("binutils", "2.44-3"), ("linux", "6.12.38-1"), ("glibc", "2.41-11")),
            ),
            ("glibc (>= 2.41-11), linux, gcc-14 (= 14.2.0-19)", (("gcc-14", "14.2.0-19"),)),
        ]
        for field, sources in cases:
            with self.subTest(field):
                self.assertEqual(dpkg.built_using(field), sources)
