"""Holds a release archive, as a user downloads it, to the SPDX document beside it, to SPDX 2.3's
rules, and to the release's rules for what each component that the document names is owed.

It reads only what is published: the archive, its document, and the source tarball where it lies
beside them. The rules are those that the release writes from: components.RULES, licences.KNOWN
and the files of packaging/notices. Each rule is a function that returns what breaks it, so that a
broken archive is told by exactly the rules that it breaks. An archive is outside input: it is
read without writing anything, and unpacked only once every rule holds, which leaves nothing in it
but folders and files inside its folder."""

import hashlib
import os
import posixpath
import re
import tarfile
from dataclasses import dataclass
from typing import Any, Callable

from license_expression import ExpressionError, get_spdx_licensing

from . import ReleaseError, components, dep5, dpkg, licences, notices, spdx
from .components import Component

LICENSING = get_spdx_licensing()
Document = dict[str, Any]
# The templates and texts that notices are written from.
NOTICES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "notices")
# What every archive holds besides its notices: the program, which archive.sh strips into place,
# and files of a's source, which stage copies, by where the archive holds them; and the folders
# that hold them, whose names end in "/".
PROGRAMS = ("bin/a",)
FROM_SOURCE = {"LICENSE": "LICENSE", "README.md": "README.md", "share/man/man1/a.1": "a.1"}
FILES = tuple(
    sorted(
        {*PROGRAMS, *FROM_SOURCE}
        | {path[: i + 1] for path in (*PROGRAMS, *FROM_SOURCE) for i, c in enumerate(path) if c == "/"}
    )
)
SHA256 = re.compile(r"[0-9a-f]{64}")


@dataclass(frozen=True)
class Archive:
    """What the check reads of an archive, and of what lies beside it."""

    name: str  # its file name
    folder: str  # the top folder that its name says it holds, a-VERSION
    members: tuple[tarfile.TarInfo, ...]
    files: dict[str, bytes]  # each regular file in its folder, by its path there
    beside: str | None  # the SHA256 of a's source tarball beside it, if one is there
    released: bool  # held to a release's rules: its document names the source tarball

    @property
    def version(self) -> str:
        return self.folder.removeprefix("a-")


def folder_of(name: str) -> str:
    """a-VERSION-MACHINE-SYSTEM-LIBC.tar.gz holds a-VERSION/."""
    match = re.fullmatch(r"(a-[0-9][0-9.]*)-[^/]+\.tar\.gz", name)
    if not match:
        raise ReleaseError(f"{name}: not a release archive's name, a-VERSION-MACHINE.tar.gz")
    return match[1]


