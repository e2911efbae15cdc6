"""The release's record, a-VERSION.buildinfo, in Debian's form (deb-buildinfo(5)), and its reading
by the rebuild, which holds every name that it takes from the record to Debian's syntax.

The record names the source tarball, the release's one input, and its commit; the environment that
the release's bytes depend on; and the root it was built in, as dpkg and apt have it: the build
architecture, Debian's point release, the Date of each Release file that apt's lists hold, every
installed package with its architecture and version, and mmdebstrap's options, which
packaging/root-options holds. Nothing in it varies between two builds of one commit in two roots
made alike, so that the record is reproduced too.

python-debian's deb822 writes and reads it. deb-buildinfo(5) has no fields for the commit, the
point release, the archive's dates or the root's options: those are X- fields, as deb-control(5)
names a field of a package's own.
"""

import hashlib
import os
import platform
import re
import subprocess
import sys
import tarfile
from dataclasses import dataclass

from debian.deb822 import BuildInfo, Release

from . import ReleaseError

SOURCE = "a"
# What the release's bytes depend on beside the source and the root: the time that dates every
# file, and whom glibc's written offer names.
ENVIRONMENT = ("A_RELEASE_CONTACT", "SOURCE_DATE_EPOCH")
# Every checksum that deb-buildinfo(5) asks of each file, by hashlib's name.
CHECKSUMS = (("Checksums-Md5", "md5"), ("Checksums-Sha1", "sha1"), ("Checksums-Sha256", "sha256"))

# Debian's syntax (deb-control(5), deb-version(7), dpkg-architecture(1)). A name read from a record
# reaches a command line only once it is held to these.
PACKAGE_NAME = re.compile(r"[a-z0-9][a-z0-9+.-]+")
ARCHITECTURE = re.compile(r"[a-z0-9][a-z0-9-]*")
CODENAME = re.compile(r"[a-z]+")
POINT_RELEASE = re.compile(r"[0-9]+(\.[0-9]+)*")
COMMIT = re.compile(r"[0-9a-f]{40}|[0-9a-f]{64}")
PROJECT_VERSION = re.compile(r"[0-9]+(\.[0-9]+)*")
EPOCH = re.compile(r"[0-9]+")
REVISION = re.compile(r"[A-Za-z0-9+.~]+")


def is_version(version: str) -> bool:
    """Whether a Debian version is well formed: [epoch:]upstream[-revision], the upstream part
    starting with a digit, holding a colon only after an epoch and a hyphen only before a
    revision."""
    epoch, colon, rest = version.partition(":")
    if not colon:
        rest = version
    elif not EPOCH.fullmatch(epoch):
        return False
    upstream, hyphen, revision = rest.rpartition("-")
    if not hyphen:
        upstream = rest
    elif not REVISION.fullmatch(revision):
        return False
    allowed = "A-Za-z0-9.+~" + (":" if colon else "") + (r"\-" if hyphen else "")
    return re.fullmatch(f"[0-9][{allowed}]*", upstream) is not None


@dataclass(frozen=True, order=True)
class Package:
    name: str
    architecture: str
    version: str


@dataclass(frozen=True, order=True)
class Archive:
    """A Release file of apt's lists: the archive's suite and the time that it was made."""

    origin: str
    codename: str
    date: str


@dataclass(frozen=True)
class Root:
    """What the build's root holds, and how it was made."""

    architecture: str
    point_release: str
    codename: str
    archives: tuple[Archive, ...]
    packages: tuple[Package, ...]
    options: tuple[str, ...]


@dataclass(frozen=True)
class Source:
    """The source tarball: its name, size and checksums by hashlib's name, and its commit."""

    name: str
    size: int
    checksums: dict[str, str]
    commit: str


@dataclass(frozen=True)
class Record:
    version: str
    source: Source
    # By name, each of ENVIRONMENT that was set.
    environment: dict[str, str]
    root: Root


def _lines(values: list[str]) -> str:
    """A field of one value a line, as deb822 writes it: the first line empty."""
    return "".join(f"\n {value}" for value in values)


