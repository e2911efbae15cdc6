#!/bin/sh
# Makes a release archive of a: FOLDER_NAME/ holding bin/a (stripped), share/man/man1/a.1, the README
# and the license, and beside them the notices that the libraries linked into the program ask for
# (components.sh reads which from MAP, the program's GNU ld link map). Writes, beside ARCHIVE
# (NAME.tar.gz), NAME.spdx.json: an SPDX 2.3 document that names bin/a, its SHA256 and the source
# tarball it is built from, each component linked into it statically, with its Debian source
# package, version and licence, and the Debian package that holds that component's files.
# glibc's written offer names whom to ask for its source: A_RELEASE_CONTACT (a name and an e-mail
# address, as DEBEMAIL for Debian's tools), which a program linked with glibc cannot be packed
# without.
# The same bytes from the same commit and toolchain, whoever builds it, wherever and whenever: times
# are the source's (source-date.sh), owners are 0/0, entries are sorted, modes are fixed, gzip
# records no name or time, and the SPDX document's time is the source's and its namespace is drawn
# from its content.
# Usage: [A_RELEASE_CONTACT="NAME <EMAIL>"] archive.sh SOURCE_DIR PROGRAM MAP STRIP FOLDER_NAME ARCHIVE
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
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
generated=$stage/generated
components=$(sh "$here/components.sh" "$map" "$generated")
tab=$(printf '\t')

contact=${A_RELEASE_CONTACT:-}
if printf '%s\n' "$components" | cut -f 1 | grep -qx glibc; then
    [ -n "$contact" ] ||
        fail "glibc's written offer must name whom to ask for its source: set A_RELEASE_CONTACT to a name and e-mail address that will answer (as DEBEMAIL for Debian's tools)"
    [ "$(printf '%s\n' "$contact" | wc -l)" -eq 1 ] || fail "A_RELEASE_CONTACT must be one line"
fi

# Where Debian keeps a source package's every version for good. A version's "+" and an epoch's ":"
# are escaped, as a URL's path needs.
snapshot_url() {
    printf 'https://snapshot.debian.org/package/%s/%s/\n' "$1" "$(printf '%s' "$2" | sed 's/%/%25/g; s/+/%2B/g; s/:/%3A/g')"
}
# What sed may put in a replacement as it is.
sed_quoted() {
    printf '%s' "$1" | sed 's/[\\|&]/\\&/g'
}

root=$stage/$folder_name
mkdir -p "$root/bin" "$root/share/man/man1"
"$strip" -o "$root/bin/a" "$program"
cp "$source_dir/a.1" "$root/share/man/man1/a.1"
cp "$source_dir/README.md" "$source_dir/LICENSE" "$root/"

# Each notice goes beside LICENSE under its own name; a template (NAME.in) is filled in with what
# the component was built from, the package that holds it, where both sources are kept, whom the
# release names, and the name of a's source tarball of the same version. The SPDX document takes
# each component's line with those two addresses added.
sbom_components=
while IFS= read -r line; do
    IFS=$tab read -r component source_package source_version _ _ notices package package_version \
        package_source package_source_version _ _ <<ROW
$line
ROW
    url=$(snapshot_url "$source_package" "$source_version")
    package_url=$(snapshot_url "$package_source" "$package_source_version")
    sbom_components="$sbom_components$line$tab$url$tab$package_url