def sha256_of(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def read(path: str, released: bool = True) -> Archive:
    """Reads the archive, writing nothing: its entries, and the content of its folder's files."""
    name = os.path.basename(path)
    folder = folder_of(name)
    files = {}
    try:
        with tarfile.open(path, "r:gz") as tar:
            members = tuple(tar.getmembers())
            for member in members:
                extracted = tar.extractfile(member) if member.isreg() else None
                if extracted and member.name.startswith(folder + "/"):
                    files[member.name.removeprefix(folder + "/")] = extracted.read()
    except (OSError, tarfile.TarError, EOFError) as e:
        raise ReleaseError(f"{path}: no gzip-compressed tar archive: {e}") from e
    beside = None
    tarball = os.path.join(os.path.dirname(path), notices.tarball(folder))
    if os.path.isfile(tarball):
        with open(tarball, "rb") as f:
            beside = sha256_of(f.read())
    return Archive(name, folder, members, files, beside, released)


# The archive's own rules.


def unsafe(document: Document, archive: Archive) -> list[str]:
    """No entry that unpacking would write outside the archive's folder, no link out of it, and no
    device or pipe."""
    errors, seen = [], set()
    inside = archive.folder + "/"
    for member in archive.members:
        name = member.name
        if name.startswith("/"):
            errors.append(f"{name}: an absolute path, which unpacking would write wherever it names")
        elif ".." in name.split("/"):
            errors.append(f'{name}: its ".." leads out of the folder that it is unpacked in')
        elif name != archive.folder and not name.startswith(inside):
            errors.append(f"{name}: outside the archive's folder {inside}")
        if member.issym() or member.islnk():
            start = posixpath.dirname(name) if member.issym() else ""
            target = posixpath.normpath(posixpath.join(start, member.linkname))
            if member.linkname.startswith("/") or not target.startswith(inside):
                kind = "symbolic" if member.issym() else "hard"
                errors.append(f"{name}: a {kind} link to {member.linkname}, outside {inside}")
        if member.ischr() or member.isblk() or member.isfifo():
            errors.append(f"{name}: a device or a pipe, which unpacking would make")
        if name in seen:
            errors.append(f"{name}: named twice, the second over the first")
        seen.add(name)
    return errors


def entries(document: Document, archive: Archive) -> list[str]:
    """The files that every archive holds and the notices that its components are owed, and no
    other; folders and files only, owned by 0/0, programs and folders 0755, other files 0644."""
    owed = [name for component in _named(document)[0] for _, name in _owed(component)]
    wanted = {f"{archive.folder}/"} | {f"{archive.folder}/{f}" for f in FILES + tuple(owed)}
    found = {m.name + ("/" if m.isdir() else "") for m in archive.members}
    errors = []
    if found != wanted:
        errors.append(f"missing: {sorted(wanted - found)} unexpected: {sorted(found - wanted)}")
    for member in archive.members:
        if not (member.isdir() or member.isreg()):
            errors.append(f"{member.name}: neither a folder nor a file")
        if (member.uid, member.gid) != (0, 0):
            errors.append(f"{member.name}: owned by {member.uid}/{member.gid}, not 0/0")
        executable = member.isdir() or member.name.removeprefix(archive.folder + "/") in PROGRAMS
        mode = 0o755 if executable else 0o644
        if member.mode != mode:
            errors.append(f"{member.name}: mode {member.mode:04o}, not {mode:04o}")
    return errors


# SPDX 2.3's rules and the NTIA's minimum elements.


def _packages(document: Document) -> dict[str, dict[str, Any]]:
    return {p.get("SPDXID", ""): p for p in document.get("packages", [])}


def _relationships(document: Document) -> set[tuple[str, str, str]]:
    return {
        (r.get("spdxElementId", ""), r.get("relationshipType", ""), r.get("relatedSpdxElement", ""))
        for r in document.get("relationships", [])
    }


def _related(document: Document, a: str, kind: str) -> list[dict[str, Any]]:
    """The packages that a relates to by kind."""
    packages = _packages(document)
    return [
        packages[y] for x, k, y in sorted(_relationships(document)) if (x, k) == (a, kind) and y in packages
    ]


def _described(document: Document) -> list[dict[str, Any]]:
    return _related(document, "SPDXRef-DOCUMENT", "DESCRIBES")


def _sha256(package: dict[str, Any]) -> str | None:
    sums = [c.get("checksumValue") for c in package.get("checksums", []) if c.get("algorithm") == "SHA256"]
    return sums[0] if len(sums) == 1 else None


def _purls(package: dict[str, Any]) -> list[str]:
    return [
        r.get("referenceLocator", "")
        for r in package.get("externalRefs", [])
        if r.get("referenceType") == "purl"
    ]


def header(document: Document, archive: Archive) -> list[str]:
    errors = []
    wanted = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": archive.name.removesuffix(".tar.gz"),
    }
    errors += [f'{k} is "{document.get(k)}", not "{v}"' for k, v in wanted.items() if document.get(k) != v]
    if not str(document.get("documentNamespace", "")).startswith(("urn:", "https:", "http:")):
        errors.append("no documentNamespace")
    return errors


def creation(document: Document, archive: Archive) -> list[str]:
    """Who made the document, the tool among them, and when."""
    info = document.get("creationInfo", {})
    creators = info.get("creators", [])
    errors = []
    if not any(re.fullmatch(r"Tool: \S+", c) for c in creators):
        errors.append("its creators name no tool")
    if not any(re.fullmatch(r"(Organization|Person): .+", c) for c in creators):
        errors.append("its creators name no organization or person")
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", str(info.get("created", ""))):
        errors.append(f"created is \"{info.get('created')}\", no time in UTC")
    return errors


def ntia(document: Document, archive: Archive) -> list[str]:
    """Each package has a name, a version and a supplier."""
    errors = []
    for spdx_id, package in _packages(document).items():
        if not package.get("name") or not package.get("versionInfo"):
            errors.append(f"{spdx_id} has no name or no versionInfo")
        if not re.fullmatch(r"(Organization|Person): .+", str(package.get("supplier", ""))):
            errors.append(f"{spdx_id} names no supplier")
    return errors


def relationships(document: Document, archive: Archive) -> list[str]:
    """Every relationship relates elements of the document, the document describes one package,
    and every package is related."""
    ids = set(_packages(document)) | {"SPDXRef-DOCUMENT"}
    related = _relationships(document)
    errors = [
        f"{a} {kind} {b}: {b if a in ids else a} is not in the document"
        for a, kind, b in sorted(related)
        if not {a, b} <= ids
    ]
    if len(_described(document)) != 1:
        errors.append("it describes no single package")
    unrelated = sorted(ids - {s for r in related for s in (r[0], r[2])})
    if unrelated:
        errors.append(f"no relationship names {unrelated}")
    return errors


