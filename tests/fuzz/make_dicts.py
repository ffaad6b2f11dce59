#!/usr/bin/env python3
"""Writes the fuzz dictionaries (tests/fuzz/dict/<target>.dict): the keywords each
format's reader looks for, taken from the string literals of the reader's own sources
(CSV headers and cells, JSON keys and values), so that they follow the code.
Usage: make_dicts.py SOURCE_ROOT DICT_DIR"""
import glob
import os
import re
import sys

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.){1,48})"')
FIELD = re.compile(r'field\("([^"]+)"')

SOURCES = {
    "csv_import": ["cps/channels/csv_columns.hpp", "cps/channels/csv_common_columns.hpp", "cps/channels/csv_cells.cpp",
                   "cps/channels/csv_common_import.cpp", "cps/channels/csv_import.cpp", "cps/channels/channel_tone.cpp"],
    "backup_json": ["cps/maintenance/backup.hpp", "cps/maintenance/backup_json.cpp", "cps/maintenance/backup_bytes.cpp",
                    "cps/memory/region_catalog.cpp"],
    "repair_backup": ["cps/maintenance/resource_repair_backup.cpp", "cps/maintenance/resource_repair_backup.hpp"],
    "settings_schema": ["cps/config/settings_schema.cpp", "cps/config/settings_schema.hpp", "cps/memory/region_catalog.cpp"],
}
# Request records name their keys with field("…"); the shells add their own.
RECORD_KEYS = ["ui/**/*.hpp", "ui/**/*.cpp", "cps/**/*.hpp"]
# The command tables name each command first in a call: ("readRegion", …).
COMMAND_NAME = re.compile(r'\("([a-zA-Z]+(?:\.[a-zA-Z]+)?)", ')
SHELL_WORDS = ["id", "call", "args", "cancel", "dialog", "path", "name", "key", "bytes", "sha256", "request", "ticket"]


def escape(text):
    out = []
    for b in text.encode():
        out.append(chr(b) if 0x20 <= b < 0x7F and b not in (0x22, 0x5C) else "\\x%02X" % b)
    return '"' + "".join(out) + '"'


def literals(root, files):
    words = set()
    for name in files:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            for match in LITERAL.finditer(f.read()):
                text = match.group(1)
                if "%" in text or "\\" in text:
                    continue
                words.add(text)
    return words


def command_names(root):
    names = set()
    for path in glob.glob(os.path.join(root, "ui/**/*.cpp"), recursive=True):
        with open(path, encoding="utf-8") as f:
            names.update(COMMAND_NAME.findall(f.read()))
    return names


def record_keys(root):
    keys = set()
    for pattern in RECORD_KEYS:
        for path in glob.glob(os.path.join(root, pattern), recursive=True):
            with open(path, encoding="utf-8") as f:
                keys.update(FIELD.findall(f.read()))
    return keys


def write(directory, target, words):
    with open(os.path.join(directory, target + ".dict"), "w") as f:
        for word in sorted(words):
            f.write(escape(word) + "\n")


def main():
    root, directory = sys.argv[1], sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    for target, files in SOURCES.items():
        write(directory, target, literals(root, files))
    keys = record_keys(root)
    json_keys = {'"%s":' % k for k in keys}
    write(directory, "command_requests", keys | json_keys | {n + "\0" for n in command_names(root)})
    write(directory, "stdio_lines", {'"%s":' % w for w in SHELL_WORDS} | {"echo"})
    write(directory, "browser_requests", {'"%s":' % w for w in SHELL_WORDS} | {"%2F", "%00", "..", "&", "="})


if __name__ == "__main__":
    main()
