#!/usr/bin/env bash
# desktop_env.sh SCRATCH MIME_XML LOADER -- COMMAND...
# desktop_env.sh SCRATCH --install BUILD -- COMMAND...
# Runs COMMAND as a desktop program would see an installation of ours,
# without touching the system: a shared-mime-info database made in SCRATCH
# from MIME_XML beside the system's, a gdk-pixbuf loaders cache of the
# system's loaders and LOADER (none when LOADER is "-"), an empty temporary
# folder ($TMPDIR), and a copy of the examples in SCRATCH/docs ($DOCS).
# With --install, BUILD is installed into SCRATCH/prefix ($PREFIX) and its
# MIME types and loader are used.
set -euo pipefail
scratch=$1
rm -rf "$scratch"
mkdir -p "$scratch/share/mime/packages" "$scratch/home" "$scratch/tmp" "$scratch/docs"
if [[ $2 == --install ]]; then
  export PREFIX=$scratch/prefix
  cmake --install "$3" --prefix "$PREFIX" >/dev/null
  mime_xml=$PREFIX/share/mime/packages/daubly.xml
  loader=$(find "$PREFIX" -name 'libpixbufloader-daubly.so')
  [[ -n $loader ]] || { echo "FAIL: no loader installed under $PREFIX" >&2; exit 1; }
else
  mime_xml=$2 loader=$3
fi
shift 3
[[ ${1-} == -- ]] && shift
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
export XDG_DATA_DIRS=$scratch/share:/usr/local/share:/usr/share
export XDG_DATA_HOME=$scratch/home
cp "$mime_xml" "$scratch/share/mime/packages/"
update-mime-database "$scratch/share/mime"
cp "$source_dir"/examples/* "$scratch/docs/"

if [[ $loader != - ]]; then
  query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
  { "$query"; "$query" "$loader"; } >"$scratch/loaders.cache"
  grep -q '"daubly"' "$scratch/loaders.cache" || { echo "FAIL: $loader is not in the loaders cache" >&2; exit 1; }
  export GDK_PIXBUF_MODULE_FILE=$scratch/loaders.cache
fi
export TMPDIR=$scratch/tmp
export DOCS=$scratch/docs
exec "$@"
