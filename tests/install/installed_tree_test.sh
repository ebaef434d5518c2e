#!/usr/bin/env bash
# installed_tree_test.sh BUILD SCRATCH
# `cmake --install` into a fresh prefix, the tree moved elsewhere, and the
# moved tree checked: it must not depend on where it was installed.
set -euo pipefail
build=$1 scratch=$2
here=$(dirname "$0")
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
"$here/check_installed_tree.sh" "$scratch/moved" "$build" "$scratch"