def expressions(document: Document, archive: Archive) -> list[str]:
    """Every licence expression is valid SPDX, written as license_expression writes it; a LicenseRef
    stands when the document gives its text. NOASSERTION stands too."""
    texts = {i.get("licenseId") for i in document.get("hasExtractedLicensingInfos", [])}
    errors = []
    for package in document.get("packages", []):
        for field in ("licenseConcluded", "licenseDeclared"):
            expression = package.get(field, "")
            if expression == "NOASSERTION":
                continue
            info = LICENSING.validate(expression, strict=True)
            found = [e for e in info.errors if not e.startswith("Unknown license key")]
            found += [
                f"unknown licence {key}"
                for key in LICENSING.unknown_license_keys(expression)
                if not (key.startswith("LicenseRef-") and key in texts)
            ]
            if found:
                errors.append(
                    f"{package.get('name')}'s {field} \"{expression}\" is no valid SPDX expression: "
                    + "; ".join(found)
                )
            elif str(LICENSING.parse(expression, strict=True)) != expression:
                errors.append(
                    f"{package.get('name')}'s {field} \"{expression}\" should read "
                    f'"{LICENSING.parse(expression, strict=True)}"'
                )
    return errors


def _keys(expression: str) -> set[str]:
    """The licences and exceptions that an expression names; none where it cannot be read, which
    expressions() reports."""
    try:
        return set(LICENSING.license_keys(expression))
    except ExpressionError:
        return set()


def texts(document: Document, archive: Archive) -> list[str]:
    """Each LicenseRef that an expression names has a text, and no text is given that none names."""
    given = {
        i.get("licenseId"): i.get("extractedText") for i in document.get("hasExtractedLicensingInfos", [])
    }
    named = set()
    for package in document.get("packages", []):
        for field in ("licenseConcluded", "licenseDeclared"):
            named |= {k for k in _keys(package.get(field, "")) if k.startswith("LicenseRef-")}
    errors = [f"no text of {r}" for r in sorted(named) if not given.get(r)]
    unused = sorted(set(given) - named, key=str)
    if unused:
        errors.append(f"texts of licences that nothing names: {unused}")
    return errors


# What the document says of bin/a and of its source.


def program(document: Document, archive: Archive) -> list[str]:
    """The package described is the archive's bin/a, with its SHA256, version and purl."""
    described = _described(document)
    if len(described) != 1:
        return []  # relationships() says so
    found = described[0]
    errors = []
    if found.get("packageFileName") != f"{archive.folder}/bin/a":
        errors.append(f"it describes {found.get('packageFileName')}, not {archive.folder}/bin/a")
    sha256 = sha256_of(archive.files.get("bin/a", b""))
    if _sha256(found) != sha256:
        errors.append(f"bin/a's SHA256 is {_sha256(found)}, the archive's bin/a's {sha256}")
    if found.get("name") != "a" or found.get("versionInfo") != archive.version:
        errors.append(f"bin/a's package is not a {archive.version}")
    if _purls(found) != [f"pkg:generic/a@{archive.version}"]:
        errors.append(f"bin/a's package has no purl pkg:generic/a@{archive.version}: {_purls(found)}")
    return errors


def source(document: Document, archive: Archive) -> list[str]:
    """bin/a was generated from a's source tarball, a-VERSION.tar.gz, whose SHA256 the document
    gives, and its sourceInfo says so; where the tarball lies beside the archive, it is that one. An
    archive not held to a release's rules may name none."""
    described = _described(document)
    if len(described) != 1:
        return []
    sources = _related(document, described[0]["SPDXID"], "GENERATED_FROM")
    tarball = notices.tarball(archive.folder)
    if not sources and not archive.released:
        return []
    if len(sources) != 1:
        return [f"bin/a is generated from no single source, as a release's names {tarball}"]
    found, errors = sources[0], []
    sha256 = _sha256(found)
    if found.get("packageFileName") != tarball or not sha256 or not SHA256.fullmatch(sha256):
        errors.append(f"bin/a's source is not {tarball} with its SHA256")
    elif not {tarball, sha256} <= set(str(described[0].get("sourceInfo", "")).replace(",", " ").split()):
        errors.append(f"bin/a's sourceInfo does not name {tarball} and its SHA256 {sha256}")
    if archive.beside and archive.beside != sha256:
        errors.append(f"the SHA256 of {tarball} beside the archive is {archive.beside}, not {sha256}")
    return errors


