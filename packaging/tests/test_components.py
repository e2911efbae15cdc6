import os
import shutil
import tempfile
import unittest

from a_release import ReleaseError, components, dpkg, linkmap
from a_release.components import Component, Notice
from a_release.linkmap import LinkMap

from . import FIXTURES, system
from .test_licences import BLOWFISH, BLOWFISH_TEXT, CRT, CRT_TEXT, SUNPRO, SUNPRO_TEXT

MUSL = system.MUSL
GCC = "/usr/lib/gcc/x86_64-linux-gnu/12"
GNU = "/usr/lib/x86_64-linux-gnu"
# As g++ names glibc's files to ld.
GNU_FROM_GCC = f"{GCC}/../../../x86_64-linux-gnu"
ARM64 = "/usr/aarch64-linux-gnu/lib"
ARM64_GCC = "/usr/lib/gcc-cross/aarch64-linux-gnu/14"
RISCV64_GCC = "/usr/lib/gcc-cross/riscv64-linux-gnu/14"

# The fixture database's packages, as a maintainer reads them off its status file.
MUSL_DEV = dpkg.Package("musl-dev", "1.2.3-1+b1", "musl", "1.2.3-1", "amd64", ())
LIBC6_DEV = dpkg.Package("libc6-dev", "2.36-9+deb12u4", "glibc", "2.36-9+deb12u4", "amd64", ())
LIBGCC_DEV = dpkg.Package("libgcc-12-dev", "12.2.0-14+deb12u1", "gcc-12", "12.2.0-14+deb12u1", "amd64", ())
GLIBC_ARM64 = dpkg.Package(
    "libc6-dev-arm64-cross",
    "2.41-11cross1",
    "cross-toolchain-base",
    "77",
    "all",
    (("binutils", "2.44-3"), ("linux", "6.12.38-1"), ("gcc-14", "14.2.0-19"), ("glibc", "2.41-11")),
)
LIBGCC_ARM64 = dpkg.Package(
    "libgcc-14-dev-arm64-cross", "14.2.0-19cross1", "gcc-14-cross", "9", "all", (("gcc-14", "14.2.0-19"),)
)
LIBGCC_RISCV64 = dpkg.Package(
    "libgcc-14-dev-riscv64-cross", "14.2.0-19cross1", "gcc-14-cross", "9", "all", (("gcc-14", "14.2.0-19"),)
)

GCC_LICENCE = "GPL-3.0-or-later WITH GCC-exception-3.1"
LIBGCC = Component("libgcc", "gcc-12", "12.2.0-14+deb12u1", LIBGCC_DEV, GCC_LICENCE, GCC_LICENCE)

# The stanzas of fixtures/root's copyright file for musl-dev, as it writes them.
EVERY_FILE = "Files: *\nCopyright: 2005-2020 Rich Felker, et al.\nLicense: MIT"
SUNPRO_STANZA = (
    "Files: src/math/__rem*.c\nCopyright: 1993 Sun Microsystems, Inc.\nLicense: permissive\n"
    " Developed at SunPro, a Sun Microsystems, Inc. business.\n .\n"
    " Permission to use, copy, modify, and distribute this software is freely granted,\n"
    " provided that this notice is preserved."
)
BLOWFISH_STANZA = (
    "Files: src/crypt/crypt_blowfish.c\nCopyright: 1998-2012 Solar Designer\nLicense: public-domain\n"
    " Written by Solar Designer <solar at openwall.com> in 1998-2012.\n"
    " No copyright is claimed, and the software is hereby placed in the public domain."
)
X86_64 = (
    "Files: src/setjmp/x86_64/setjmp.s\n       src/thread/x86_64/__set_thread_area.s\n"
    "       src/thread/x86_64/clone.s\nCopyright: 2011-2012 Nicholas J. Kain\nLicense: MIT"
)
ARM_MEMCPY = (
    "Files: src/string/arm/memcpy.S\nCopyright: 2008 The Android Open Source Project\nLicense: BSD-2-clause"
)
MIT_TEXT = (
    "License: MIT\n Permission is hereby granted, free of charge, to any person obtaining a copy\n"
    " of this software to deal in it without restriction."
)
BSD_TEXT = (
    "License: BSD-2-clause\n Redistribution and use in source and binary forms, with or without\n"
    " modification, are permitted provided that the conditions are met."
)


def musl_notice(*stanzas: str) -> Notice:
    head = (
        "bin/a contains parts of musl, linked into it statically. These are the copyright\n"
        "and licence notices of the files that those parts may be built from, as\n"
        "Debian's package musl-dev 1.2.3-1+b1 states them:\n\n"
    )
    return Notice("NOTICE.musl", head + "\n\n".join(stanzas) + "\n", False)


