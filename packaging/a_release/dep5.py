"""A machine-readable Debian copyright file (DEP-5), read strictly by python-debian."""

from dataclasses import dataclass

from debian.copyright import Copyright, Error, License, NotMachineReadableError

from . import ReleaseError


@dataclass(frozen=True)
class Stanza:
    """A Files stanza, or a stand-alone License one (no patterns)."""

    patterns: tuple[str, ...]
    # The License field's first line: one short name, or several joined by "and" or "or".
    synopsis: str
    # The licence's text given in the stanza itself, without Debian's continuation marks.
    text: str
    # The stanza as the file writes it.
    raw: str


@dataclass(frozen=True)
class CopyrightFile:
    path: str
    stanzas: tuple[Stanza, ...]
    # The stand-alone License stanzas, by short name.
    licences: dict[str, Stanza]


def parse(lines: list[str], path: str) -> CopyrightFile:
    try:
        parsed = Copyright(lines, strict=True)
    except NotMachineReadableError as e:
        raise ReleaseError(f"{path}: not machine-readable: {e}") from e
    except (Error, ValueError) as e:
        raise ReleaseError(f"{path}: {e}") from e
    stanzas = tuple(
        _stanza(tuple(p["Files"].split()), p["License"], p.dump()) for p in parsed.all_files_paragraphs()
    )
    licences = {
        s.synopsis: s for s in (_stanza((), p["License"], p.dump()) for p in parsed.all_license_paragraphs())
    }
    return CopyrightFile(path, stanzas, licences)


def _stanza(patterns: tuple[str, ...], field: str, dumped: str | None) -> Stanza:
    licence = License.from_str(field)
    assert licence is not None
    return Stanza(patterns, licence.synopsis, licence.text, (dumped or "").rstrip("\n"))


def read(path: str) -> CopyrightFile:
    try:
        with open(path, encoding="utf-8") as f:
            return parse(f.read().splitlines(keepends=True), path)
    except OSError as e:
        raise ReleaseError(f"{path}: {e.strerror}") from e
    except UnicodeDecodeError as e:
        raise ReleaseError(f"{path}: not UTF-8: {e}") from e
