#!/bin/sh
# Checks a release archive as a user gets it, in a folder where nothing was built: its entries and
# owners, its program (static, and listing the sample as it should, through the emulator of its
# machine if one is given), its manual page, the notices that the program owes as components.sh
# reads them from MAP (the program's link map), and the SPDX document beside it (NAME.spdx.json
# beside NAME.tar.gz): bin/a's SHA256, supplier, purl and source tarball, the tool that made it, the
# components and the Debian packages that hold them as components.sh names them, each licence
# expression valid and each LicenseRef's text given, each version one that dpkg knows. A glibc
# program's written offer must name A_RELEASE_CONTACT, which must be set. The program runs in a
# scratch folder made under the working folder, which must allow programs to run.
# Usage: [A_RELEASE_CONTACT="NAME <EMAIL>"] check-archive.sh ARCHIVE SAMPLE MAP [EMULATOR]
set -eu
[ $# -eq 3 ] || [ $# -eq 4 ] || {
    echo "usage: check-archive.sh ARCHIVE SAMPLE MAP [EMULATOR]" >&2
    exit 2
}
archive=$1 sample=$2 map=$3 emulator=${4:-}
here=$(dirname "$0")
project=$here/..
# a-VERSION-MACHINE-SYSTEM-LIBC.tar.gz holds a-VERSION/.
folder_name=$(basename "$archive" | sed 's/^\(a-[^-]*\)-.*/\1/')
sbom=${archive%.tar.gz}.spdx.json
# Debian's interpreter, for which python3-license-expression is installed: a python3 found first
# on PATH may be another.
python=/usr/bin/python3

fail() {
    echo "check-archive.sh: $*" >&2
    exit 1
}

"$python" -c 'import license_expression' 2>/dev/null ||
    fail "needs $python and its license_expression module (Debian: python3-license-expression)"
