import unittest

from a_release import ReleaseError, components, dpkg

from .test_check import LIBGCC, MUSL

GLIBC_CROSS = dpkg.Package(
    "libc6-dev-arm64-cross",
    "2.41-12cross1",
    "cross-toolchain-base",
    "84",
    "all",
    dpkg.built_using("binutils (= 2.44-3), glibc (= 2.41-12), linux (= 6.12.38-1), gcc-14 (= 14.2.0-19)"),
)


class TraceTest(unittest.TestCase):
    def test_what_a_file_is_and_its_version(self) -> None:
        cases = [
            ("libc.a", MUSL.package, "musl", ("musl", "1.2.5-3")),
            ("libc.a", GLIBC_CROSS, "glibc", ("glibc", "2.41-12")),
            ("crtbeginS.o", LIBGCC.package, "libgcc", ("gcc-14", "14.2.0-19")),
        ]
        for name, package, component, source in cases:
            with self.subTest(f"{name} of {package.name}"):
                rule = components.rule_for(name, package, name)
                self.assertEqual(rule.component, component)
                self.assertEqual(components.source_of(rule, package, name), source)

    def test_what_cannot_be_told(self) -> None:
        with self.subTest("a library that no rule knows"), self.assertRaises(ReleaseError):
            components.rule_for(
                "libstdc++.a", dpkg.Package("libstdc++-14-dev", "14", "gcc-14", "14", "amd64", ()), "x"
            )
        for what, using in (("none", ""), ("two", "glibc (= 2.41-12), glibc (= 2.41-13)")):
            package = dpkg.Package(
                "libc6-dev-arm64-cross", "2", "cross-toolchain-base", "84", "all", dpkg.built_using(using)
            )
            rule = components.rule_for("libc.a", package, "libc.a")
            with self.subTest(f"{what} glibc in Built-Using"), self.assertRaises(ReleaseError):
                components.source_of(rule, package, "libc.a")

    def test_components_pass_to_the_check_whole(self) -> None:
        self.assertEqual(components.load(components.dump([LIBGCC, MUSL])), [LIBGCC, MUSL])
