#!/usr/bin/env bash
# build_tree_runpath_test.sh FOLDER...
# No ELF object under the FOLDERs (links followed) has an empty entry in its
# RUNPATH or RPATH: the dynamic loader takes an empty entry for the current
# folder, so running a build-tree program from a folder that holds a library
# of the same name as one it needs would load that library instead.
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

checked=0 bad=()
while IFS= read -r -d '' object; do
  [[ $(head -c 4 "$object" | od -An -c | tr -d ' ') == '177ELF' ]] || continue
  while IFS= read -r line; do
    checked=$((checked + 1))
    path=${line#*\[} path=${path%\]*}
    if [[ -z $path || $path == :* || $path == *: || $path == *::* ]]; then
      bad+=("$object: ${line%%:*}: [$path]")
    fi
  done < <(readelf -d "$object" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\(\[.*\]\)$/\1: \2/p')
done < <(find -L "$@" -type f -print0)

((checked > 0)) || fail "no ELF object with a RUNPATH or RPATH under $*"
if ((${#bad[@]})); then
  printf '%s\n' "${bad[@]}" >&2
  fail "${#bad[@]} of $checked runtime search paths have an empty entry"
fi
echo "$checked runtime search paths, none with an empty entry"
