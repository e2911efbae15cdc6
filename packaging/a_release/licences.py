"""The terms of the stanzas that hold a component's parts: its SPDX expression and its notice."""

import re
from dataclasses import dataclass

from license_expression import LicenseExpression, get_spdx_licensing

from . import ReleaseError
from .dep5 import CopyrightFile, Stanza

LICENSING = get_spdx_licensing()


@dataclass(frozen=True)
class Known:
    """A licence that a component's copyright file may name."""

    component: str
    short_name: str  # as the copyright file names it
    words: str  # words that its text must hold: Debian gives two texts the name "public-domain"
    spdx: str
    owes_notice: bool  # whether a binary copy owes its notice


BLOWFISH = "LicenseRef-musl-crypt-blowfish-public-domain"
# musl's crt files are public domain with a waiver of the notice; crypt_blowfish.c's text, which
# asks for credit without requiring it, is carried. A licence or a text that no row knows fails.
KNOWN = (
    Known("musl", "MIT", "Permission is hereby granted, free of charge", "MIT", True),
    Known("musl", "BSD-2-clause", "Redistribution and use in source and binary forms", "BSD-2-Clause", True),
    Known("musl", "BSD-3-clause", "Neither the name of the author", "BSD-3-Clause", True),
    Known("musl", "ISC", "copy, modify, and distribute this software for any", "ISC", True),
    Known("musl", "permissive", "Developed at SunPro", "LicenseRef-musl-SunPro", True),
    Known("musl", "public-domain", "omit the copyright notice", "LicenseRef-musl-crt-public-domain", False),
    Known("musl", "public-domain", "Written by Solar Designer", BLOWFISH, True),
)


@dataclass(frozen=True)
class Terms:
    expression: str
    # The text of each LicenseRef of the expression, in the order the expression names them.
    references: dict[str, str]
    # The stanzas whose notice is owed, then the stand-alone licences whose text they name, as
    # the file writes them: nothing when no notice is owed.
    notice: tuple[str, ...]


def _flat(text: str) -> str:
    return " ".join(text.split())


def known(component: str, short_name: str, text: str, path: str, files: str) -> Known:
    rows = [
        k
        for k in KNOWN
        if k.component == component and k.short_name == short_name and _flat(k.words) in _flat(text)
    ]
    if len(rows) != 1:
        raise ReleaseError(
            f'{path}: {component} licence "{short_name}" of stanza {files} is not known to the '
            "release's licences"
        )
    return rows[0]


def expression(terms: list[str]) -> str:
    """The terms joined by AND, in their order, as license_expression writes them."""
    parsed: list[LicenseExpression] = [LICENSING.parse(term) for term in terms]
    return str(parsed[0] if len(parsed) == 1 else LICENSING.AND(*parsed))


def named(copyright: CopyrightFile, stanza: Stanza) -> tuple[list[tuple[str, str]], str]:
    """The licences that a stanza names, each with its text: the stanza's own where it names one
    and gives it, else that of the stand-alone License stanza of its name; and the word that joins
    them, "and", "or", or "" for one."""
    words = re.split(r"\s+(and|or)\s+", stanza.synopsis)
    operators = set(words[1::2])
    if "(" in stanza.synopsis or "," in stanza.synopsis or len(operators) > 1:
        raise ReleaseError(
            f'{copyright.path}: the licence "{stanza.synopsis}" cannot be read as one expression'
        )
    texts = []
    for short_name in words[0::2]:
        if stanza.text and len(words) == 1:
            texts.append((short_name, stanza.text))
        elif short_name in copyright.licences:
            texts.append((short_name, copyright.licences[short_name].text))
        else:
            raise ReleaseError(f"{copyright.path}: no text for the licence {short_name}")
    return texts, next(iter(operators), "")


def terms(component: str, copyright: CopyrightFile, held: list[int]) -> Terms:
    """The terms of the held stanzas (indices into copyright.stanzas), in the file's order."""
    joined: list[str] = []
    references: dict[str, str] = {}
    notice: list[str] = []
    texts_owed: list[str] = []
    for index in held:
        stanza: Stanza = copyright.stanzas[index]
        texts, operator = named(copyright, stanza)
        inline = bool(stanza.text) and len(texts) == 1
        ids, owed = [], False
        for short_name, text in texts:
            row = known(component, short_name, text, copyright.path, " ".join(stanza.patterns))
            ids.append(row.spdx)
            owed = owed or row.owes_notice
            if row.spdx.startswith("LicenseRef-"):
                references.setdefault(row.spdx, text.strip("\n") + "\n")
            if row.owes_notice and not inline and short_name not in texts_owed:
                texts_owed.append(short_name)
        term = ids[0] if len(ids) == 1 else "(" + (" AND " if operator == "and" else " OR ").join(ids) + ")"
        if term not in joined:
            joined.append(term)
        if owed:
            notice.append(stanza.raw)
    notice += [copyright.licences[short_name].raw for short_name in texts_owed]
    return Terms(expression(joined), references, tuple(notice))