def musl(expression: str, references: dict[str, str], *stanzas: str) -> Component:
    notices = [musl_notice(*stanzas)] if stanzas else []
    return Component("musl", "musl", "1.2.3-1", MUSL_DEV, expression, expression, notices, references)


def glibc(version: str, package: dpkg.Package, copyright: str) -> Component:
    notices = [
        Notice("NOTICE.glibc", "bin/a links @PACKAGE@ statically; ask @CONTACT@ for its source.\n", True),
        Notice("COPYING.LGPL-2.1", "GNU LESSER GENERAL PUBLIC LICENSE, Version 2.1\n", False),
        Notice("COPYRIGHT.glibc", copyright, False),
    ]
    return Component("glibc", "glibc", version, package, "LGPL-2.1-or-later", "NOASSERTION", notices)


def libc(*names: str) -> tuple[tuple[str, str], ...]:
    return tuple((f"{MUSL}/libc.a", name) for name in names)


def taking(members: tuple[tuple[str, str], ...], objects: tuple[str, ...] = ()) -> LinkMap:
    """A map that took the members and whose objects put bytes in."""
    return LinkMap(members, objects, frozenset(objects) | {f"{a}({m})" for a, m in members})


class DecideTest(system.SystemTest):
    def decide(self, link_map: LinkMap, arch: str = "x86_64") -> list[Component]:
        return components.decide(link_map, arch, system.NOTICES, root=self.root)

    def test_a_static_pie_on_musl(self) -> None:
        # Every member and start file that the map names; the program's own object and libgcc's
        # archives, which gave nothing, are not components.
        found = components.decide(
            linkmap.read(os.path.join(FIXTURES, "musl.map")), "x86_64", system.NOTICES, root=self.root
        )
        expression = f"MIT AND {CRT} AND {SUNPRO} AND {BLOWFISH}"
        references = {
            CRT: CRT_TEXT,
            SUNPRO: SUNPRO_TEXT,
            BLOWFISH: BLOWFISH_TEXT,
        }
        self.assertEqual(
            found,
            [
                LIBGCC,
                musl(expression, references, EVERY_FILE, SUNPRO_STANZA, BLOWFISH_STANZA, X86_64, MIT_TEXT),
            ],
        )

    def test_musl_member_by_member(self) -> None:
        # (what, members of libc.a, start files, musl's folder) -> the expression, the texts of its
        # LicenseRefs, and the stanzas of the notice. Every part holds code of the machine's
        # headers, arch/<folder>/*.h, which the public-domain stanza's arch/*/crt_arch.h may be.
        only_mit = (EVERY_FILE, MIT_TEXT)
        cases: list[
            tuple[str, tuple[str, ...], tuple[str, ...], str, str, dict[str, str], tuple[str, ...]]
        ] = [
            ("compiled C", ("exit.lo",), (), "x86_64", f"MIT AND {CRT}", {CRT: CRT_TEXT}, only_mit),
            (
                "a second member's stanza",
                ("exit.lo", "__rem_pio2_large.lo"),
                (),
                "x86_64",
                f"MIT AND {CRT} AND {SUNPRO}",
                {CRT: CRT_TEXT, SUNPRO: SUNPRO_TEXT},
                (EVERY_FILE, SUNPRO_STANZA, MIT_TEXT),
            ),
            (
                "the machine's assembly, in a stanza of its own",
                ("setjmp.lo", "__set_thread_area.lo"),
                (),
                "x86_64",
                f"MIT AND {CRT}",
                {CRT: CRT_TEXT},
                (EVERY_FILE, X86_64, MIT_TEXT),
            ),
            (
                "the second clone.lo of libc.a, which is assembly",
                ("clone.lo",),
                (),
                "x86_64",
                f"MIT AND {CRT}",
                {CRT: CRT_TEXT},
                (EVERY_FILE, X86_64, MIT_TEXT),
            ),
            (
                "another machine's stanza holds nothing of it",
                ("setjmp.lo", "clone.lo"),
                (),
                "arm",
                f"MIT AND {CRT}",
                {CRT: CRT_TEXT},
                only_mit,
            ),
            (
                "assembly of ARM's memcpy.S",
                ("memcpy.lo",),
                (),
                "arm",
                f"MIT AND {CRT} AND BSD-2-Clause",
                {CRT: CRT_TEXT},
                (EVERY_FILE, ARM_MEMCPY, MIT_TEXT, BSD_TEXT),
            ),
            (
                "data only may be any source",
                ("__environ.lo",),
                (),
                "arm",
                f"MIT AND {CRT}",
                {CRT: CRT_TEXT},
                only_mit,
            ),
        ]
        for start in ("crt1.o", "Scrt1.o", "rcrt1.o", "crti.o", "crtn.o"):
            cases.append(
                (
                    f"{start} with a member",
                    ("exit.lo",),
                    (start,),
                    "x86_64",
                    f"MIT AND {CRT}",
                    {CRT: CRT_TEXT},
                    only_mit,
                )
            )
        for what, members, objects, arch, expression, references, stanzas in cases:
            with self.subTest(what):
                found = self.decide(taking(libc(*members), tuple(f"{MUSL}/{o}" for o in objects)), arch)
                self.assertEqual(found, [musl(expression, references, *stanzas)])

    def test_only_the_start_files(self) -> None:
        # A start file is placed as a member is: crt/* holds it, and its terms waive the notice.
        found = self.decide(taking((), (f"{MUSL}/rcrt1.o", f"{MUSL}/crti.o")))
        self.assertEqual(found, [musl(f"MIT AND {CRT}", {CRT: CRT_TEXT}, EVERY_FILE, MIT_TEXT)])

    def test_libgcc(self) -> None:
        # Each of libgcc's files, as a member of its archives or as an object, with one of musl's.
        inputs: list[tuple[tuple[tuple[str, str], ...], tuple[str, ...]]] = [
            (((f"{GCC}/libgcc.a", "_udivti3.o"),), ()),
            (((f"{GCC}/libgcc_eh.a", "unwind-dw2.o"),), ()),
        ]
        inputs += [
            ((), (f"{GCC}/{name}",))
            for name in ("crtbegin.o", "crtbeginS.o", "crtbeginT.o", "crtend.o", "crtendS.o")
        ]
        for members, objects in inputs:
            with self.subTest(members or objects):
                found = self.decide(taking(libc("exit.lo") + members, objects))
                self.assertEqual([c.name for c in found], ["libgcc", "musl"])
                self.assertEqual(found[0], LIBGCC)

    def test_what_put_no_bytes_in(self) -> None:
        # An object loaded that put no bytes in, and an archive that gave no member.
        link_map = LinkMap(
            libc("exit.lo"),
            (f"{GCC}/crtendS.o", f"{GCC}/libgcc.a", f"{MUSL}/libc.a"),
            frozenset({f"{MUSL}/libc.a(exit.lo)"}),
        )
        self.assertEqual([c.name for c in self.decide(link_map)], ["musl"])

    def test_the_programs_own_objects(self) -> None:
        own = ("CMakeFiles/a.dir/a.cpp.o", "/home/user/a/build/CMakeFiles/a.dir/a.cpp.o")
        self.assertEqual([c.name for c in self.decide(taking(libc("exit.lo"), own))], ["musl"])

    def test_glibc(self) -> None:
        # glibc's files as g++ names them, and one that dpkg records under /lib, which /usr/lib is.
        link_map = taking(
            (
                (f"{GNU_FROM_GCC}/libc.a", "libc-start.o"),
                ("/lib/x86_64-linux-gnu/libc_nonshared.a", "atexit.oS"),
            ),
            (f"{GNU_FROM_GCC}/rcrt1.o", f"{GNU_FROM_GCC}/crti.o", f"{GCC}/crtbeginS.o"),
        )
        copyright = "glibc, as Debian packages it for amd64.\n\nIt is under the LGPL-2.1 and other terms.\n"
        self.assertEqual(self.decide(link_map, "-"), [glibc("2.36-9+deb12u4", LIBC6_DEV, copyright), LIBGCC])

    def test_a_versioned_archive_of_glibc(self) -> None:
        found = self.decide(taking(((f"{GNU}/libm-2.36.a", "s_sin.o"),)), "-")
        self.assertEqual([(c.name, c.version) for c in found], [("glibc", "2.36-9+deb12u4")])

    def test_debians_cross_packages(self) -> None:
        # Their versions are those of the sources that their Built-Using names.
        link_map = taking(
            ((f"{ARM64}/libc.a", "libc-start.o"), (f"{ARM64_GCC}/libgcc.a", "_udivti3.o")),
            (f"{ARM64}/crt1.o", f"{ARM64}/crti.o", f"{ARM64_GCC}/crtbegin.o"),
        )
        libgcc = Component("libgcc", "gcc-14", "14.2.0-19", LIBGCC_ARM64, GCC_LICENCE, GCC_LICENCE)
        copyright = "glibc, as Debian packages it for cross-compiling.\n"
        self.assertEqual(self.decide(link_map, "-"), [glibc("2.41-11", GLIBC_ARM64, copyright), libgcc])

    def test_gccs_own_start_files_on_risc_v(self) -> None:
        link_map = taking(libc("exit.lo"), (f"{RISCV64_GCC}/crti.o", f"{RISCV64_GCC}/crtn.o"))
        libgcc = Component("libgcc", "gcc-14", "14.2.0-19", LIBGCC_RISCV64, GCC_LICENCE, GCC_LICENCE)
        self.assertEqual(self.decide(link_map, "riscv64")[0], libgcc)

    def test_what_fails_names_what_it_is(self) -> None:
        # (what, members, objects, musl's folder) -> the words that the failure must hold.
        cases = [
            (
                "a library that no rule knows",
                ((f"{GNU}/libz.a", "inflate.o"),),
                (),
                "x86_64",
                [f"{GNU}/libz.a(inflate.o)", "zlib1g-dev (source zlib)", "rules do not know"],
            ),
            (
                "a library of GCC's that no rule knows",
                ((f"{GCC}/libstdc++.a", "new_op.o"),),
                (),
                "x86_64",
                [f"{GCC}/libstdc++.a(new_op.o)", "libstdc++-12-dev (source gcc-12)", "rules do not know"],
            ),
            (
                "a machine whose folder musl lacks",
                libc("exit.lo"),
                (),
                "vax",
                [f"{MUSL}/libc.a(exit.lo)", "vax"],
            ),
            (
                "glibc from two packages",
                ((f"{GNU}/libc.a", "libc-start.o"), (f"{ARM64}/libc.a", "libc-start.o")),
                (),
                "-",
                ["glibc", "libc6-dev 2.36-9+deb12u4", "libc6-dev-arm64-cross 2.41-11cross1"],
            ),
            (
                "a cross package whose Built-Using names no glibc",
                (("/usr/sh4-linux-gnu/lib/libc.a", "libc-start.o"),),
                (),
                "-",
                ["/usr/sh4-linux-gnu/lib/libc.a(libc-start.o)", "glibc's version cannot be named"],
            ),
            (
                "a half-installed package, of which dpkg has no version",
                (("/usr/lib/i386-linux-musl/libc.a", "exit.lo"),),
                (),
                "i386",
                [
                    "/usr/lib/i386-linux-musl/libc.a(exit.lo)",
                    "musl's version cannot be named",
                    "musl-dev:i386 none",
                ],
            ),
            (
                "a start file that no package owns",
                libc("exit.lo"),
                (f"{MUSL}/crt9.o",),
                "x86_64",
                [f"{MUSL}/crt9.o", "no Debian package owns it"],
            ),
            (
                "an object that no package owns under /lib",
                libc("exit.lo"),
                ("/lib/x86_64-linux-musl/extra.o",),
                "x86_64",
                ["/lib/x86_64-linux-musl/extra.o", "no Debian package owns it"],
            ),
            (
                "an object that no package owns under /lib64",
                libc("exit.lo"),
                ("/lib64/extra.o",),
                "x86_64",
                ["/lib64/extra.o", "no Debian package owns it"],
            ),
            (
                "a member of an archive that no package owns",
                (("/home/user/lib/libextra.a", "extra.o"),),
                (),
                "x86_64",
                ["/home/user/lib/libextra.a(extra.o)", "no Debian package owns it"],
            ),
            (
                "a member that musl's archive lacks",
                libc("nosuch.lo"),
                (),
                "x86_64",
                [f"{MUSL}/libc.a(nosuch.lo)", "no such member"],
            ),
        ]
        for what, members, objects, arch, words in cases:
            with self.subTest(what):
                with self.assertRaises(ReleaseError) as caught:
                    self.decide(taking(members, objects), arch)
                for word in words:
                    self.assertIn(word, str(caught.exception))

    def test_a_copyright_file_missing(self) -> None:
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "root")
            shutil.copytree(self.root, root, symlinks=True)
            for package in ("musl-dev", "libc6-dev"):
                os.remove(os.path.join(root, f"usr/share/doc/{package}/copyright"))
            for members in (libc("exit.lo"), ((f"{GNU}/libc.a", "libc-start.o"),)):
                with self.subTest(members[0][0]):
                    with self.assertRaises(ReleaseError) as caught:
                        components.decide(taking(members), "x86_64", system.NOTICES, root=root)
                    self.assertIn("/usr/share/doc/", str(caught.exception))
                    self.assertIn("copyright file is missing", str(caught.exception))

    def test_no_notice_where_none_is_owed(self) -> None:
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "root")
            shutil.copytree(self.root, root, symlinks=True)
            with open(os.path.join(root, "usr/share/doc/musl-dev/copyright"), "w", encoding="utf-8") as f:
                f.write(
                    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
                    "Files: *\nCopyright: 2005 The Authors\nLicense: public-domain\n"
                    " Permission is hereby granted for crt files to omit\n"
                    " the copyright notice and permission notice otherwise required.\n"
                )
            found = components.decide(taking(libc("exit.lo")), "x86_64", system.NOTICES, root=root)
        text = (
            "Permission is hereby granted for crt files to omit\n"
            "the copyright notice and permission notice otherwise required.\n"
        )
        self.assertEqual(found, [musl(CRT, {CRT: text})])

    def test_this_machines_system_by_default(self) -> None:
        # decide(map, arch, notices) reads this machine's files: a member of an archive that is not
        # there fails as it would in a release.
        with self.assertRaises(ReleaseError) as caught:
            components.decide(taking((("/nonexistent/libc.a", "exit.lo"),)), "x86_64", system.NOTICES)
        self.assertIn("/nonexistent/libc.a(exit.lo)", str(caught.exception))


