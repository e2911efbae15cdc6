"""The release's steps, each a subcommand of python3 -m a_release that packaging/'s scripts call.

COMMANDS is their table: a new step is a function and its row."""

import datetime
import json
import os
import shutil
import sys
from dataclasses import dataclass
from typing import Callable

from . import ReleaseError, buildinfo, check, components, linkmap, notices, spdx


def stage(map_file: str, arch: str, source_dir: str, folder: str, sbom: str, tarball: str = "") -> int:
    top = os.path.basename(folder)
    source = None
    if tarball:
        if os.path.basename(tarball) != notices.tarball(top):
            raise ReleaseError(f"{tarball}: the source tarball of {top} is {notices.tarball(top)}")
        try:
            with open(tarball, "rb") as f:
                source = (notices.tarball(top), check.sha256_of(f.read()))
        except OSError as e:
            raise ReleaseError(f"{tarball}: {e.strerror}") from e
    for held, name in check.FROM_SOURCE.items():
        os.makedirs(os.path.dirname(os.path.join(folder, held)), exist_ok=True)
        shutil.copyfile(os.path.join(source_dir, name), os.path.join(folder, held))
    decided = components.decide(linkmap.read(map_file), arch, os.path.join(source_dir, "packaging/notices"))
    contact = notices.contact_for(decided, os.environ.get("A_RELEASE_CONTACT", ""))
    notices.write(decided, folder, notices.tarball(top), contact)
    with open(os.path.join(folder, "bin/a"), "rb") as f:
        sha256 = check.sha256_of(f.read())
    with open(os.path.join(source_dir, "LICENSE"), encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.startswith("Copyright")]
    if not lines:
        raise ReleaseError(f"{source_dir}/LICENSE: no copyright line")
    date = int(os.environ["SOURCE_DATE_EPOCH"])
    created = datetime.datetime.fromtimestamp(date, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    name = os.path.basename(sbom).removesuffix(".spdx.json")
    spdx.write(spdx.document(decided, name, top, sha256, created, lines[0], source), sbom)
    return 0


def check_archive(path: str, into: str, unreleased: bool = False) -> int:
    archive = check.read(path, released=not unreleased)
    sbom = path.removesuffix(".tar.gz") + ".spdx.json"
    try:
        with open(sbom, encoding="utf-8") as f:
            document = json.load(f)
        if not isinstance(document, dict):
            raise ValueError("not a JSON object")
        errors = check.check(document, archive)
    except (OSError, ValueError) as e:
        errors = [f"{os.path.basename(sbom)}: no SPDX document beside the archive: {e}"]
        errors += [f"unsafe: {m}" for m in check.unsafe({}, archive)]
    for error in errors:
        print(f"a_release: {archive.name}: {error}", file=sys.stderr)
    if errors:
        return 1
    check.unpack(archive, into)
    return 0


def contact(given: str) -> int:
    problem = notices.contact_problem(given)
    if problem:
        raise ReleaseError(f"A_RELEASE_CONTACT: {problem}")
    return 0


@dataclass(frozen=True)
class Command:
    # Given the command line's words after the command's name: each --FLAG as FLAG=True.
    run: Callable[..., int]
    arguments: str  # as a usage line names them; [NAME] may be left out, [--FLAG] may be given
    does: str

    def takes(self, flags: list[str], count: int) -> bool:
        words = self.arguments.split()
        named = [w for w in words if not w.startswith("[--")]
        return all(f"[{f}]" in words for f in flags) and (
            len([w for w in named if not w.startswith("[")]) <= count <= len(named)
        )


COMMANDS = {
    "stage": Command(
        stage,
        "MAP ARCH SOURCE_DIR FOLDER SBOM [SOURCE_TARBALL]",
        "Decides what the program whose link map is MAP owes (ARCH: musl's folder for its machine, "
        "from cmake/machines.txt), writes the notices into FOLDER, the archive's top folder, which "
        "holds bin/a already, and the SPDX document to SBOM, which names SOURCE_TARBALL, "
        "a-VERSION.tar.gz, as bin/a's source. SOURCE_DATE_EPOCH dates the document; a glibc "
        "program's written offer names A_RELEASE_CONTACT.",
    ),
    "check": Command(
        check_archive,
        "[--unreleased] ARCHIVE FOLDER",
        "Holds ARCHIVE to the SPDX document beside it, to SPDX 2.3's rules and to the release's, "
        "and where every rule holds, unpacks its folder into FOLDER, which is empty. --unreleased: "
        "the archive of a build that was given no source tarball, which its document then need not "
        "name.",
    ),
    "contact": Command(
        contact,
        "CONTACT",
        "Fails, saying why, unless CONTACT can be whom a glibc archive's written offer names.",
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
    flags = [w for w in argv[1:] if w.startswith("--")]
    words = [w for w in argv[1:] if not w.startswith("--")]
    if not command or not command.takes(flags, len(words)):
        print(usage(), file=sys.stderr, end="")
        return 2
    try:
        return command.run(*words, **{f[2:]: True for f in flags})
    except ReleaseError as e:
        print(f"a_release: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
