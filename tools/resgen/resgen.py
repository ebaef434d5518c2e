#!/usr/bin/env python3
"""Builds the plug-in's registration resources from their description.

Reads the JSON description (property list, scripting terminology, resource id
and language) and writes, into one folder:

  pipl.bin   the property list, as the host reads it
  aete.bin   the scripting terminology
  <rc>       a resource script that carries both under the id and language

Byte rules shared by both resources: integers little-endian; a
four-character code is the 32-bit little-endian word whose most significant
byte is the first character (so its bytes appear reversed); a pstring is one
length byte and that many characters. Property data is zero-padded to a
multiple of 4 bytes, or to the "size" a property declares; the terminology
has no padding at all.

Any mistake in the description stops the build with a message naming the
place, rather than producing a resource the host would misread.
"""

import argparse
import json
import os
import struct
import sys


class DescriptionError(Exception):
    pass


def as_int(value, where):
    """An integer written as a JSON number or as a string such as "0x1000"."""
    if isinstance(value, bool):
        raise DescriptionError(f"{where}: expected an integer, got {value!r}")
    if isinstance(value, int):
        return value
    if isinstance(value, str):
        try:
            return int(value, 0)
        except ValueError:
            pass
    raise DescriptionError(f"{where}: expected an integer, got {value!r}")


def int16(value, where):
    v = as_int(value, where)
    if not -0x8000 <= v <= 0xFFFF:
        raise DescriptionError(f"{where}: {v} does not fit 16 bits")
    return struct.pack("<H", v & 0xFFFF)


def int32(value, where):
    v = as_int(value, where)
    if not -0x80000000 <= v <= 0xFFFFFFFF:
        raise DescriptionError(f"{where}: {v} does not fit 32 bits")
    return struct.pack("<I", v & 0xFFFFFFFF)


def byte(value, where):
    v = as_int(value, where)
    if not 0 <= v <= 0xFF:
        raise DescriptionError(f"{where}: {v} does not fit a byte")
    return struct.pack("<B", v)


def encode_text(text, where):
    if not isinstance(text, str):
        raise DescriptionError(f"{where}: expected a string, got {text!r}")
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError:
        raise DescriptionError(f"{where}: {text!r} has characters outside Latin-1") from None


def code(text, where):
    raw = encode_text(text, where)
    if len(raw) != 4:
        raise DescriptionError(f"{where}: a code has four characters, {text!r} has {len(raw)}")
    word = (raw[0] << 24) | (raw[1] << 16) | (raw[2] << 8) | raw[3]
    return struct.pack("<I", word)


def pstring(text, where):
    raw = encode_text(text, where)
    if len(raw) > 255:
        raise DescriptionError(f"{where}: a length-prefixed string holds at most 255 bytes, not {len(raw)}")
    return bytes([len(raw)]) + raw


def cstring(text, where):
    raw = encode_text(text, where)
    if b"\0" in raw:
        raise DescriptionError(f"{where}: a NUL-terminated string cannot hold a NUL")
    return raw + b"\0"


FIELD_WRITERS = {
    "int16": int16,
    "int32": int32,
    "code": code,
    "pstring": pstring,
    "cstring": cstring,
}


def take(obj, key, where):
    if not isinstance(obj, dict):
        raise DescriptionError(f"{where}: expected an object")
    if key not in obj:
        raise DescriptionError(f"{where}: '{key}' is missing")
    return obj[key]


def check_keys(obj, allowed, where):
    unknown = sorted(set(obj) - set(allowed))
    if unknown:
        raise DescriptionError(f"{where}: unknown entries {unknown}")


def property_data(prop, where):
    fields = take(prop, "data", where)
    if not isinstance(fields, list):
        raise DescriptionError(f"{where}.data: expected a list of fields")
    out = b""
    for i, field in enumerate(fields):
        fwhere = f"{where}.data[{i}]"
        if not isinstance(field, dict) or len(field) != 1:
            raise DescriptionError(f"{fwhere}: a field is one of {sorted(FIELD_WRITERS)} with its value")
        (kind, value), = field.items()
        if kind not in FIELD_WRITERS:
            raise DescriptionError(f"{fwhere}: unknown field type '{kind}'")
        out += FIELD_WRITERS[kind](value, fwhere)
    # A declared size pins the layout: the build stops when the data outgrows
    # it, and zeros fill it beyond the padding (the 'hstm' record is 20 bytes).
    size = (len(out) + 3) // 4 * 4
    if "size" in prop:
        size = as_int(prop["size"], f"{where}.size")
        if size % 4 != 0:
            raise DescriptionError(f"{where}.size: {size} is not a multiple of 4")
        if size < len(out):
            raise DescriptionError(f"{where}: the data takes {len(out)} bytes, more than its size {size}")
    return out + b"\0" * (size - len(out))


