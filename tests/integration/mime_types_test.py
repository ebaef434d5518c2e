#!/usr/bin/env python3
"""The Daubly MIME types as the desktop sees them (run inside desktop_env.sh):
gio names each document by its type, the binary one is known by its magic
whatever its name, the text one is a kind of text/plain, and neither a
.daub name nor any content without the magic makes a binary document."""
import os
import subprocess
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

docs = os.environ["DOCS"]
binary = open(os.path.join(docs, "abstract.daub"), "rb").read()
text = open(os.path.join(docs, "landscape.daubtxt"), "rb").read()
failures = []


def gio_type(path):
    out = subprocess.run(["gio", "info", "-a", "standard::content-type", path],
                         capture_output=True, text=True, check=True).stdout
    return out.strip().rsplit(" ", 1)[-1]


def write(name, data):
    path = os.path.join(docs, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


# (file name, content, the type gio must give it)
cases = [
    ("abstract.daub", binary, "application/x-daubly"),
    ("landscape.daubtxt", text, "text/x-daubly"),
    ("painting", binary, "application/x-daubly"),        # no extension: the magic
    ("painting.dat", binary, "application/x-daubly"),    # a name of no known type
    ("PAINTING.DAUB", binary, "application/x-daubly"),   # names match in any case
    ("notes.daub", b"hello\n", "application/octet-stream"),              # the name alone
    ("noise.daub", bytes(range(256)) * 4, "application/octet-stream"),
    ("landscape.daub", text, "application/octet-stream"),  # a text document misnamed
    ("landscape.txt", text, "text/plain"),               # .txt stays plain text
    ("notes", b"BUA\nnot a painting\n", "text/plain"),   # the magic cut short
]
for name, data, want in cases:
    path = os.path.join(docs, name) if os.path.exists(os.path.join(docs, name)) else write(name, data)
    got = gio_type(path)
    if got != want:
        failures.append(f"gio info {name}: {got}, expected {want}")

# Content without a name: only the magic makes a binary document.
if not Gio.content_type_is_a("text/x-daubly", "text/plain"):
    failures.append("text/x-daubly is not a kind of text/plain")
for name, data in [("a text document", text), ("plain text", b"hello\n"),
                   ("random bytes", bytes(range(256)) * 4), ("the magic too late", b" BUAD" + binary)]:
    guessed, _ = Gio.content_type_guess(None, data)
    if guessed == "application/x-daubly":
        failures.append(f"{name} without the magic is sniffed as application/x-daubly")
guessed, _ = Gio.content_type_guess(None, binary)
if guessed != "application/x-daubly":
    failures.append(f"a binary document's content is sniffed as {guessed}")

for failure in failures:
    print("FAIL:", failure)
if not failures:
    print(f"ok: {len(cases)} files named, content sniffed by the magic")
sys.exit(1 if failures else 0)
