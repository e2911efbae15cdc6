#!/bin/sh
# Checks a release archive as a user gets it, in a folder where nothing was built: its entries and
# owners, its program (static, and listing the sample as it should, through the emulator of its
# machine if one is given), its manual page, the notices that the program owes as components.sh
# reads them from MAP (the program's link map), and the SPDX document beside it (NAME.spdx.json
# beside NAME.tar.gz): bin/a's SHA256, the components as components.sh names them, each licence
# expression valid, each version one that dpkg knows. The program runs in a scratch folder made
# under the working folder, which must allow programs to run.
# Usage: check-archive.sh ARCHIVE SAMPLE MAP [EMULATOR]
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
components=$(sh "$here/components.sh" "$map")
# The name each notice has in the archive: its own, less a template's .in.
notices=$(printf '%s\n' "$components" | cut -f 5 | tr ',' '\n' | grep -v '^-$' | sed 's|.*/||; s|\.in$||')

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
[ "$(tar -tzf "$archive")" = "$expected_entries" ] || fail "entries differ: $(tar -tzf "$archive")"
[ -z "$(tar -tvzf "$archive" --numeric-owner | awk '$2 != "0/0"')" ] || fail "an owner is not 0/0"

# Not under TMPDIR, which may be mounted noexec.
unpacked=$(mktemp -d "$PWD/check-archive.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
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

# A notice is the project's own, word for word; a filled template names what its component was
# built from, where that source is kept, and a's source tarball, and leaves no placeholder.
tab=$(printf '\t')
while IFS=$tab read -r component source_package source_version _ component_notices; do
    [ "$component_notices" != - ] || continue
    for notice in $(printf '%s\n' "$component_notices" | tr ',' ' '); do
        copy=$root/$(basename "$notice" .in)
        case $notice in
        *.in)
            for said in "source package $source_package" "version $source_version" \
                "https://snapshot.debian.org/package/$source_package/" "$folder_name.tar.gz"; do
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
sbom_sources=$("$python" - "$sbom" "$(sha256sum "$root/bin/a" | cut -d ' ' -f 1)" "$components" <<'EOF'
import json
import re
import sys
from license_expression import get_spdx_licensing

sbom, sha256, components = sys.argv[1:]
name = sbom.rsplit("/", 1)[-1]


def fail(reason):
    sys.exit("check-archive.sh: {}: {}".format(name, reason))


with open(sbom, encoding="utf-8") as f:
    document = json.load(f)
if document.get("spdxVersion") != "SPDX-2.3":
    fail("not SPDX 2.3")
packages = {p["SPDXID"]: p for p in document["packages"]}
programs = [p for p in packages.values() if p.get("packageFileName") == "bin/a"]
if len(programs) != 1:
    fail("no single package for bin/a")
program = programs[0]
sums = {c["algorithm"]: c["checksumValue"] for c in program.get("checksums", [])}
if sums.get("SHA256") != sha256:
    fail("bin/a's SHA256 is {}, the archive's bin/a's {}".format(sums.get("SHA256"), sha256))

licensing = get_spdx_licensing()
for package in packages.values():
    for field in ("licenseConcluded", "licenseDeclared"):
        expression = package.get(field, "")
        info = licensing.validate(expression, strict=True)
        if info.errors:
            fail("{}'s {} \"{}\" is no valid SPDX expression: {}".format(
                package["name"], field, expression, "; ".join(info.errors)))
        if info.normalized_expression != expression:
            fail("{}'s {} \"{}\" should read \"{}\"".format(
                package["name"], field, expression, info.normalized_expression))

relationships = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
                 for r in document["relationships"]}
linked = {}
for spdx_id, package in packages.items():
    if package is program:
        continue
    purls = [r["referenceLocator"] for r in package.get("externalRefs", [])
             if r["referenceType"] == "purl"]
    match = re.fullmatch(r"pkg:deb/debian/([^@]+)@[^?]+\?arch=source", purls[0] if purls else "")
    if not match:
        fail("{} names no Debian source package".format(package["name"]))
    if (program["SPDXID"], "STATIC_LINK", spdx_id) not in relationships:
        fail("nothing says that {} is linked into bin/a".format(package["name"]))
    linked[package["name"]] = (match.group(1), package.get("versionInfo"), package["licenseConcluded"])
expected = {}
for line in components.splitlines():
    component, source_package, source_version, expression, _ = line.split("\t")
    expected[component] = (source_package, source_version, expression)
if linked != expected:
    fail("names {}, where the link map shows {}".format(sorted(linked.items()), sorted(expected.items())))
if relationships != {("SPDXRef-DOCUMENT", "DESCRIBES", program["SPDXID"])} | {
        (program["SPDXID"], "STATIC_LINK", spdx_id) for spdx_id in packages if spdx_id != program["SPDXID"]}:
    fail("relationships other than bin/a's: {}".format(sorted(relationships)))
for source_package, source_version, _ in linked.values():
    print(source_package, source_version)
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