def _quoted(name: str, value: str) -> str:
    # deb-buildinfo(5) escapes only the double quote: a backslash or a line end cannot be written.
    if "\\" in value or not value.isprintable():
        raise ReleaseError(f"{name}: a value with a backslash or a control character cannot be recorded")
    return name + '="' + value.replace('"', '\\"') + '"'


def write(record: Record) -> str:
    """The record's text."""
    source, root = record.source, record.root
    info = BuildInfo()
    info["Format"] = "1.0"
    info["Source"] = SOURCE
    # The one file that the record names is the source; the archives, for machines that are not
    # all Debian architectures, are named by SHA256SUMS beside it.
    info["Architecture"] = "source"
    info["Version"] = record.version
    for field, algorithm in CHECKSUMS:
        # deb822 takes a field of several parts as a list of them, though its hints say str.
        files = [{algorithm: source.checksums[algorithm], "size": str(source.size), "name": source.name}]
        info[field] = files  # type: ignore[assignment]
    info["Build-Architecture"] = root.architecture
    packages = [f"{p.name}:{p.architecture} (= {p.version})" for p in sorted(root.packages)]
    info["Installed-Build-Depends"] = ",".join(_lines([p]) for p in packages)
    info["Environment"] = _lines([_quoted(n, v) for n, v in sorted(record.environment.items())])
    info["X-Commit"] = source.commit
    info["X-Debian-Release"] = f"{root.point_release} {root.codename}"
    info["X-Debian-Archives"] = _lines([f"{a.origin} {a.codename} {a.date}" for a in sorted(root.archives)])
    info["X-Root-Options"] = _lines(list(root.options))
    return str(info.dump())


def _single(info: BuildInfo, field: str, problems: list[str]) -> str:
    value = str(info.get(field, "")).strip()
    if not value or "\n" in value:
        problems.append(f"{field}: one value needed, not {value!r}")
    return value


def _listed(info: BuildInfo, field: str) -> list[str]:
    return [line.strip() for line in str(info.get(field, "")).splitlines() if line.strip()]


def _package(relation: list[dict[str, object]], problems: list[str]) -> Package | None:
    """One entry of Installed-Build-Depends, name:architecture (= version), held to Debian's
    syntax."""
    if len(relation) != 1:
        problems.append(f"Installed-Build-Depends: {relation}: one package an entry")
        return None
    entry = relation[0]
    name, architecture, version = entry["name"], entry["archqual"], entry["version"]
    if entry["arch"] or entry["restrictions"]:
        problems.append(f"Installed-Build-Depends: {name}: no architecture list or restriction")
    elif not isinstance(name, str) or not PACKAGE_NAME.fullmatch(name):
        problems.append(f"Installed-Build-Depends: {name!r} is not a Debian package name")
    elif not isinstance(architecture, str) or not ARCHITECTURE.fullmatch(architecture):
        problems.append(f"Installed-Build-Depends: {name}: {architecture!r} is not a Debian architecture")
    elif not isinstance(version, tuple) or version[0] != "=" or not is_version(version[1]):
        problems.append(f"Installed-Build-Depends: {name}:{architecture}: {version!r} is not = a version")
    else:
        return Package(name, architecture, version[1])
    return None


