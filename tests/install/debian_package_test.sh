#!/usr/bin/env bash
# debian_package_test.sh BUILD SCRATCH [EXPECTED_PATH...]
# Builds the Debian package of the build tree with CPack, checks its control
# fields and its contents (every EXPECTED_PATH, relative to /usr, and nothing
# outside /usr), unpacks it into a scratch root and checks that root as an
# installed tree.
set -euo pipefail
build=$1 scratch=$2
shift 2
here=$(dirname "$0")

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$scratch"/package/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[[ $(dpkg-deb -f "$deb" Package) == daubly ]] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
  fail "version $(dpkg-deb -f "$deb" Version), the project's is $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libpng libtiff libstdc++; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library (computed: '$depends')"
done

# A link is listed as "path -> target"; the path is what the package holds.
dpkg-deb -c "$deb" | sed 's/ -> .*//' | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents"
for path in "$@"; do
  grep -qx "/usr/$path" "$scratch/contents" || fail "the package lacks /usr/$path"
done
if grep -v -e '^/$' -e '^/usr/' "$scratch/contents"; then
  fail "the package installs outside /usr (above)"
fi
if grep -e 'loaders\.cache$' -e '/mime/mime\.cache$' "$scratch/contents"; then
  fail "the package ships a cache that its triggers make (above)"
fi
# The caches are brought up to date by the file triggers of shared-mime-info
# and gdk-pixbuf: each file the package puts into such a folder must lie
# under a folder that an installed package declares its interest in.
interests=$(cat /var/lib/dpkg/info/*.triggers 2>/dev/null | sed -n 's/^interest\(-noawait\)\{0,1\}[[:space:]]\{1,\}\(\/.*\)$/\2/p')
while read -r path; do
  covered=0
  while read -r folder; do
    [[ -n $folder && $path == "$folder"/* ]] && covered=1
  done <<<"$interests"
  ((covered)) || fail "no installed package's trigger notices $path"
done < <(grep -e '/mime/packages/.' -e '/gdk-pixbuf-2.0/.*/loaders/.' "$scratch/contents")

dpkg -x "$deb" "$scratch/root"
"$here/check_installed_tree.sh" "$scratch/root/usr" "$build" "$scratch"
echo "ok: $(basename "$deb"), $(wc -l <"$scratch/contents") entries, Depends: $depends"
