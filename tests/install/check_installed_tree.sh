#!/usr/bin/env bash
# check_installed_tree.sh ROOT BUILD SCRATCH
# An installed tree under ROOT (bin/, lib/daubly/, share/) works on its own:
# every RUNPATH stays inside the tree, and its daubly-render, run with an
# empty environment from a folder outside any build tree, renders both kinds
# of document exactly as the build tree's tool does. Its gdk-pixbuf loader,
# if it has one, finds the plug-in from gdk-pixbuf's loader folder in the
# tree and makes thumbnails of both. Its GIMP plug-in, if it has one, is a
# link in GIMP's plug-in folder in the tree to the executable in
# lib/daubly/, and GIMP, with that folder as its plug-in path, opens a
# document through it.
set -euo pipefail
root=$1 build=$2 scratch=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

tool=$root/bin/daubly-render
[[ -x $tool ]] || fail "$tool is missing"
loader=$(find "$root/lib" -path '*gdk-pixbuf*' -name 'libpixbufloader-daubly.so')
gimp_link=$(find "$root/lib" -path '*/plug-ins/file-daubly/file-daubly')
for object in "$tool" "$root"/lib/daubly/*.so $loader ${gimp_link:+"$root/lib/daubly/file-daubly"}; do
  while read -r runpath; do
    IFS=: read -ra entries <<<"$runpath"
    for entry in "${entries[@]}"; do
      [[ $entry == '$ORIGIN' || $entry == '$ORIGIN/'* ]] ||
        fail "$object has the RUNPATH entry '$entry', outside the installed tree"
    done
  done < <(readelf -d "$object" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p;s/.*(RPATH).*\[\(.*\)\]/\1/p')
done

examples=$root/share/doc/daubly/examples
mkdir -p "$scratch/out"
for doc in "$examples"/*; do
  name=$(basename "$doc")
  (cd "$scratch/out" && env -i "$tool" --quiet --rows 192 --columns 256 "$doc" -o "installed-$name.png") ||
    fail "the installed tool cannot render $name (status $?)"
  "$build/bin/daubly-render" --quiet --rows 192 --columns 256 "$doc" -o "$scratch/out/built-$name.png"
  cmp "$scratch/out/installed-$name.png" "$scratch/out/built-$name.png" ||
    fail "$name: the installed tool's image differs from the build tree's"
done

if [[ -n $loader ]]; then
  mkdir -p "$scratch/home"
  env -i XDG_DATA_DIRS="$root/share" update-mime-database "$root/share/mime"
  query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
  { "$query"; "$query" "$loader"; } >"$scratch/loaders.cache"
  for doc in "$examples"/*; do
    thumbnail=$scratch/out/thumbnail-$(basename "$doc").png
    env -i GDK_PIXBUF_MODULE_FILE="$scratch/loaders.cache" XDG_DATA_DIRS="$root/share:/usr/share" \
      XDG_DATA_HOME="$scratch/home" gdk-pixbuf-thumbnailer -s 64 "$doc" "$thumbnail" ||
      fail "the installed loader makes no thumbnail of $(basename "$doc")"
    file "$thumbnail" | grep -q 'PNG image data, 64 x 48' || fail "thumbnail: $(file "$thumbnail")"
  done
fi
if [[ -n $gimp_link ]] && command -v gimp >/dev/null; then
  [[ $(readlink -f "$gimp_link") == $(readlink -f "$root/lib/daubly/file-daubly") ]] ||
    fail "$gimp_link does not lead to lib/daubly/file-daubly"
  config=$scratch/gimp-config
  mkdir -p "$config/gradients" "$scratch/gimp-home"
  echo "(plug-in-path \"$(dirname "$(dirname "$gimp_link")"):\${gimp_plug_in_dir}/plug-ins\")" >"$config/gimprc"
  doc=$examples/abstract.daub
  out=$(env -i PATH=/usr/bin:/bin HOME="$scratch/gimp-home" GIMP2_DIRECTORY="$config" \
    gimp -i -n -d -f -b "(let ((image (car (file-daubly-load RUN-NONINTERACTIVE \"$doc\" \"$doc\" 192 256 8))))
      (gimp-message (string-append \"opened \" (number->string (car (gimp-image-width image))) \"x\"
                                   (number->string (car (gimp-image-height image))))))" \
    -b '(gimp-quit 0)' 2>&1) || fail "GIMP failed: $out"
  grep -q 'opened 256x192' <<<"$out" || fail "GIMP did not open $doc through $gimp_link: $out"
fi
echo "ok: $(ls "$examples" | wc -l) documents rendered by $tool${loader:+, thumbnails by $loader}${gimp_link:+, opened in GIMP through $gimp_link}"
