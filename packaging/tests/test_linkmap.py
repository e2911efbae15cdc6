import os
import unittest

from a_release import ReleaseError, linkmap

from . import FIXTURES

LIBC = "/usr/lib/musl/lib/libc.a"
CRTEND = "/usr/lib/gcc/x86_64-linux-gnu/12/crtend.o"


class LinkMapTest(unittest.TestCase):
    def setUp(self) -> None:
        self.found = linkmap.read(os.path.join(FIXTURES, "a.map"))

    def test_members_taken_once_each_in_order(self) -> None:
        self.assertEqual(self.found.members, ((LIBC, "memcpy.lo"), (LIBC, "__libc_start_main.lo")))

    def test_objects_loaded(self) -> None:
        self.assertEqual(
            self.found.objects,
            ("/usr/lib/musl/lib/crt1.o", "/usr/lib/musl/lib/crti.o", "a.o", LIBC, CRTEND),
        )

    def test_what_put_bytes_in(self) -> None:
        # crtend.o's sections are empty, or in .comment at address 0, or discarded.
        self.assertEqual(
            self.found.filled,
            {
                "/usr/lib/musl/lib/crt1.o",
                "/usr/lib/musl/lib/crti.o",
                "a.o",
                f"{LIBC}(memcpy.lo)",
                f"{LIBC}(__libc_start_main.lo)",
            },
        )

    def test_what_is_no_static_link_map(self) -> None:
        for name, text in (
            ("no map", "a.o: file format elf64-x86-64\n"),
            ("no member", "Linker script and memory map\n\nLOAD a.o\n"),
        ):
            with self.subTest(name), self.assertRaises(ReleaseError):
                linkmap.parse(text, name)
