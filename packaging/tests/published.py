"""Sound release archives and their SPDX documents, made from the small fixtures of
fixtures/archive/, for the check's tests to break one rule at a time."""

import gzip
import io
import json
import os
import tarfile
from dataclasses import dataclass
from typing import Any

from a_release import check, dpkg, notices, spdx
from a_release.components import Component

from . import FIXTURES

CONTACT = "Jane Doe <jane@example.org>"
SOURCE_TARBALL = b"a's source, as a stand-in\n"
NOTICES = os.path.join(os.path.dirname(FIXTURES), os.pardir, "notices")
CRT = "LicenseRef-musl-crt-public-domain"
# An ARM program's musl: its memcpy is BSD-2-Clause, its start files public domain.
MUSL = Component(
    "musl",
    "musl",
    "1.2.5-3",
    dpkg.Package("musl-dev", "1.2.5-3", "musl", "1.2.5-3", "armhf", ()),
    f"MIT AND {CRT} AND BSD-2-Clause",
    f"MIT AND {CRT} AND BSD-2-Clause",
    references={CRT: "Permission is hereby granted for crt files to omit the copyright notice.\n"},
)
# Held by a cross package, built from another source than the library's.
LIBGCC = Component(
    "libgcc",
    "gcc-14",
    "14.2.0-19",
    dpkg.Package(
        "libgcc-14-dev-arm64-cross",
        "14.2.0-19cross1",
        "gcc-14-cross",
        "19",
        "all",
        (("gcc-14", "14.2.0-19"),),
    ),
    "GPL-3.0-or-later WITH GCC-exception-3.1",
    "GPL-3.0-or-later WITH GCC-exception-3.1",
)
GLIBC = Component(
    "glibc",
    "glibc",
    "2.41-12+deb13u1",
    dpkg.Package("libc6-dev-powerpc-cross", "2.41-12cross1", "cross-toolchain-base", "84", "all", ()),
    "LGPL-2.1-or-later",
    "NOASSERTION",
)


def _read(folder: str, name: str) -> bytes:
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def _files(components: list[Component], machine: str) -> dict[str, bytes]:
    """What the archive's folder holds: the files of every archive, then each component's notices."""
    files = {
        "LICENSE": b"Copyright 2026 The authors of a\n",
        "README.md": b"# a\n",
        "bin/a": f"a program for {machine}\n".encode(),
        "share/man/man1/a.1": b'.TH A 1 2026 "a 1.0"\n',
    }
    names = {c.name for c in components}
    if "musl" in names:
        files["NOTICE.musl"] = _read(os.path.join(FIXTURES, "archive"), "NOTICE.musl")
    if "glibc" in names:
        with open(os.path.join(NOTICES, "NOTICE.glibc.in"), encoding="utf-8") as f:
            template = f.read()
        files["NOTICE.glibc"] = notices.fill(template, GLIBC, "a-1.0.tar.gz", CONTACT).encode()
        files["COPYING.LGPL-2.1"] = _read(NOTICES, "COPYING.LGPL-2.1")
        files["COPYRIGHT.glibc"] = _read(os.path.join(FIXTURES, "archive"), "COPYRIGHT.glibc")
    return files


@dataclass
class Published:
    """An archive's entries, with their contents, and its document, as a release publishes them."""

    machine: str
    entries: list[tuple[tarfile.TarInfo, bytes | None]]
    document: dict[str, Any]
    tarball: bytes | None = SOURCE_TARBALL
    released: bool = True

    @property
    def name(self) -> str:
        return f"a-1.0-{self.machine}"

    def write(self, folder: str) -> str:
        """Writes the archive, its document and the source tarball into folder: the archive's path."""
        raw = io.BytesIO()
        with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
            for info, data in self.entries:
                tar.addfile(info, io.BytesIO(data) if data is not None else None)
        path = os.path.join(folder, f"{self.name}.tar.gz")
        with open(path, "wb") as f:
            f.write(gzip.compress(raw.getvalue(), mtime=0))
        with open(os.path.join(folder, f"{self.name}.spdx.json"), "w", encoding="utf-8") as f:
            json.dump(self.document, f)
        if self.tarball is not None:
            with open(os.path.join(folder, "a-1.0.tar.gz"), "wb") as f:
                f.write(self.tarball)
        return path

    def entry(self, name: str) -> tarfile.TarInfo:
        return next(info for info, _ in self.entries if info.name == f"a-1.0/{name}")

    def replace(self, name: str, data: bytes) -> None:
        self.entries = [(i, data if i.name == f"a-1.0/{name}" else d) for i, d in self.entries]
        self.entry(name).size = len(data)

    def remove(self, name: str) -> None:
        self.entries = [(i, d) for i, d in self.entries if i.name != f"a-1.0/{name}"]

    def package(self, spdx_id: str) -> dict[str, Any]:
        return next(p for p in self.document["packages"] if p["SPDXID"] == spdx_id)


def entry(
    name: str, mode: int, kind: bytes = tarfile.REGTYPE, size: int = 0, link: str = ""
) -> tarfile.TarInfo:
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.size, info.linkname = kind, mode, size, link
    info.mtime = 1765000000
    return info


def sound(machine: str, components: list[Component], source: bool = True) -> Published:
    """The archive that the release makes for a program that links components, and its document."""
    files = _files(components, machine)
    entries: list[tuple[tarfile.TarInfo, bytes | None]] = [(entry("a-1.0", 0o755, tarfile.DIRTYPE), None)]
    folders = sorted({"/".join(f.split("/")[:n]) for f in files for n in range(1, f.count("/") + 1)})
    entries += [(entry(f"a-1.0/{f}", 0o755, tarfile.DIRTYPE), None) for f in folders]
    for name, data in sorted(files.items()):
        entries.append((entry(f"a-1.0/{name}", 0o755 if name == "bin/a" else 0o644, size=len(data)), data))
    tarball = ("a-1.0.tar.gz", check.sha256_of(SOURCE_TARBALL)) if source else None
    document = spdx.document(
        components,
        f"a-1.0-{machine}",
        "a-1.0",
        check.sha256_of(files["bin/a"]),
        "2026-01-01T00:00:00Z",
        "Copyright 2026 The authors of a",
        tarball,
    )
    return Published(machine, entries, document, SOURCE_TARBALL if source else None, source)
