"""The release's steps, each a subcommand of python3 -m a_release that packaging/'s scripts call.

COMMANDS is their table: a new step is a function and its row."""

import datetime
import hashlib
import json
import os
import sys
from dataclasses import dataclass
from typing import Callable

from . import ReleaseError, buildinfo, check, components, dpkg, linkmap, notices, spdx


def stage(map_file: str, arch: str, source_dir: str, folder: str, sbom: str, out: str | None = None) -> int:
    decided = components.decide(linkmap.read(map_file), arch, os.path.join(source_dir, "packaging/notices"))
    contact = notices.contact_for(decided, os.environ.get("A_RELEASE_CONTACT", ""))
    top = os.path.basename(folder)
    notices.write(decided, folder, f"{top}.tar.gz", contact)
    with open(os.path.join(folder, "bin/a"), "rb") as f:
        sha256 = hashlib.sha256(f.read()).hexdigest()
    with open(os.path.join(source_dir, "LICENSE"), encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.startswith("Copyright")]
    if not lines:
        raise ReleaseError(f"{source_dir}/LICENSE: no copyright line")
    date = int(os.environ["SOURCE_DATE_EPOCH"])
    created = datetime.datetime.fromtimestamp(date, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    name = os.path.basename(sbom).removesuffix(".spdx.json")
    spdx.write(spdx.document(decided, name, top, sha256, created, lines[0]), sbom)
    if out:
        with open(out, "w", encoding="utf-8") as f:
            f.write(components.dump(decided))
    return 0


def check_archive(archive: str, components_file: str) -> int:
    with open(components_file, encoding="utf-8") as f:
        decided = components.load(f.read())
    contact = os.environ.get("A_RELEASE_CONTACT", "")
    if any(c.name == "glibc" for c in decided) and not contact:
        raise ReleaseError("set A_RELEASE_CONTACT to whom the glibc archive's written offer must name")
    # a-VERSION-MACHINE-SYSTEM-LIBC.tar.gz holds a-VERSION/.
    folder = "-".join(os.path.basename(archive).split("-")[:2])
    expected = check.Expected(
        folder, check.sha256_of(archive, f"{folder}/bin/a"), decided, dpkg.known_sources()
    )
    errors = check.archive(archive, expected, contact)
    sbom = archive.removesuffix(".tar.gz") + ".spdx.json"
    try:
        with open(sbom, encoding="utf-8") as f:
            document = json.load(f)
    except OSError as e:
        errors.append(f"{sbom}: no SPDX document beside the archive: {e.strerror}")
    else:
        errors += [f"{os.path.basename(sbom)}: {m}" for m in check.document(document, expected)]
    for error in errors:
        print(f"a_release: {error}", file=sys.stderr)
    return 1 if errors else 0


@dataclass(frozen=True)
class Command:
    run: Callable[..., int]  # given the command line's arguments after the command's name
    arguments: str  # as a usage line names them; [NAME] may be left out
    does: str

    def takes(self, count: int) -> bool:
        words = self.arguments.split()
        return len([w for w in words if not w.startswith("[")]) <= count <= len(words)


COMMANDS = {
    "stage": Command(
        stage,
        "MAP ARCH SOURCE_DIR FOLDER SBOM [COMPONENTS]",
        "Decides what the program whose link map is MAP owes (ARCH: musl's folder for its machine, "
        "from cmake/machines.txt), writes the notices into FOLDER, the archive's top folder, which "
        "holds bin/a already, and the SPDX document to SBOM; and the components to COMPONENTS, for "
        "the check. SOURCE_DATE_EPOCH dates the document; a glibc program's written offer names "
        "A_RELEASE_CONTACT.",
    ),
    "check": Command(
        check_archive,
        "ARCHIVE COMPONENTS",
        "Holds ARCHIVE, and the SPDX document beside it, to the components that stage wrote.",
    ),
    "record": Command(
        buildinfo.record,
        "TARBALL OPTIONS OUT",
        "Writes to OUT the record (a-VERSION.buildinfo) of a release made in this system from the "
        "source tarball TARBALL, whose root was made with OPTIONS (packaging/root-options): "
        "SOURCE_DATE_EPOCH and A_RELEASE_CONTACT are its environment.",
    ),
    "rebuild-check": Command(
        buildinfo.rebuild_check,
        "FOLDER OPTIONS PLAN",
        "Checks a published release in FOLDER: its files against SHA256SUMS, the source tarball "
        "against the record, every name of the record against Debian's syntax, and its root's "
        "options against OPTIONS; writes into PLAN what the rebuild takes from the record.",
    ),
    "rebuild-root": Command(
        buildinfo.rebuild_root,
        "RECORD ROOT",
        "Holds the packages installed in the root ROOT to the record RECORD's, naming each difference.",
    ),
    "rebuild-compare": Command(
        buildinfo.rebuild_compare,
        "PUBLISHED REBUILT",
        "Prints, for each file of PUBLISHED's SHA256SUMS, whether REBUILT holds it alike: "
        "reproduced, or differs; fails unless each is reproduced.",
    ),
}


def usage() -> str:
    return "usage:\n" + "".join(
        f"  python3 -m a_release {name} {c.arguments}\n      {c.does}\n" for name, c in COMMANDS.items()
    )


def main(argv: list[str]) -> int:
    command = COMMANDS.get(argv[0]) if argv else None
    if not command or not command.takes(len(argv) - 1):
        print(usage(), file=sys.stderr, end="")
        return 2
    try:
        return command.run(*argv[1:])
    except ReleaseError as e:
        print(f"a_release: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