# What the document says of each component, and what the archive owes it.


def _rule(name: str) -> components.Rule | None:
    """The rule of a component, by its name."""
    return next((r for r in components.RULES if r.component == name), None)


def _source_purl(package: dict[str, Any]) -> tuple[str, str] | None:
    """The Debian source package and version that the package's purl names, if that version is its
    versionInfo."""
    parsed = [spdx.parse_purl(p) for p in _purls(package)]
    if len(parsed) != 1 or not parsed[0] or parsed[0][2] != "source":
        return None
    name, version, _ = parsed[0]
    return (name, version) if version == package.get("versionInfo") else None


def _named(document: Document) -> tuple[list[Component], list[str]]:
    """The components that the document says bin/a links statically, each with the package that
    holds it and that package's source; and what keeps others from being told."""
    described = _described(document)
    if len(described) != 1:
        return [], []
    found, errors = [], []
    for library in _related(document, described[0]["SPDXID"], "STATIC_LINK"):
        name = library.get("name", "")
        built = _source_purl(library)
        holders = [
            p
            for p in document.get("packages", [])
            if (p.get("SPDXID"), "CONTAINS", library["SPDXID"]) in _relationships(document)
        ]
        holder = holders[0] if len(holders) == 1 else {}
        held = [spdx.parse_purl(p) for p in _purls(holder)]
        sources = _related(document, holder.get("SPDXID", ""), "GENERATED_FROM")
        holder_source = _source_purl(sources[0]) if len(sources) == 1 else None
        if not _rule(name):
            errors.append(f"{name}: a component that the release's rules do not know")
        elif not built:
            errors.append(f"{name}: its purl names no Debian source package of its versionInfo")
        elif len(held) != 1 or not held[0] or held[0][:2] != (holder.get("name"), holder.get("versionInfo")):
            errors.append(f"{name}: no single Debian package, named by its purl, holds it")
        elif not holder_source:
            errors.append(f"{name}: its package {holder['name']} is generated from no Debian source package")
        else:
            package = dpkg.Package(held[0][0], held[0][1], *holder_source, held[0][2], ())
            declared, concluded = library.get("licenseDeclared", ""), library.get("licenseConcluded", "")
            found.append(Component(name, built[0], built[1], package, declared, concluded))
    return found, errors


def linked(document: Document, archive: Archive) -> list[str]:
    """Each component that bin/a links is one that the release's rules know, traced to its Debian
    packages, and licensed as they say: concluded where its notice is decided member by member, not
    where Debian's copyright file is carried whole."""
    found, errors = _named(document)
    for component in found:
        rule = _rule(component.name)
        assert rule
        if rule.licence != components.PLACED and component.declared != licences.expression([rule.licence]):
            errors.append(f"{component.name}'s licence is {component.declared}, not {rule.licence}")
        concluded = rule.concluded(component.declared)
        if component.concluded != concluded:
            errors.append(f"{component.name}'s concluded licence is {component.concluded}, not {concluded}")
    return errors


def _known(component: str) -> dict[str, licences.Known]:
    return {k.spdx: k for k in licences.KNOWN if k.component == component}


def _owed(component: Component) -> list[tuple[str, str]]:
    """The notices that the release's rules ask of a component: each as its rule names it (a file
    of packaging/notices, COPYRIGHT, or PLACED for the notice decided member by member), and by its
    name in the archive."""
    rule = _rule(component.name)
    assert rule
    owed = [(notice, rule.notice_name(notice)) for notice in rule.notices]
    if rule.licence == components.PLACED:
        known = _known(component.name)
        if any(k in known and known[k].owes_notice for k in _keys(component.declared)):
            owed.append((components.PLACED, rule.placed_notice))
    return owed


# Where a written offer names whom to ask, as notices.fill is given it.
CONTACT_MARK = "\x00contact\x00"


def _filled(component: Component, notice: str, text: str, archive: Archive) -> list[str]:
    """A template, filled with what the document says of the component: its contact is what stands
    in the contact's place, and is one that the release's rule allows."""
    with open(os.path.join(NOTICES, notice + ".in"), encoding="utf-8") as f:
        template = f.read()
    wanted = notices.fill(template, component, notices.tarball(archive.folder), CONTACT_MARK).split("\n")
    lines = text.split("\n")
    contact = ""
    for number, line in enumerate(wanted):
        if CONTACT_MARK in line and number < len(lines):
            before, after = line.split(CONTACT_MARK)
            got = lines[number]
            if got.startswith(before) and got.endswith(after) and len(got) >= len(before) + len(after):
                contact = got[len(before) : len(got) - len(after)]
    problem = notices.contact_problem(contact)
    errors = [f"{notice}: {problem}"] if problem else []
    wanted = [line.replace(CONTACT_MARK, contact) for line in wanted]
    for number, (want, got) in enumerate(zip(wanted + [""] * len(lines), lines + [""] * len(wanted))):
        if want != got:
            errors.append(
                f'{notice}: line {number + 1} reads "{got}", where {notice}.in filled with what the '
                f'document says of {component.name} reads "{want}"'
            )
            break
    return errors


