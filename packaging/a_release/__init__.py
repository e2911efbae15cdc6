"""What a release archive of a owes, decided from the program's link map and Debian's records.

Each step is a module: linkmap reads the map, dpkg asks which package holds a file, dep5 reads a
machine-readable copyright file, placement finds the stanzas that may hold a library member's
source, licences turns those stanzas into an SPDX expression and a notice, components traces the
program's inputs to the components that it owes, notices and spdx write what the archive carries,
and check holds an archive to it. __main__ is the command line that packaging/archive.sh and
packaging/check-archive.sh call.
"""


class ReleaseError(Exception):
    """What stops a release, said so that a maintainer can act on it."""