# Not under TMPDIR, which may be mounted noexec.
unpacked=$(mktemp -d "$PWD/check-archive.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
generated=$unpacked/generated
components=$(sh "$here/components.sh" "$map" "$generated")
# The name each notice has in the archive: its own, less a template's .in.
notices=$(printf '%s\n' "$components" | cut -f 6 | tr ',' '\n' | grep -v '^-$' | sed 's|.*/||; s|\.in$||')

expected_entries=$(LC_ALL=C sort <<EOF | sed '/^$/d'
$folder_name/
$folder_name/LICENSE
$folder_name/README.md
$folder_name/bin/
$folder_name/bin/a
$folder_name/share/
$folder_name/share/man/
$folder_name/share/man/man1/
$folder_name/share/man/man1/a.1
$(printf '%s\n' "$notices" | sed "/^\$/d; s|^|$folder_name/|")
EOF
)
entries=$(tar -tzf "$archive")
[ "$entries" = "$expected_entries" ] ||
    fail "entries differ: missing: $(printf '%s\n' "$expected_entries" | grep -Fxv -- "$entries" | tr '\n' ' ')extra: $(printf '%s\n' "$entries" | grep -Fxv -- "$expected_entries" | tr '\n' ' ')"
[ -z "$(tar -tvzf "$archive" --numeric-owner | awk '$2 != "0/0"')" ] || fail "an owner is not 0/0"

tar -xzf "$archive" -C "$unpacked"
root=$unpacked/$folder_name

# A static program, a static PIE too, has no interpreter and needs no shared library.
! readelf -lW "$root/bin/a" | grep -q INTERP || fail "bin/a is not static"
! readelf -d "$root/bin/a" | grep -q NEEDED || fail "bin/a is not static"

mkdir "$unpacked/run"
cp "$sample" "$unpacked/run/zorvu"
# shellcheck disable=SC2086 # no emulator is no word
listing=$(cd "$unpacked/run" && $emulator "$root/bin/a")
[ "$listing" = "0 72
1 105
2 10
3 0
4 127
5 -128
6 -1" ] || fail "bin/a lists the sample as: $listing"

warnings=$(man --warnings -l "$root/share/man/man1/a.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "share/man/man1/a.1: $warnings"

# A notice is the project's own, or what components.sh writes, word for word; a filled template
# names what its component was built from, the package that holds it, where their sources are
# kept, a's source tarball and whom to ask, and leaves no placeholder.
tab=$(printf '\t')
contact=${A_RELEASE_CONTACT:-}
while IFS=$tab read -r component source_package source_version _ _ component_notices package package_version \
    package_source package_source_version _ _; do
    if [ "$component" = glibc ]; then
        [ -n "$contact" ] || fail "set A_RELEASE_CONTACT to whom the glibc archive's written offer must name"
    fi
    [ "$component_notices" != - ] || continue
    for notice in $(printf '%s\n' "$component_notices" | tr ',' ' '); do
        copy=$root/$(basename "$notice" .in)
        case $notice in
        /*) cmp -s "$notice" "$copy" || fail "$(basename "$copy"): differs from what components.sh writes" ;;
        *.in)
            for said in "source package $source_package" "version $source_version" \
                "package $package" "version $package_version" "source package $package_source" \
                "version $package_source_version" "https://snapshot.debian.org/package/$source_package/" \
                "https://snapshot.debian.org/package/$package_source/" "$folder_name.tar.gz" "$contact"; do
                tr '\n' ' ' <"$copy" | grep -Fq -- "$said" ||
                    fail "$(basename "$copy"): does not say \"$said\" of $component"
            done
            ! grep -q '@[A-Z_]*@' "$copy" || fail "$(basename "$copy"): a placeholder is left"
            ;;
        *) cmp -s "$project/$notice" "$copy" || fail "$(basename "$copy"): differs from $notice" ;;
        esac
    done
done <<EOF
$components
EOF

[ -f "$sbom" ] || fail "$sbom: no SPDX document beside the archive"
# The SPDX document's components as "source version" lines, for dpkg to confirm below.
sbom_sources=$("$python" - "$sbom" "$(sha256sum "$root/bin/a" | cut -d ' ' -f 1)" "$components" "$generated" \
    "${folder_name#a-}" <<'EOF'
import json
import os
import re
import sys
from license_expression import get_spdx_licensing

sbom, sha256, components, generated, version = sys.argv[1:]
name = sbom.rsplit("/", 1)[-1]


def fail(reason):
    sys.exit("check-archive.sh: {}: {}".format(name, reason))


with open(sbom, encoding="utf-8") as f:
    document = json.load(f)
if document.get("spdxVersion") != "SPDX-2.3":
    fail("not SPDX 2.3")
if not any(re.fullmatch(r"Tool: \S+", c) for c in document.get("creationInfo", {}).get("creators", [])):
    fail("its creators name no tool")
packages = {p["SPDXID"]: p for p in document["packages"]}
programs = [p for p in packages.values() if p.get("packageFileName") == "bin/a"]
if len(programs) != 1:
    fail("no single package for bin/a")
program = programs[0]
sums = {c["algorithm"]: c["checksumValue"] for c in program.get("checksums", [])}
if sums.get("SHA256") != sha256:
    fail("bin/a's SHA256 is {}, the archive's bin/a's {}".format(sums.get("SHA256"), sha256))


def purls(package):
    return [r["referenceLocator"] for r in package.get("externalRefs", []) if r["referenceType"] == "purl"]


if not re.fullmatch(r"(Organization|Person): .+", program.get("supplier", "")):
    fail("bin/a's package names no supplier")
if purls(program) != ["pkg:generic/a@" + version]:
    fail("bin/a's package has no purl pkg:generic/a@{}: {}".format(version, purls(program)))
if "a-{}.tar.gz".format(version) not in program.get("sourceInfo", ""):
    fail("bin/a's package does not name its source tarball a-{}.tar.gz".format(version))

# NOASSERTION stands only where components.sh concludes nothing, and in the Debian packages'
# own elements, which say nothing of licences.
expected, holders, refs = {}, {}, set()
for line in components.splitlines():
    (component, source_package, source_version, declared, concluded, _, package, package_version,
     package_source, package_source_version, component_refs, _) = line.split("\t")
    expected[component] = (source_package, source_version, declared, concluded)
    holders[component] = (package, package_version, package_source, package_source_version)
    refs.update([] if component_refs == "-" else component_refs.split(","))
texts = {i.get("licenseId"): i.get("extractedText") for i in document.get("hasExtractedLicensingInfos", [])}
for ref in refs:
    with open(os.path.join(generated, ref + ".txt"), encoding="utf-8") as f:
        if texts.get(ref) != f.read():
            fail("the text of {} is not the copyright file's".format(ref))
unused = set(texts) - refs
if unused:
    fail("texts of licences that nothing uses: {}".format(sorted(unused)))

licensing = get_spdx_licensing()
for package in packages.values():
    for field in ("licenseConcluded", "licenseDeclared"):
        expression = package.get(field, "")
        if expression == "NOASSERTION":
            continue
        # A LicenseRef is no key of SPDX's list: it stands when the document gives its text.
        info = licensing.validate(expression, strict=True)
        unknown = licensing.unknown_license_keys(expression)
        errors = [e for e in info.errors if not e.startswith("Unknown license key")]
        errors += ["unknown licence {}".format(key) for key in unknown
                   if not (key.startswith("LicenseRef-") and key in texts)]
        if errors:
            fail("{}'s {} \"{}\" is no valid SPDX expression: {}".format(
                package["name"], field, expression, "; ".join(errors)))
        normalized = str(licensing.parse(expression, strict=True))
        if normalized != expression:
            fail("{}'s {} \"{}\" should read \"{}\"".format(package["name"], field, expression, normalized))

relationships = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
                 for r in document["relationships"]}
linked, held, expected_relationships = {}, {}, {("SPDXRef-DOCUMENT", "DESCRIBES", program["SPDXID"])}
for spdx_id, package in packages.items():
    if (program["SPDXID"], "STATIC_LINK", spdx_id) not in relationships:
        continue
    match = re.fullmatch(r"pkg:deb/debian/([^@]+)@[^?]+\?arch=source", (purls(package) or [""])[0])
    if not match:
        fail("{} names no Debian source package".format(package["name"]))
    linked[package["name"]] = (match.group(1), package.get("versionInfo"), package["licenseDeclared"],
                               package["licenseConcluded"])
    expected_relationships.add((program["SPDXID"], "STATIC_LINK", spdx_id))
    holder = [packages[a] for a, kind, b in relationships if kind == "CONTAINS" and b == spdx_id]
    if len(holder) != 1:
        fail("no single Debian package holds {}".format(package["name"]))
    source = re.fullmatch(r"Debian's binary package, built from Debian's source package (\S+) (\S+)",
                          holder[0].get("sourceInfo", ""))
    if not source or not any(p.startswith("pkg:deb/debian/{}@".format(holder[0]["name"])) for p in purls(holder[0])):
        fail("{}'s package {} names no Debian package and source".format(package["name"], holder[0]["name"]))
    held[package["name"]] = (holder[0]["name"], holder[0].get("versionInfo")) + source.groups()
    expected_relationships.add((holder[0]["SPDXID"], "CONTAINS", spdx_id))
if linked != expected:
    fail("names {}, where the link map shows {}".format(sorted(linked.items()), sorted(expected.items())))
if held != holders:
    fail("names the packages {}, where dpkg shows {}".format(sorted(held.items()), sorted(holders.items())))
if relationships != expected_relationships:
    fail("relationships other than bin/a's and its components': {}".format(
        sorted(relationships - expected_relationships)))
if set(packages) != {s for r in relationships for s in (r[0], r[2])} - {"SPDXRef-DOCUMENT"}:
    fail("packages that no relationship names")
for source_package, source_version, _, _ in linked.values():
    print(source_package, source_version)
for _, _, package_source, package_source_version in held.values():
    print(package_source, package_source_version)
EOF
)

# Each version must be one that dpkg knows: of a package's own source, or one that a package's
# Built-Using names, as Debian's cross packages do.
dpkg_sources=$(dpkg-query -W -f='${db:Status-Abbrev}|${source:Package} ${source:Version}|${Built-Using}\n' |
    awk -F '|' '$1 ~ /^.i/ { print $2; print $3 }' | tr ',' '\n' |
    sed -n 's/^ *\([^ ]*\) *(= *\([^ )]*\)).*/\1 \2/p; s/^\([^ ]*\) \([^ ]*\)$/\1 \2/p')
printf '%s\n' "$sbom_sources" | while read -r source_package source_version; do
    [ -n "$source_package" ] || continue
    printf '%s\n' "$dpkg_sources" | grep -Fxq "$source_package $source_version" ||
        fail "$(basename "$sbom"): dpkg knows no $source_package $source_version"
done
echo "check-archive.sh: $(basename "$archive") is sound"
