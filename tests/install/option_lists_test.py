#!/usr/bin/env python3
"""The options of daubly-render as its --help, the README's option table and
the man page list them must be the same set: whoever adds an option adds it
to all three. The made page must also format without warnings.

option_lists_test.py TOOL README MAN_SOURCE [MAN_PAGE]
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)")


def from_help(tool):
    text = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
    options = set()
    for line in text.splitlines():
        # "  -o,--output OUT   ..." / "  --rows R:INT ...": names up to the first space.
        match = re.match(r"\s+(-\S+)", line)
        if match:
            options.update(name for name in match.group(1).split(",") if name.startswith("-"))
    return options


def from_readme(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    start = next(i for i, line in enumerate(lines) if re.match(r"\|\s*Option\s*\|", line))
    options = set()
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        first_cell = re.split(r"(?<!\\)\|", line)[1]
        for code in re.findall(r"`([^`]*)`", first_cell):
            options.update(OPTION.findall(code))
    return options


def from_man_source(path):
    options, in_options = set(), False
    for line in open(path, encoding="utf-8").read().splitlines():
        if line.startswith("# "):
            in_options = line.strip() == "# OPTIONS"
        elif in_options and line.startswith("*-"):
            # "*-o, --output* _OUT_", "*--rows* _R_, *--columns* _C_": the bold names.
            for bold in re.findall(r"\*([^*]+)\*", line):
                options.update(OPTION.findall(bold))
    return options


def man_warnings(page):
    result = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                            env={"MANWIDTH": "80", "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
    return result.returncode, result.stderr.strip()


def main():
    tool, readme, man_source = sys.argv[1:4]
    lists = {"--help": from_help(tool), "README": from_readme(readme),
             "man page": from_man_source(man_source)}
    everything = set().union(*lists.values())
    failed = False
    for name, options in lists.items():
        missing = sorted(everything - options)
        if missing:
            failed = True
            print(f"FAIL: {name} lacks {' '.join(missing)} (listed elsewhere)")
    if len(sys.argv) > 4:
        status, warnings = man_warnings(sys.argv[4])
        if status != 0 or warnings:
            failed = True
            print(f"FAIL: man --warnings on {sys.argv[4]} (status {status}):\n{warnings}")
    if failed:
        return 1
    print(f"ok: {len(everything)} options in step: {' '.join(sorted(everything))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
