#!/usr/bin/env bash
# debian_package_test.sh BUILD SCRATCH [PACKAGE:PATH...]
# Builds the Debian packages of the build tree with CPack and checks each:
# its control fields (name, the project's version, computed dependencies,
# daubly-gimp depending on daubly of the same version and daubly on nothing
# of GIMP), its maintainer scripts (no ldconfig), its contents (every PATH,
# relative to /usr, in the PACKAGE named, nothing outside /usr, no file in
# two packages, a copyright file and the changelog of this version in its
# documentation folder), then checks daubly unpacked alone and all of them
# unpacked into one scratch root as installed trees.
set -euo pipefail
build=$1 scratch=$2
shift 2
here=$(dirname "$0")

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }

# The packages the expected paths name, each built once.
declare -A expected=()
for entry in "$@"; do
  expected[${entry%%:*}]+="${entry#*:}"$'\n'
done
[[ -v expected[daubly] ]] || fail "no path expected in the package daubly"
shopt -s nullglob
debs=("$scratch"/package/*.deb)
[[ ${#debs[@]} -eq ${#expected[@]} ]] ||
  fail "expected the packages ${!expected[*]}, cpack made: ${debs[*]##*/}"

version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
: >"$scratch/all-files"
summary=
for package in "${!expected[@]}"; do
  deb=("$scratch/package/${package}_${version}_"*.deb)
  [[ ${#deb[@]} -eq 1 ]] || fail "no ${package}_${version}_*.deb among ${debs[*]##*/}"
  deb=${deb[0]}
  [[ $(dpkg-deb -f "$deb" Package) == "$package" ]] || fail "$deb names itself $(dpkg-deb -f "$deb" Package)"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
    fail "$package: version $(dpkg-deb -f "$deb" Version), the project's is $version"
  depends=$(dpkg-deb -f "$deb" Depends)
  case $package in
    daubly)
      for library in libc6 libpng libtiff libstdc++; do
        [[ $depends == *"$library"* ]] || fail "daubly: Depends lacks $library (computed: '$depends')"
      done
      for library in libgimp libgegl libbabl libgtk; do
        [[ $depends != *"$library"* ]] || fail "daubly depends on $library, which only the GIMP plug-in needs: '$depends'"
      done ;;
    daubly-gimp)
      [[ ", $depends," == *", daubly (= $version),"* ]] ||
        fail "daubly-gimp does not depend on daubly (= $version): '$depends'"
      [[ $depends == *libgimp2.0* ]] || fail "daubly-gimp: Depends lacks libgimp2.0 (computed: '$depends')" ;;
  esac

  # The caches are the triggers' business (below) and the private libraries
  # are no business of the dynamic loader's cache.
  dpkg-deb -e "$deb" "$scratch/control-$package"
  if grep -l ldconfig "$scratch/control-$package"/{preinst,postinst,prerm,postrm} 2>/dev/null; then
    fail "$package: a maintainer script (above) runs ldconfig"
  fi

  # A link is listed as "path -> target"; the path is what the package holds.
  contents=$scratch/contents-$package
  dpkg-deb -c "$deb" | sed 's/ -> .*//' | awk '{print $NF}' | sed 's|^\./|/|' >"$contents"
  while read -r path; do
    [[ -z $path ]] || grep -qx "/usr/$path" "$contents" || fail "the package $package lacks /usr/$path"
  done <<<"${expected[$package]}"
  if grep -v -e '^/$' -e '^/usr/' "$contents"; then
    fail "the package $package installs outside /usr (above)"
  fi
  if grep -e 'loaders\.cache$' -e '/mime/mime\.cache$' "$contents"; then
    fail "the package $package ships a cache that its triggers make (above)"
  fi
  doc=/usr/share/doc/$package
  grep -qx "$doc/copyright" "$contents" || fail "the package $package lacks $doc/copyright"
  grep -qx "$doc/changelog.gz" "$contents" || fail "the package $package lacks $doc/changelog.gz"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$doc/changelog.gz" | gzip -dc >"$scratch/changelog-$package"
  changed=$(dpkg-parsechangelog -l "$scratch/changelog-$package" -S Version)
  [[ $changed == "$version" ]] || fail "$package: the changelog's last entry is $changed, the package is $version"
  # Files, not folders: the folders the packages share are fine.
  dpkg-deb -c "$deb" | grep -v '^d' | sed 's/ -> .*//' | awk '{print $NF}' >>"$scratch/all-files"
  summary+=" $(basename "$deb") ($(wc -l <"$contents") entries, Depends: $depends);"
done
if sort "$scratch/all-files" | uniq -d | grep .; then
  fail "files (above) are in more than one package: dpkg installs only one of them"
fi

# The caches are brought up to date by the file triggers of shared-mime-info
# and gdk-pixbuf: each file a package puts into such a folder must lie
# under a folder that an installed package declares its interest in.
interests=$(cat /var/lib/dpkg/info/*.triggers 2>/dev/null | sed -n 's/^interest\(-noawait\)\{0,1\}[[:space:]]\{1,\}\(\/.*\)$/\2/p')
while read -r path; do
  covered=0
  while read -r folder; do
    [[ -n $folder && $path == "$folder"/* ]] && covered=1
  done <<<"$interests"
  ((covered)) || fail "no installed package's trigger notices $path"
done < <(cat "$scratch"/contents-* | grep -e '/mime/packages/.' -e '/gdk-pixbuf-2.0/.*/loaders/.')

# daubly on its own is the whole tool; with every package, GIMP as well.
dpkg -x "$scratch/package/daubly_${version}_"*.deb "$scratch/tool-only"
"$here/check_installed_tree.sh" "$scratch/tool-only/usr" "$build" "$scratch/check-tool-only"
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$scratch/root"
done
"$here/check_installed_tree.sh" "$scratch/root/usr" "$build" "$scratch/check-all"
echo "ok:$summary"
