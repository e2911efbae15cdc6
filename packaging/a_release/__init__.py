"""What a release archive of a owes, decided from the program's link map and Debian's records.

Each step is a module: linkmap reads the map, dpkg asks which package holds a file, elf reads the
code sections of a library's members, dep5 reads a machine-readable copyright file, placement finds
the stanzas that may hold a library member's source, licences turns those stanzas into an SPDX
expression and a notice, components traces the program's inputs to the components that it owes,
notices and spdx write what the archive carries, check holds a published archive to the document
beside it and to the release's rules, and buildinfo writes and reads the release's record.
__main__ is the command line that packaging/'s scripts call, a table of subcommands.
"""


class ReleaseError(Exception):
    """What stops a release, said so that a maintainer can act on it."""
