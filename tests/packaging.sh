#!/bin/sh
# Runs one module of the release's Python tests (packaging/tests/test_*.py). Skipped, with exit
# status 77, where the release's Python lacks its libraries.
# Usage: packaging.sh PACKAGING_DIR MODULE   (MODULE: test_linkmap, say)
set -eu
packaging=$1 module=$2
# shellcheck source=packaging/python.sh
. "$packaging/python.sh"
if [ -n "$a_release_missing" ]; then
    echo "packaging.sh: skipped: $a_release_missing"
    exit 77
fi
release_python -m unittest -v "tests.$module"