"
    [ "$notices" != - ] || continue
    for notice in $(printf '%s\n' "$notices" | tr ',' ' '); do
        case $notice in
        /*) cp "$notice" "$root/" ;;
        *.in)
            [ -f "$source_dir/$notice" ] || fail "$notice: $component's notice is missing"
            filled=$root/$(basename "$notice" .in)
            sed -e "s|@SOURCE_PACKAGE@|$source_package|g" -e "s|@SOURCE_VERSION@|$source_version|g" \
                -e "s|@SNAPSHOT_URL@|$url|g" \
                -e "s|@PACKAGE@|$package|g" -e "s|@PACKAGE_VERSION@|$package_version|g" \
                -e "s|@PACKAGE_SOURCE@|$package_source|g" -e "s|@PACKAGE_SOURCE_VERSION@|$package_source_version|g" \
                -e "s|@PACKAGE_SNAPSHOT_URL@|$package_url|g" \
                -e "s|@A_SOURCE_TARBALL@|$folder_name.tar.gz|g" -e "s|@CONTACT@|$(sed_quoted "$contact")|g" \
                "$source_dir/$notice" >"$filled"
            ! grep -n '@[A-Z_]*@' "$filled" >&2 || fail "$notice: a placeholder that nothing fills in"
            ;;
        *)
            [ -f "$source_dir/$notice" ] || fail "$notice: $component's notice is missing"
            cp "$source_dir/$notice" "$root/"
            ;;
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
    "$created" "$sbom_components" "$generated" <<'EOF'
import hashlib
import json
import os
import sys
import urllib.parse
import uuid

sbom, name, version, licence, copyright_text, sha256, created, components, generated = sys.argv[1:]


def purl(package, package_version, architecture):
    return "pkg:deb/debian/{}@{}?arch={}".format(package, urllib.parse.quote(package_version, safe=""),
                                                 architecture)


program = "SPDXRef-Package-a"
tarball = "a-{}.tar.gz".format(version)
packages = [{
    "SPDXID": program,
    "name": "a",
    "versionInfo": version,
    "supplier": "Organization: the authors of a",
    "packageFileName": "bin/a",
    "checksums": [{"algorithm": "SHA256", "checksumValue": sha256}],
    # Where the release is published is not known to the build: the source tarball is named.
    "downloadLocation": "NOASSERTION",
    "sourceInfo": "built from {}, a's source, published beside this document in the same release".format(tarball),
    "filesAnalyzed": False,
    "licenseConcluded": licence,
    "licenseDeclared": licence,
    "copyrightText": copyright_text,
    "primaryPackagePurpose": "APPLICATION",
    "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                      "referenceLocator": "pkg:generic/a@{}".format(urllib.parse.quote(version, safe=""))}],
}]
relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                  "relatedSpdxElement": program}]
extracted = {}
for line in components.splitlines():
    (component, source_package, source_version, declared, concluded, _, package, package_version,
     package_source, package_source_version, refs, architecture, url, package_url) = line.split("\t")
    spdx_id = "SPDXRef-Package-" + component
    deb_id = "SPDXRef-Package-deb-" + package
    packages.append({
        "SPDXID": spdx_id,
        "name": component,
        "versionInfo": source_version,
        "supplier": "Organization: Debian",
        "sourceInfo": "built from Debian's source package {} {}; its files are in Debian's package {} {}".format(
            source_package, source_version, package, package_version),
        "downloadLocation": url,
        "filesAnalyzed": False,
        "licenseConcluded": concluded,
        "licenseDeclared": declared,
        "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": "LIBRARY",
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": purl(source_package, source_version, "source")}],
    })
    packages.append({
        "SPDXID": deb_id,
        "name": package,
        "versionInfo": package_version,
        "supplier": "Organization: Debian",
        "sourceInfo": "Debian's binary package, built from Debian's source package {} {}".format(
            package_source, package_source_version),
        "downloadLocation": package_url,
        "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "NOASSERTION",
        "copyrightText": "NOASSERTION",
        "primaryPackagePurpose": "INSTALL",
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": purl(package, package_version, architecture)}],
    })
    relationships.append({"spdxElementId": program, "relationshipType": "STATIC_LINK",
                          "relatedSpdxElement": spdx_id})
    relationships.append({"spdxElementId": deb_id, "relationshipType": "CONTAINS",
                          "relatedSpdxElement": spdx_id})
    for ref in ([] if refs == "-" else refs.split(",")):
        with open(os.path.join(generated, ref + ".txt"), encoding="utf-8") as f:
            extracted[ref] = {"licenseId": ref, "extractedText": f.read(),
                              "name": "{} ({}, as Debian's package {} states it)".format(
                                  ref[len("LicenseRef-"):], component, package)}

document = {
    "spdxVersion": "SPDX-2.3",
    "dataLicense": "CC0-1.0",
    "SPDXID": "SPDXRef-DOCUMENT",
    "name": name,
    "creationInfo": {"created": created, "creators": [
        "Organization: the authors of a", "Tool: a-packaging-archive.sh-{}".format(version)]},
    "packages": sorted(packages, key=lambda p: p["SPDXID"]),
    "relationships": sorted(relationships, key=lambda r: sorted(r.items())),
}
if extracted:
    document["hasExtractedLicensingInfos"] = [extracted[ref] for ref in sorted(extracted)]
# Unique to what the document says, and the same each time it says it.
content = json.dumps(document, sort_keys=True).encode()
document["documentNamespace"] = "urn:uuid:{}".format(
    uuid.uuid5(uuid.NAMESPACE_URL, hashlib.sha256(content).hexdigest()))
with open(sbom, "w", encoding="utf-8") as out:
    json.dump(document, out, indent=2, sort_keys=True)
    out.write("\n")
EOF
