#!/usr/bin/env bash
# windows_folder_test.sh BUILD SCRATCH OBJDUMP
# The Windows installation is one folder that a host's plug-in folder takes
# as it is: DaublyAcquire.dll and every DLL it imports that Windows does not
# have, nothing else; and the zip made by `cpack -G ZIP` holds that folder.
set -euo pipefail
build=$1 scratch=$2 objdump=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/installed" >/dev/null
folder=$scratch/installed/DaublyAcquire
[[ -f $folder/DaublyAcquire.dll ]] || fail "no DaublyAcquire/DaublyAcquire.dll in the installed tree"
extra=$(cd "$scratch/installed" && find . -mindepth 1 ! -path ./DaublyAcquire ! -path './DaublyAcquire/*')
[[ -z $extra ]] || fail "installed beside the plug-in folder: $extra"

# Every import of every DLL in the folder is in the folder or is a DLL of
# Windows itself.
system='^(kernel32|msvcrt|user32|advapi32|gdi32|shell32|ole32|ws2_32|ntdll|api-ms-win-.*)\.dll$'
for dll in "$folder"/*.dll; do
  while read -r import; do
    lower=${import,,}
    [[ $lower =~ $system ]] && continue
    [[ -f $folder/$import ]] || fail "$(basename "$dll") imports $import, which the folder lacks"
  done < <("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G ZIP failed"; }
zips=("$scratch"/package/*.zip)
[[ ${#zips[@]} -eq 1 && -f ${zips[0]} ]] || fail "expected one zip, found: ${zips[*]}"
listed=$(cmake -E tar tf "${zips[0]}" | grep -v '/$' | sort)
expected=$(cd "$scratch/installed" && find DaublyAcquire -type f | sort)
[[ $listed == "$expected" ]] || fail "the zip holds
$listed
and the installed folder
$expected"
echo "ok: $(basename "${zips[0]}"): $(echo "$expected" | tr '\n' ' ')"
