# shellcheck shell=sh disable=SC2034,SC2154 # packaging is the caller's, a_release_missing for it
# Sourced by the scripts that run the a_release package, with packaging set to this folder.
# release_python ARGUMENT... runs Debian's interpreter, for which the package's libraries are
# installed (a python3 found first on PATH may be another), where it finds the package and writes no
# bytecode into the source; a_release ARGUMENT... runs the package. a_release_missing says what it
# lacks, or nothing.
python=/usr/bin/python3
release_python() {
    PYTHONPATH=$packaging PYTHONDONTWRITEBYTECODE=1 "$python" "$@"
}
a_release() { release_python -m a_release "$@"; }
a_release_missing=
"$python" -c 'import debian.copyright, elftools, license_expression' 2>/dev/null ||
    a_release_missing="the release's Python needs $python with python3-debian, python3-pyelftools and python3-license-expression"
