"""A system for the deciding modules to read, made afresh in a scratch folder: fixtures/root's dpkg
database and copyright files, and musl's libc.a and start files, assembled by this machine's own as
and put into archives by its ar. The objects are x86-64 whichever machine a test places them for:
placement reads only their code sections' names."""

import os
import shutil
import subprocess
import tempfile
import unittest

from . import FIXTURES

ROOT = os.path.join(FIXTURES, "root")
NOTICES = os.path.join(FIXTURES, "notices")
MUSL = "/usr/lib/x86_64-linux-musl"

# A section: its name, its flags as the assembler's .section takes them, and its size ("ax": code;
# 0: an executable section that is empty, as the .text of a C file built with -ffunction-sections).
Section = tuple[str, str, int]


def compiled(*functions: str) -> tuple[Section, ...]:
    return ((".text", "ax", 0),) + tuple((f".text.{f}", "ax", 16) for f in functions)


ASSEMBLY: tuple[Section, ...] = ((".text", "ax", 16),)
START = ((".text", "ax", 16), (".text._start_c", "ax", 16))
INIT = ((".init", "ax", 4), (".fini", "ax", 4))

# libc.a's members in the archive's order: two clone.lo (src/linux/clone.c and
# src/thread/x86_64/clone.s), and names longer than the 15 bytes that ar's header holds.
LIBC = (
    ("__libc_start_main.lo", compiled("__libc_start_main", "__init_libc")),
    ("exit.lo", compiled("exit")),
    ("memcpy.lo", ASSEMBLY),
    ("setjmp.lo", ASSEMBLY),
    ("__set_thread_area.lo", ASSEMBLY),
    ("clone.lo", compiled("__clone")),
    ("clone.lo", ASSEMBLY),
    ("__rem_pio2_large.lo", compiled("__rem_pio2_large")),
    ("crypt_blowfish.lo", compiled("BF_crypt")),
    ("__environ.lo", ((".text", "ax", 0), (".data", "aw", 8))),
)
START_FILES = (("crt1.o", START), ("Scrt1.o", START), ("rcrt1.o", START), ("crti.o", INIT), ("crtn.o", INIT))


def assemble(path: str, sections: tuple[Section, ...]) -> None:
    source = "".join(
        f'.section {name},"{flags}",@progbits\n' + "".join(" .byte 0x90\n" for _ in range(size))
        for name, flags, size in sections
    )
    subprocess.run(["as", "-o", path, "-"], input=source, text=True, check=True)


def archive(path: str, members: tuple[tuple[str, tuple[Section, ...]], ...], scratch: str) -> None:
    """An archive of the members in their order, each added by ar q: a name twice is held twice."""
    for n, (name, sections) in enumerate(members):
        folder = os.path.join(scratch, str(n))
        os.mkdir(folder)
        assemble(os.path.join(folder, name), sections)
        subprocess.run(["ar", "qc", path, os.path.join(folder, name)], check=True)


def make(folder: str) -> None:
    """The system in folder: the fixture root, /lib as merged /usr has it, and musl's objects."""
    # The copy is the test's own, writable also where the source is not, as in a distribution's build.
    shutil.copytree(ROOT, folder, dirs_exist_ok=True, copy_function=shutil.copyfile)
    for path, _, _ in os.walk(folder):
        os.chmod(path, 0o755)
    os.symlink("usr/lib", os.path.join(folder, "lib"))
    musl = os.path.join(folder, MUSL.lstrip("/"))
    os.makedirs(musl)
    with tempfile.TemporaryDirectory() as scratch:
        archive(os.path.join(musl, "libc.a"), LIBC, scratch)
    for name, sections in START_FILES:
        assemble(os.path.join(musl, name), sections)


class SystemTest(unittest.TestCase):
    """A test whose class has a system of its own in self.root."""

    root: str

    @classmethod
    def setUpClass(cls) -> None:
        scratch = tempfile.TemporaryDirectory()
        cls.addClassCleanup(scratch.cleanup)
        cls.root = os.path.join(scratch.name, "root")
        make(cls.root)
