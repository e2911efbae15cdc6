"""The code sections of a library's members and of start files, as pyelftools reads them."""

import io
import os
import subprocess
import tempfile

from elftools.elf.constants import SH_FLAGS
from elftools.elf.elffile import ELFFile

from . import ReleaseError


def code_sections(data: bytes) -> tuple[str, ...]:
    """The names of an object's sections that hold code: executable, and not empty."""
    elf = ELFFile(io.BytesIO(data))
    return tuple(
        section.name
        for section in elf.iter_sections()
        if section["sh_flags"] & SH_FLAGS.SHF_EXECINSTR and section["sh_size"] > 0
    )


def copies(archive: str, member: str) -> list[bytes]:
    """Each member of that name: an archive may hold several (musl's libc.a holds two free.lo),
    and a link map does not say which was taken."""
    # GNU ar names a member longer than 15 bytes through a table of names, which python-debian's
    # ArFile does not read: ar itself takes each copy out.
    listed = subprocess.run(["ar", "t", archive], capture_output=True, text=True, check=True)
    count = listed.stdout.splitlines().count(member)
    if count == 0:
        raise ReleaseError(f"{archive}({member}): no such member")
    found = []
    with tempfile.TemporaryDirectory() as scratch:
        for n in range(1, count + 1):
            folder = os.path.join(scratch, str(n))
            os.mkdir(folder)
            subprocess.run(["ar", "xN", str(n), os.path.abspath(archive), member], cwd=folder, check=True)
            with open(os.path.join(folder, member), "rb") as f:
                found.append(f.read())
    return found