def read(text: str) -> Record:
    """A record as the rebuild takes it: every name that reaches a command held to Debian's
    syntax, every value to its own. Fails naming each field that breaks them."""
    problems: list[str] = []
    info = BuildInfo(text.splitlines(keepends=True))
    for field, expected in (("Format", "1.0"), ("Source", SOURCE), ("Architecture", "source")):
        if _single(info, field, problems) != expected:
            problems.append(f"{field}: not {expected}")
    version = _single(info, "Version", problems)
    if not PROJECT_VERSION.fullmatch(version):
        problems.append(f"Version: {version!r} is not a's version")
    name = f"a-{version}.tar.gz"
    checksums: dict[str, str] = {}
    sizes = set()
    for field, algorithm in CHECKSUMS:
        files = info.get(field, [])
        if len(files) != 1 or files[0]["name"] != name:
            problems.append(f"{field}: the source tarball {name} alone")
            continue
        digest = files[0][algorithm]
        if not re.fullmatch(f"[0-9a-f]{{{hashlib.new(algorithm).digest_size * 2}}}", digest):
            problems.append(f"{field}: {digest!r} is no {algorithm}")
        checksums[algorithm] = digest
        sizes.add(files[0]["size"])
    if len(sizes) != 1 or not next(iter(sizes)).isdigit():
        problems.append(f"the checksums' sizes: {sorted(sizes)}, not one size")
    architecture = _single(info, "Build-Architecture", problems)
    if not ARCHITECTURE.fullmatch(architecture):
        problems.append(f"Build-Architecture: {architecture!r} is not a Debian architecture")
    packages = []
    for relation in info.relations["installed-build-depends"] or []:
        package = _package(relation, problems)
        if package:
            packages.append(package)
    if len({(p.name, p.architecture) for p in packages}) != len(packages):
        problems.append("Installed-Build-Depends: a package named twice")
    try:
        environment = info.get_environment()
    except ValueError as e:
        problems.append(f"Environment: {e}")
        environment = {}
    for key, value in environment.items():
        if key not in ENVIRONMENT:
            problems.append(f"Environment: {key!r} is none of {', '.join(ENVIRONMENT)}")
        elif "\\" in value or not value.isprintable():
            problems.append(f"Environment: {key}: a backslash or a control character")
    if not EPOCH.fullmatch(environment.get("SOURCE_DATE_EPOCH", "")):
        problems.append("Environment: SOURCE_DATE_EPOCH is no time in seconds")
    commit = _single(info, "X-Commit", problems)
    if not COMMIT.fullmatch(commit):
        problems.append(f"X-Commit: {commit!r} is no commit id")
    point_release, _, codename = _single(info, "X-Debian-Release", problems).partition(" ")
    if not POINT_RELEASE.fullmatch(point_release) or not CODENAME.fullmatch(codename):
        problems.append("X-Debian-Release: not a point release and a code name, as in 13.3 trixie")
    archives = []
    for line in _listed(info, "X-Debian-Archives"):
        origin, _, rest = line.partition(" ")
        suite, _, date = rest.partition(" ")
        archives.append(Archive(origin, suite, date))
    if problems:
        raise ReleaseError("\n".join(problems))
    size = int(next(iter(sizes)))
    return Record(
        version,
        Source(name, size, checksums, commit),
        environment,
        Root(
            architecture,
            point_release,
            codename,
            tuple(archives),
            tuple(packages),
            tuple(_listed(info, "X-Root-Options")),
        ),
    )


def checksums_of(path: str) -> tuple[int, dict[str, str]]:
    """A file's size and its digests by each of CHECKSUMS' algorithms."""
    digests = {algorithm: hashlib.new(algorithm) for _, algorithm in CHECKSUMS}
    size = 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            size += len(chunk)
            for digest in digests.values():
                digest.update(chunk)
    return size, {algorithm: digest.hexdigest() for algorithm, digest in digests.items()}


def installed(admindir: str | None = None) -> tuple[Package, ...]:
    """Every package that dpkg lists, in this system or the one whose database is admindir."""
    command = ["dpkg-query", "-W", "-f=${Package}\t${Architecture}\t${Version}\n"]
    if admindir:
        command.insert(1, f"--admindir={admindir}")
    found = subprocess.run(command, capture_output=True, text=True, check=False)
    if found.returncode != 0:
        raise ReleaseError(f"dpkg-query: {found.stderr.strip()}")
    return tuple(sorted(Package(*line.split("\t")) for line in found.stdout.splitlines()))