def build_property_list(desc):
    where = "propertyList"
    check_keys(desc, {"header", "version", "vendor", "id", "properties"}, where)
    props = take(desc, "properties", where)
    if not isinstance(props, list):
        raise DescriptionError(f"{where}.properties: expected a list")
    out = int16(take(desc, "header", where), f"{where}.header")
    out += int32(take(desc, "version", where), f"{where}.version")
    out += int32(len(props), f"{where}.properties")
    seen = set()
    for i, prop in enumerate(props):
        pwhere = f"{where}.properties[{i}]"
        check_keys(prop, {"vendor", "key", "id", "size", "data"}, pwhere)
        key = take(prop, "key", pwhere)
        pwhere = f"{where}.properties[{i}] ('{key}')"
        if key in seen:
            raise DescriptionError(f"{pwhere}: the key appears twice")
        seen.add(key)
        vendor = prop.get("vendor", desc.get("vendor"))
        if vendor is None:
            raise DescriptionError(f"{pwhere}: no vendor, here or in the list")
        pid = prop.get("id", desc.get("id", 0))
        data = property_data(prop, pwhere)
        out += code(vendor, f"{pwhere}.vendor") + code(key, f"{pwhere}.key")
        out += int32(pid, f"{pwhere}.id") + int32(len(data), pwhere) + data
    return out


def empty_list(obj, key, where):
    value = take(obj, key, where)
    if value != []:
        raise DescriptionError(f"{where}.{key}: only an empty list is supported")
    return int16(0, f"{where}.{key}")


def count(items, where):
    if not isinstance(items, list):
        raise DescriptionError(f"{where}: expected a list")
    return int16(len(items), where)


def build_terminology_property(prop, where):
    check_keys(prop, {"name", "code", "type", "description", "flags"}, where)
    return (pstring(take(prop, "name", where), f"{where}.name")
            + code(take(prop, "code", where), f"{where}.code")
            + code(take(prop, "type", where), f"{where}.type")
            + pstring(take(prop, "description", where), f"{where}.description")
            + int16(take(prop, "flags", where), f"{where}.flags"))


def build_class(cls, where):
    check_keys(cls, {"name", "code", "description", "properties", "elements"}, where)
    props = take(cls, "properties", where)
    out = (pstring(take(cls, "name", where), f"{where}.name")
           + code(take(cls, "code", where), f"{where}.code")
           + pstring(take(cls, "description", where), f"{where}.description")
           + count(props, f"{where}.properties"))
    for i, prop in enumerate(props):
        out += build_terminology_property(prop, f"{where}.properties[{i}]")
    return out + empty_list(cls, "elements", where)


def build_suite(suite, where):
    check_keys(suite, {"name", "description", "code", "level", "version", "events", "classes",
                       "comparisonOperators", "enumerations"}, where)
    classes = take(suite, "classes", where)
    out = (pstring(take(suite, "name", where), f"{where}.name")
           + pstring(take(suite, "description", where), f"{where}.description")
           + code(take(suite, "code", where), f"{where}.code")
           + int16(take(suite, "level", where), f"{where}.level")
           + int16(take(suite, "version", where), f"{where}.version")
           + empty_list(suite, "events", where)
           + count(classes, f"{where}.classes"))
    for i, cls in enumerate(classes):
        out += build_class(cls, f"{where}.classes[{i}]")
    return (out + empty_list(suite, "comparisonOperators", where)
            + empty_list(suite, "enumerations", where))


def build_terminology(desc):
    where = "terminology"
    check_keys(desc, {"header", "majorVersion", "minorVersion", "language", "script", "suites"}, where)
    suites = take(desc, "suites", where)
    out = (int16(take(desc, "header", where), f"{where}.header")
           + byte(take(desc, "majorVersion", where), f"{where}.majorVersion")
           + byte(take(desc, "minorVersion", where), f"{where}.minorVersion")
           + int16(take(desc, "language", where), f"{where}.language")
           + int16(take(desc, "script", where), f"{where}.script")
           + count(suites, f"{where}.suites"))
    for i, suite in enumerate(suites):
        out += build_suite(suite, f"{where}.suites[{i}]")
    return out


def resource_script(resource_id, language, source_name):
    # LANGUAGE takes the primary and sub-language of the language id.
    return (f"// Generated by tools/resgen from {source_name}; edit that, not this.\n"
            f"LANGUAGE {language & 0x3FF}, {language >> 10}\n"
            f"{resource_id} PIPL \"pipl.bin\"\n"
            f"{resource_id} AETE \"aete.bin\"\n")


def build(description):
    check_keys(description, {"comment", "resourceId", "language", "propertyList", "terminology"}, "description")
    resource_id = as_int(take(description, "resourceId", "description"), "resourceId")
    if not 1 <= resource_id <= 0xFFFF:
        raise DescriptionError(f"resourceId: {resource_id} is not a resource id")
    language = as_int(take(description, "language", "description"), "language")
    if not 0 <= language <= 0xFFFF:
        raise DescriptionError(f"language: {language} is not a language id")
    pipl = build_property_list(take(description, "propertyList", "description"))
    aete = build_terminology(take(description, "terminology", "description"))
    return resource_id, language, pipl, aete


def write(path, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("description", help="the JSON description")
    parser.add_argument("--out-dir", required=True, help="folder for pipl.bin, aete.bin and the .rc")
    parser.add_argument("--rc", default="registration.rc", help="name of the resource script")
    args = parser.parse_args(argv)

    try:
        with open(args.description, encoding="utf-8") as f:
            description = json.load(f)
        resource_id, language, pipl, aete = build(description)
    except (OSError, ValueError, DescriptionError) as e:
        print(f"resgen: {args.description}: {e}", file=sys.stderr)
        return 1

    os.makedirs(args.out_dir, exist_ok=True)
    write(os.path.join(args.out_dir, "pipl.bin"), pipl)
    write(os.path.join(args.out_dir, "aete.bin"), aete)
    write(os.path.join(args.out_dir, args.rc),
          resource_script(resource_id, language, os.path.basename(args.description)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
