#!/bin/sh
# Makes a release archive of a: FOLDER_NAME/ holding bin/a (stripped), share/man/man1/a.1, the README
# and the license, and beside them the notices that the libraries linked into the program ask for
# (components.sh reads which from MAP, the program's GNU ld link map). Writes, beside ARCHIVE
# (NAME.tar.gz), NAME.spdx.json: an SPDX 2.3 document that names bin/a, its SHA256, and each
# component linked into it statically, with its Debian source package, version and licence.
# The same bytes from the same commit and toolchain, whoever builds it, wherever and whenever: times
# are the source's (source-date.sh), owners are 0/0, entries are sorted, modes are fixed, gzip
# records no name or time, and the SPDX document's time is the source's and its namespace is drawn
# from its content.
# Usage: archive.sh SOURCE_DIR PROGRAM MAP STRIP FOLDER_NAME ARCHIVE
set -eu
[ $# -eq 6 ] || {
    echo "usage: archive.sh SOURCE_DIR PROGRAM MAP STRIP FOLDER_NAME ARCHIVE" >&2
    exit 2
}
source_dir=$1 program=$2 map=$3 strip=$4 folder_name=$5 archive=$6
here=$(dirname "$0")

fail() {
    echo "archive.sh: $*" >&2
    exit 1
}

# Debian's interpreter, the one its packages are installed for: a python3 found first on PATH may
# be another.
python=/usr/bin/python3
# As LICENSE says.
a_licence=MIT

case $archive in *.tar.gz) ;; *) fail "$archive: the archive's name must end in .tar.gz" ;; esac
[ -x "$python" ] || fail "needs $python (Debian: python3)"
version=${folder_name#a-}
sbom=${archive%.tar.gz}.spdx.json

date=$(sh "$here/source-date.sh" "$source_dir")
components=$(sh "$here/components.sh" "$map")

# Where Debian keeps a source package's every version for good. A version's "+" and an epoch's ":"
# are escaped, as a URL's path needs.
snapshot_url() {
    printf 'https://snapshot.debian.org/package/%s/%s/\n' "$1" "$(printf '%s' "$2" | sed 's/%/%25/g; s/+/%2B/g; s/:/%3A/g')"
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/$folder_name
mkdir -p "$root/bin" "$root/share/man/man1"
"$strip" -o "$root/bin/a" "$program"
cp "$source_dir/a.1" "$root/share/man/man1/a.1"
cp "$source_dir/README.md" "$source_dir/LICENSE" "$root/"

# Each notice goes beside LICENSE under its own name; a template (NAME.in) is filled in with what
# the component was built from, and with the name of a's source tarball of the same version.
tab=$(printf '\t')
sbom_components=
while IFS=$tab read -r component source_package source_version licence notices; do
    url=$(snapshot_url "$source_package" "$source_version")
    sbom_components="$sbom_components$component$tab$source_package$tab$source_version$tab$licence$tab$url
"
    [ "$notices" != - ] || continue
    for notice in $(printf '%s\n' "$notices" | tr ',' ' '); do
        [ -f "$source_dir/$notice" ] || fail "$notice: $component's notice is missing"
        case $notice in
        *.in)
            filled=$root/$(basename "$notice" .in)
            sed -e "s|@SOURCE_PACKAGE@|$source_package|g" -e "s|@SOURCE_VERSION@|$source_version|g" \
                -e "s|@SNAPSHOT_URL@|$url|g" -e "s|@A_SOURCE_TARBALL@|$folder_name.tar.gz|g" \
                "$source_dir/$notice" >"$filled"
            ! grep -n '@[A-Z_]*@' "$filled" >&2 || fail "$notice: a placeholder that nothing fills in"
            ;;
        *) cp "$source_dir/$notice" "$root/" ;;
        esac
    done
done <<EOF
$components
EOF

tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$date" --mode='u=rwX,go=rX' -C "$stage" "$folder_name" |
    gzip -9 --no-name >"$archive"

sha256=$(sha256sum "$root/bin/a" | cut -d ' ' -f 1)
created=$(date -u -d "@$date" +%Y-%m-%dT%H:%M:%SZ)
copyright=$(grep -m 1 '^Copyright' "$source_dir/LICENSE") || fail "$source_dir/LICENSE: no copyright line"
"$python" - "$sbom" "$(basename "${archive%.tar.gz}")" "$version" "$a_licence" "$copyright" "$sha256" \
    "$created" "$sbom_components" <<'EOF'
import hashlib
import json
import sys
import urllib.parse
import uuid

sbom, name, version, licence, copyright_text, sha256, created, components = sys.argv[1:]
program = "SPDXRef-Package-a"
packages = [{
    "SPDXID": program,
    "name": "a",
    "versionInfo": version,
    "packageFileName": "bin/a",
    "checksums": [{"algorithm": "SHA256", "checksumValue": sha256}],
    "downloadLocation": "NOASSERTION",
    "filesAnalyzed": False,
    "licenseConcluded": licence,
    "licenseDeclared": licence,
    "copyrightText": copyright_text,
    "primaryPackagePurpose": "APPLICATION",
}]
relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                  "relatedSpdxElement": program}]
for line in components.splitlines():
    component, source_package, source_version, expression, url = line.split("\t")
    spdx_id = "SPDXRef-Package-" + component
    purl = "pkg:deb/debian/{}@{}?arch=source".format(
        source_package, urllib.parse.quote(source_version, safe=""))
    packages.append({
        "SPDXID": spdx_id,
        "name": component,
        "versionInfo": source_version,
        "supplier": "Organization: Debian",
        "sourceInfo": "built from Debian's source package {} {}".format(source_package, source_version),
        "downloadLocation": url,
        "filesAnalyzed": False,
        "licenseConcluded": expression,
        "licenseDeclared": expression,
        "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": "LIBRARY",
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": purl}],
    })
    relationships.append({"spdxElementId": program, "relationshipType": "STATIC_LINK",
                          "relatedSpdxElement": spdx_id})

document = {
    "spdxVersion": "SPDX-2.3",
    "dataLicense": "CC0-1.0",
    "SPDXID": "SPDXRef-DOCUMENT",
    "name": name,
    "creationInfo": {"created": created, "creators": ["Organization: the authors of a"]},
    "packages": sorted(packages, key=lambda p: p["SPDXID"]),
    "relationships": sorted(relationships, key=lambda r: sorted(r.items())),
}
# Unique to what the document says, and the same each time it says it.
content = json.dumps(document, sort_keys=True).encode()
document["documentNamespace"] = "urn:uuid:{}".format(
    uuid.uuid5(uuid.NAMESPACE_URL, hashlib.sha256(content).hexdigest()))
with open(sbom, "w", encoding="utf-8") as out:
    json.dump(document, out, indent=2, sort_keys=True)
    out.write("\n")
EOF
