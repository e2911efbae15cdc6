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
        for name, text, says in (
            ("no map", "a.o: file format elf64-x86-64\n", "no map: no GNU ld link map"),
            ("no member", "Linker script and memory map\n\nLOAD a.o\n", "no member: no archive member"),
        ):
            with self.subTest(name):
                with self.assertRaises(ReleaseError) as caught:
                    linkmap.parse(text, name)
                self.assertIn(says, str(caught.exception))


class StaticPieMapTest(unittest.TestCase):
    """fixtures/musl.map, as ld writes a map: START GROUP, an archive loaded twice, output sections
    whose names are too long for the address to follow on their line, and sections that ld does not
    load (.comment, .gnu.attributes) at address 0."""

    def setUp(self) -> None:
        self.found = linkmap.read(os.path.join(FIXTURES, "musl.map"))

    def test_what_was_taken_and_loaded(self) -> None:
        musl, gcc = "/usr/lib/x86_64-linux-musl", "/usr/lib/gcc/x86_64-linux-gnu/12"
        members = (
            "__libc_start_main exit __environ memcpy setjmp __set_thread_area clone __rem_pio2_large"
            " crypt_blowfish"
        )
        self.assertEqual(self.found.members, tuple((f"{musl}/libc.a", f"{m}.lo") for m in members.split()))
        self.assertEqual(
            self.found.objects,
            (
                f"{musl}/rcrt1.o",
                f"{musl}/crti.o",
                f"{gcc}/crtbeginS.o",
                "CMakeFiles/a.dir/a.cpp.o",
                f"{gcc}/libgcc.a",
                f"{gcc}/libgcc_eh.a",
                f"{musl}/libc.a",
                f"{gcc}/crtendS.o",
                f"{musl}/crtn.o",
            ),
        )
        # crtbeginS.o only by its .note.gnu.property; crtendS.o only by its .eh_frame; libgcc's
        # archives gave nothing; every member of libc.a put bytes in, __environ.lo data only.
        self.assertEqual(
            self.found.filled,
            {f"{musl}/{o}" for o in ("rcrt1.o", "crti.o", "crtn.o")}
            | {f"{gcc}/crtbeginS.o", f"{gcc}/crtendS.o", "CMakeFiles/a.dir/a.cpp.o"}
            | {f"{musl}/libc.a({m}.lo)" for m in members.split()},
        )

    def test_what_puts_bytes_in(self) -> None:
        # Output sections, each with an input section of x.o -> whether x.o put bytes in.
        cases = [
            ("on its line", section(".text", 0x1000, 0x10) + section(".text", 0x1000, 0x10, "x.o"), True),
            (
                "its name on the line above",
                section(".text", 0x1000, 0x10) + section(".text.a_long_name", 0x1000, 0x10, "x.o"),
                True,
            ),
            (
                "the output's address on the next line",
                section(".note.gnu.property", 0x2A8, 0x20)
                + section(".note.gnu.property", 0x2A8, 0x20, "x.o"),
                True,
            ),
            (
                "an output at 0 on the next line",
                section(".riscv.attributes", 0, 0x5A) + section(".riscv.attributes", 0, 0x5A, "x.o"),
                False,
            ),
            ("an output at 0", section(".comment", 0, 0x1F) + section(".comment", 0, 0x1F, "x.o"), False),
            ("empty", section(".text", 0x1000, 0) + section(".text", 0x1000, 0, "x.o"), False),
            (
                "after an unloaded output",
                section(".comment", 0, 0x1F)
                + "\n"
                + section(".text", 0x1000, 0x10)
                + section(".text", 0x1000, 0x10, "x.o"),
                True,
            ),
            (
                "after a loaded output",
                section(".text", 0x1000, 0x10)
                + "\n"
                + section(".comment", 0, 0x1F)
                + section(".comment", 0, 0x1F, "x.o"),
                False,
            ),
        ]
        for what, sections, filled in cases:
            with self.subTest(what):
                found = linkmap.parse(
                    f"{linkmap.MEMBERS_HEADING}\n\nl.a(m.o)\n  x.o (f)\n\n{linkmap.MAP_HEADING}\n\n"
                    + sections,
                    what,
                )
                self.assertEqual(found.filled, {"x.o"} if filled else set())

    def test_a_path_that_holds_a_space(self) -> None:
        text = (
            f"{linkmap.MEMBERS_HEADING}\n\nl.a(m.o)\n  x.o (f)\n\n{linkmap.MAP_HEADING}\n\n"
            "LOAD /usr/local/my lib/x.o\n\n"
            + section(".text", 0x1000, 0x10)
            + section(".text", 0x1000, 0x10, "/usr/local/my lib/x.o")
        )
        found = linkmap.parse(text, "spaces")
        self.assertEqual(
            (found.objects, found.filled), (("/usr/local/my lib/x.o",), {"/usr/local/my lib/x.o"})
        )


def section(name: str, address: int, size: int, file: str = "") -> str:
    """A line of a map as ld writes it: an output section's, or, with its file, an input section's."""
    lead = f" {name}" if file else name
    head = f"{lead:<16}" if len(lead) < 16 else f"{lead}\n{'':16}"
    return f"{head}0x{address:016x}{size:#11x}" + (f" {file}" if file else "") + "\n"
