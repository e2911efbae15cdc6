import os
import tempfile
import unittest

from a_release import ReleaseError, elf

from . import system


def assembled(sections: tuple[system.Section, ...]) -> bytes:
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "x.o")
        system.assemble(path, sections)
        with open(path, "rb") as f:
            return f.read()


class CodeSectionsTest(unittest.TestCase):
    def test_the_sections_that_hold_code(self) -> None:
        cases: list[tuple[str, tuple[system.Section, ...], tuple[str, ...]]] = [
            ("code only in .text.foo", ((".text.foo", "ax", 4),), (".text.foo",)),
            ("code in .text", ((".text", "ax", 4),), (".text",)),
            ("an empty .text beside .text.foo", ((".text", "ax", 0), (".text.foo", "ax", 4)), (".text.foo",)),
            ("only an empty executable section", ((".text", "ax", 0), (".text.foo", "ax", 0)), ()),
            ("data is not code", ((".text", "ax", 0), (".data", "aw", 8), (".rodata", "a", 8)), ()),
            (
                "each, in the object's order",
                system.INIT + ((".text.f", "ax", 1),),
                (".init", ".fini", ".text.f"),
            ),
        ]
        for what, sections, code in cases:
            with self.subTest(what):
                self.assertEqual(elf.code_sections(assembled(sections)), code)


class CopiesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        scratch = tempfile.TemporaryDirectory()
        cls.addClassCleanup(scratch.cleanup)
        cls.archive = os.path.join(scratch.name, "libx.a")
        members = (
            ("clone.lo", system.compiled("__clone")),
            ("__clone.lo", system.ASSEMBLY),
            ("__set_thread_area.lo", system.compiled("__set_thread_area")),
            ("clone.lo", system.ASSEMBLY),
        )
        system.archive(cls.archive, members, scratch.name)

    archive: str

    def test_each_copy_of_a_name(self) -> None:
        cases = [
            ("a name held twice, in the archive's order", "clone.lo", [(".text.__clone",), (".text",)]),
            ("a name longer than 15 bytes", "__set_thread_area.lo", [(".text.__set_thread_area",)]),
            ("a name that ends another's", "__clone.lo", [(".text",)]),
        ]
        for what, member, code in cases:
            with self.subTest(what):
                self.assertEqual([elf.code_sections(c) for c in elf.copies(self.archive, member)], code)

    def test_a_member_that_the_archive_lacks(self) -> None:
        for member in ("nosuch.lo", "lone.lo", "clone"):
            with self.subTest(member):
                with self.assertRaises(ReleaseError) as caught:
                    elf.copies(self.archive, member)
                self.assertIn(f"({member})", str(caught.exception))