def _placed(component: Component, notice: str, text: str) -> list[str]:
    """A notice decided member by member holds, below its heading, the copyright file's stanzas
    (DEP-5): a text for each licence that the component's expression names and owes a notice for,
    and none for a licence that it leaves out."""
    body = text.split("\n\n", 1)[1] if "\n\n" in text else ""
    form = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
    try:
        parsed = dep5.parse((form + body).splitlines(keepends=True), notice)
    except ReleaseError as e:
        return [str(e)]
    carried, named, errors = set(), set(), []
    for stanza in parsed.stanzas:
        try:
            texts, _ = licences.named(parsed, stanza)
            named |= {n for n, _ in texts}
            files = " ".join(stanza.patterns)
            carried |= {licences.known(component.name, n, t, notice, files).spdx for n, t in texts}
        except ReleaseError as e:
            errors.append(str(e))
    # A licence's text stands for the stanzas that name it, whose copyright lines it asks to keep.
    errors += [
        f"{notice}: the text of {n}, which no stanza names" for n in sorted(set(parsed.licences) - named)
    ]
    keys = _keys(component.declared)
    known = _known(component.name)
    errors += [
        f"{component.name}'s licence names {k}, which the release's licences do not know"
        for k in sorted(keys - set(known))
    ]
    owed = {k for k in keys if k in known and known[k].owes_notice}
    errors += [
        f"{notice}: no text of {k}, which {component.name}'s licence names" for k in sorted(owed - carried)
    ]
    errors += [
        f"{notice}: a text of {k}, which {component.name}'s licence leaves out"
        for k in sorted(carried - keys)
    ]
    return errors


def owed_notices(document: Document, archive: Archive) -> list[str]:
    """Each notice that a component is owed says what the release's rules ask: a template filled
    with what the document says of it, a text of packaging/notices as it is, Debian's copyright
    file, or the stanzas of the licences that its expression names."""
    errors = []
    for component in _named(document)[0]:
        for notice, name in _owed(component):
            data = archive.files.get(name)
            if data is None:
                continue  # what entries() reports
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError:
                errors.append(f"{name}: not UTF-8")
                continue
            if notice == components.PLACED:
                errors += _placed(component, name, text)
            elif notice == components.COPYRIGHT:
                if not text.strip():
                    errors.append(
                        f"{name}: empty, where Debian's copyright file for {component.name} belongs"
                    )
            elif notice.endswith(".in"):
                errors += _filled(component, name, text, archive)
            else:
                with open(os.path.join(NOTICES, notice), encoding="utf-8") as f:
                    if text != f.read():
                        errors.append(f"{name}: not packaging/notices/{notice}")
    return errors


RULES: tuple[Callable[[Document, Archive], list[str]], ...] = (
    unsafe,
    entries,
    header,
    creation,
    ntia,
    relationships,
    expressions,
    texts,
    program,
    source,
    linked,
    owed_notices,
)


def check(document: Document, archive: Archive) -> list[str]:
    """What breaks each rule, named by it."""
    return [f"{rule.__name__}: {message}" for rule in RULES for message in rule(document, archive)]


def unpack(archive: Archive, into: str) -> None:
    """Writes the archive's folder's folders and files into the empty folder into: only those,
    and only where unsafe() finds nothing, so that nothing lands outside it."""
    if unsafe({}, archive):
        raise ReleaseError(f"{archive.name}: not unpacked, since it is unsound")
    if os.listdir(into):
        raise ReleaseError(f"{archive.name}: not unpacked into {into}, which is not empty")
    for member in archive.members:
        target = os.path.join(into, member.name.removeprefix(archive.folder).lstrip("/"))
        if member.isdir():
            os.makedirs(target, exist_ok=True)
        elif member.isreg():
            os.makedirs(os.path.dirname(target), exist_ok=True)
            fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, member.mode & 0o755)
            with os.fdopen(fd, "wb") as out:
                out.write(archive.files[member.name.removeprefix(archive.folder + "/")])