def archives(lists: str) -> tuple[Archive, ...]:
    """The archives that apt's lists came from: each Release file's origin, code name and Date."""
    found = set()
    for name in sorted(os.listdir(lists)):
        if name.endswith(("_InRelease", "_Release")):
            with open(os.path.join(lists, name), "rb") as f:
                release = Release(f)
            fields = [str(release.get(key, "")) for key in ("Origin", "Codename", "Date")]
            if not all(fields) or any(" " in value for value in fields[:2]):
                raise ReleaseError(f"{lists}/{name}: no Date, or no Origin and Codename of one word each")
            found.add(Archive(*fields))
    if not found:
        raise ReleaseError(f"{lists} holds no Release file: was the root made with packaging/root-options?")
    return tuple(sorted(found))


def read_options(path: str) -> tuple[str, ...]:
    """packaging/root-options: mmdebstrap's options, one a line."""
    with open(path, encoding="utf-8") as f:
        return tuple(line.rstrip("\n") for line in f if line.strip())


def commit_of(tarball: str, version: str) -> str:
    """The commit that git archive named in the tarball's packaging/commit-id."""
    try:
        with tarfile.open(tarball) as tar:
            member = tar.extractfile(f"a-{version}/packaging/commit-id")
            commit = member.read().decode().strip() if member else ""
    except (OSError, KeyError, tarfile.TarError) as e:
        raise ReleaseError(f"{tarball}: no a-{version}/packaging/commit-id: {e}") from e
    if not COMMIT.fullmatch(commit):
        raise ReleaseError(f"{tarball}: packaging/commit-id reads {commit!r}, no commit id")
    return commit


def _report(problems: list[str]) -> int:
    for problem in problems:
        print(f"a_release: {problem}", file=sys.stderr)
    return 1 if problems else 0


def record(tarball: str, options: str, out: str) -> int:
    """Writes the record of a release made from the source tarball TARBALL in this system, whose
    root was made with OPTIONS (packaging/root-options)."""
    name = os.path.basename(tarball)
    version = name.removeprefix("a-").removesuffix(".tar.gz")
    if not PROJECT_VERSION.fullmatch(version) or name != f"a-{version}.tar.gz":
        raise ReleaseError(f"{tarball}: not a-VERSION.tar.gz")
    size, checksums = checksums_of(tarball)
    architecture = subprocess.run(
        ["dpkg", "--print-architecture"], capture_output=True, text=True, check=True
    ).stdout.strip()
    with open("/etc/debian_version", encoding="utf-8") as f:
        point_release = f.read().strip()
    root = Root(
        architecture,
        point_release,
        platform.freedesktop_os_release().get("VERSION_CODENAME", ""),
        archives("/var/lib/apt/lists"),
        installed(),
        read_options(options),
    )
    environment = {key: os.environ[key] for key in ENVIRONMENT if key in os.environ}
    source = Source(name, size, checksums, commit_of(tarball, version))
    with open(out, "w", encoding="utf-8") as f:
        f.write(write(Record(version, source, environment, root)))
    return 0


# A file name of SHA256SUMS: in its folder, and no option to any tool.
FILE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*")


def read_sums(path: str) -> list[tuple[str, str]]:
    """SHA256SUMS, as sha256sum writes it: each file's name and SHA256."""
    sums = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            digest, _, name = line.rstrip("\n").partition(" ")
            name = name[1:] if name[:1] in (" ", "*") else name
            if not re.fullmatch("[0-9a-f]{64}", digest) or not FILE_NAME.fullmatch(name):
                raise ReleaseError(f"{path}: {line.rstrip()!r} is no SHA256 and file name of this folder")
            sums.append((name, digest))
    if not sums:
        raise ReleaseError(f"{path} names no file")
    return sums


def _sha256(path: str) -> str | None:
    try:
        return checksums_of(path)[1]["sha256"]
    except FileNotFoundError:
        return None