class RuleTest(unittest.TestCase):
    def test_what_a_file_is_and_its_version(self) -> None:
        cases = [
            ("libc.a", MUSL_DEV, "musl", ("musl", "1.2.3-1")),
            ("rcrt1.o", MUSL_DEV, "musl", ("musl", "1.2.3-1")),
            ("libc.a", LIBC6_DEV, "glibc", ("glibc", "2.36-9+deb12u4")),
            ("libm-2.36.a", LIBC6_DEV, "glibc", ("glibc", "2.36-9+deb12u4")),
            ("Scrt1.o", LIBC6_DEV, "glibc", ("glibc", "2.36-9+deb12u4")),
            ("libc.a", GLIBC_ARM64, "glibc", ("glibc", "2.41-11")),
            ("crtn.o", GLIBC_ARM64, "glibc", ("glibc", "2.41-11")),
            ("crtbeginS.o", LIBGCC_DEV, "libgcc", ("gcc-12", "12.2.0-14+deb12u1")),
            ("libgcc_eh.a", LIBGCC_DEV, "libgcc", ("gcc-12", "12.2.0-14+deb12u1")),
            ("crti.o", LIBGCC_RISCV64, "libgcc", ("gcc-14", "14.2.0-19")),
            ("libgcc.a", LIBGCC_ARM64, "libgcc", ("gcc-14", "14.2.0-19")),
        ]
        for name, package, component, source in cases:
            with self.subTest(f"{name} of {package.name}"):
                rule = components.rule_for(name, package, name)
                self.assertEqual(rule.component, component)
                self.assertEqual(components.source_of(rule, package, name), source)

    def test_what_no_rule_knows(self) -> None:
        # Files of a known package that are not the library's, and a known file of another package.
        cases = [
            ("libstdc++.a", LIBGCC_DEV),
            ("libgcov.a", LIBGCC_DEV),
            ("libasan_preinit.o", LIBGCC_DEV),
            ("libc.so", LIBC6_DEV),
            ("libc.a", dpkg.Package("libc-dev", "1", "newlib", "1", "amd64", ())),
            ("libc.a", dpkg.Package("musl-dev-x", "1", "musl-ports", "1", "amd64", ())),
            ("libgcc.a", dpkg.Package("libgcc-dev", "1", "gcc", "1", "amd64", ())),
        ]
        for name, package in cases:
            with self.subTest(f"{name} of {package.source}"):
                with self.assertRaises(ReleaseError) as caught:
                    components.rule_for(name, package, f"x/{name}")
                self.assertIn(f"x/{name}", str(caught.exception))
                self.assertIn(package.name, str(caught.exception))

    def test_a_version_that_cannot_be_named(self) -> None:
        for what, using in (("none", ""), ("two", "glibc (= 2.41-12), glibc (= 2.41-13)")):
            package = dpkg.Package(
                "libc6-dev-arm64-cross", "2", "cross-toolchain-base", "84", "all", dpkg.built_using(using)
            )
            rule = components.rule_for("libc.a", package, "libc.a")
            with self.subTest(f"{what} glibc in Built-Using"):
                with self.assertRaises(ReleaseError) as caught:
                    components.source_of(rule, package, "x/libc.a")
                self.assertIn("x/libc.a", str(caught.exception))
