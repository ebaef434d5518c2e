#!/usr/bin/env bash
# thumbnailers_test.sh
# Run inside desktop_env.sh --install. Both ways a file manager makes a thumbnail of a
# document: gdk-pixbuf-thumbnailer through the loader, and the Exec line of
# our thumbnailer entry with its %-fields filled in as a file manager fills
# them (split into words first, no shell), calling the tool found on PATH;
# both from the installed tree.
# Each gives a PNG of the canvas's shape, as wide as the size asked
# for, and prints nothing.
set -euo pipefail
installed_bin=$PREFIX/bin entry=$PREFIX/share/thumbnailers/daubly.thumbnailer
out=$TMPDIR/../thumbnails
mkdir -p "$out"

fail() { echo "FAIL: $*" >&2; exit 1; }

# png_size FILE: "WIDTHxHEIGHT" of a PNG, from its header.
png_size() {
  python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(24)
assert d[:8]==b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"
}

for doc in "$DOCS"/*; do
  name=$(basename "$doc")
  gdk-pixbuf-thumbnailer -s 128 "$doc" "$out/$name.pixbuf.png" 2>"$out/stderr" ||
    fail "gdk-pixbuf-thumbnailer $name: $(cat "$out/stderr")"
  [[ ! -s $out/stderr ]] || fail "gdk-pixbuf-thumbnailer $name printed: $(cat "$out/stderr")"
  size=$(png_size "$out/$name.pixbuf.png")
  [[ $size == 128x96 ]] || fail "gdk-pixbuf-thumbnailer -s 128 $name gave $size"
done

exec_line=$(sed -n 's/^Exec=//p' "$entry")
[[ -n $exec_line ]] || fail "$entry has no Exec line"
[[ $exec_line == *%s* ]] || fail "the entry's Exec line does not size the thumbnail by %s"
# exec_argv DOC OUT SIZE: argv, the Exec line's words with %i, %u, %o and
# %s filled in.
exec_argv() {
  mapfile -t argv < <(python3 -c 'import shlex,sys
line, values = sys.argv[1], dict(zip("iuos", sys.argv[2:]))
for word in shlex.split(line):
    for key, value in values.items():
        word = word.replace("%" + key, value)
    print(word)' "$exec_line" "$1" "file://$1" "$2" "$3")
}
for size in 128 256; do
  for doc in "$DOCS"/*; do
    name=$(basename "$doc")
    target=$out/$name.entry-$size.png
    exec_argv "$doc" "$target" "$size"
    PATH=$installed_bin:/usr/bin:/bin "${argv[@]}" >"$out/stdout" 2>"$out/stderr" ||
      fail "the entry's Exec line for $name at $size: $(cat "$out/stderr")"
    [[ ! -s $out/stdout && ! -s $out/stderr ]] || fail "the entry's Exec line printed: $(cat "$out/stdout" "$out/stderr")"
    got=$(png_size "$target")
    width=${got%x*} height=${got#*x}
    ((width == size && height * 4 == size * 3)) ||
      fail "the entry's thumbnail of $name at size $size is $got"
  done
done
# A file of the type's name that holds no painting gets no thumbnail, by
# either way: the file manager then shows the type's icon.
printf 'hello\n' >"$out/not-a-painting.daub"
if gdk-pixbuf-thumbnailer -s 128 "$out/not-a-painting.daub" "$out/none.png" 2>/dev/null; then
  fail "gdk-pixbuf-thumbnailer made a thumbnail of a file without strokes"
fi
exec_argv "$out/not-a-painting.daub" "$out/none.png" 128
if PATH=$installed_bin:/usr/bin:/bin "${argv[@]}" 2>/dev/null; then
  fail "the entry made a thumbnail of a file without strokes"
fi
[[ ! -e $out/none.png ]] || fail "a failed thumbnail left $out/none.png"
echo "ok: thumbnails by gdk-pixbuf-thumbnailer and by the entry ($exec_line)"