def check_release(folder: str, options: str) -> Record:
    """The published release in FOLDER, before the rebuild takes anything from it: every file as
    SHA256SUMS says, one record among them, and the source tarball as the record says. The
    record's root options must be OPTIONS', which the rebuild makes its root with."""
    sums = read_sums(os.path.join(folder, "SHA256SUMS"))
    problems = []
    for name, digest in sums:
        found = _sha256(os.path.join(folder, name))
        if found != digest:
            problems.append(f"{name}: {'missing' if found is None else 'not'} as SHA256SUMS says")
    records = [name for name, _ in sums if name.endswith(".buildinfo")]
    if len(records) != 1:
        problems.append(f"SHA256SUMS names {len(records)} records (.buildinfo), not one")
    if problems:
        raise ReleaseError("\n".join(problems))
    with open(os.path.join(folder, records[0]), encoding="utf-8") as f:
        recorded = read(f.read())
    if records[0] != f"a-{recorded.version}.buildinfo":
        raise ReleaseError(f"{records[0]}: a {recorded.version}'s record is a-{recorded.version}.buildinfo")
    source = recorded.source
    path = os.path.join(folder, source.name)
    if not os.path.exists(path) or checksums_of(path) != (source.size, source.checksums):
        raise ReleaseError(f"{source.name} is not the source tarball that {records[0]} names")
    own = read_options(options)
    if own != recorded.root.options:
        raise ReleaseError(
            f"the record's root was made with other options than {options} gives: "
            f"{' '.join(recorded.root.options)}, not {' '.join(own)}"
        )
    return recorded


def rebuild_check(folder: str, options: str, plan: str) -> int:
    """Checks the published release in FOLDER (check_release) and writes into PLAN, one a file,
    what the rebuild takes from its record: the suite, the architectures (the build's first),
    the packages as apt takes them (name:architecture=version, one a line), the environment
    (NAME=value, each ended by a NUL), and the names of the source tarball and the record."""
    try:
        recorded = check_release(folder, options)
    except ReleaseError as e:
        return _report(str(e).splitlines())
    root = recorded.root
    foreign = sorted({p.architecture for p in root.packages} - {root.architecture, "all"})
    files = {
        "suite": root.codename + "\n",
        "architectures": ",".join([root.architecture] + foreign) + "\n",
        "packages": "".join(f"{p.name}:{p.architecture}={p.version}\n" for p in root.packages),
        "environment": "".join(f"{k}={v}\0" for k, v in sorted(recorded.environment.items())),
        "source": recorded.source.name + "\n",
        "record": f"a-{recorded.version}.buildinfo\n",
    }
    os.makedirs(plan, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(plan, name), "w", encoding="utf-8") as f:
            f.write(text)
    return 0


def root_differences(recorded: tuple[Package, ...], found: tuple[Package, ...]) -> list[str]:
    """How a root's packages differ from the record's, one package a line."""
    was = {(p.name, p.architecture): p.version for p in recorded}
    now = {(p.name, p.architecture): p.version for p in found}
    differences = []
    for key in sorted(was.keys() | now.keys()):
        package = ":".join(key)
        if key not in now:
            differences.append(f"{package} {was[key]}: recorded, not in the root")
        elif key not in was:
            differences.append(f"{package} {now[key]}: in the root, not recorded")
        elif was[key] != now[key]:
            differences.append(f"{package}: {now[key]} in the root, {was[key]} recorded")
    return differences


def rebuild_root(record_file: str, root: str) -> int:
    """Holds the packages of the root ROOT to the record's, naming each difference."""
    with open(record_file, encoding="utf-8") as f:
        recorded = read(f.read())
    differences = root_differences(recorded.root.packages, installed(os.path.join(root, "var/lib/dpkg")))
    return _report([f"the root is not as recorded: {d}" for d in differences])


def compare(published: str, rebuilt: str) -> list[tuple[str, bool]]:
    """Each file of the published SHA256SUMS, and whether the rebuilt folder holds it alike."""
    return [
        (name, _sha256(os.path.join(rebuilt, name)) == digest)
        for name, digest in read_sums(os.path.join(published, "SHA256SUMS"))
    ]


def rebuild_compare(published: str, rebuilt: str) -> int:
    """Prints, for each file of PUBLISHED's SHA256SUMS, whether REBUILT holds it alike: reproduced,
    or differs; fails unless every one is reproduced."""
    compared = compare(published, rebuilt)
    for name, same in compared:
        print(f"{name}: {'reproduced' if same else 'differs'}")
    return 0 if all(same for _, same in compared) else 1
