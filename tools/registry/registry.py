# SPDX-License-Identifier: BSD-3-Clause
"""Reader of the module registry (modules.txt at the project root).

Used by the checks of the registry's consumers and the build definitions,
and by shell scripts through its command line::

    registry.py names BUILD      the modules of BUILD (linux, win64, win32), one a line
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT = os.path.join(ROOT, "modules.txt")

LIBRARY_COLUMNS = ["name", "folder", "sources", "include", "uses", "defines", "links", "builds"]
MODULE_COLUMNS = ["name", "folder", "gateway", "libs", "defines", "help", "builds", "golden", "fuzz",
                  "python", "smoke"]
BUILDS = ("linux", "win64", "win32")
LISTS = {"sources", "uses", "defines", "links", "builds", "gateway", "libs", "python"}


class RegistryError(Exception):
    pass


def _row(kind, fields, where):
    columns = LIBRARY_COLUMNS if kind == "library" else MODULE_COLUMNS
    if kind == "module":
        # The smoke call is the rest of the line, '|' and all.
        fields = fields[:len(columns) - 1] + ["|".join(fields[len(columns) - 1:])]
    if len(fields) != len(columns):
        raise RegistryError(f"{where}: a {kind} row has {len(fields)} columns, not {len(columns)}")
    row = {"kind": kind, "where": where}
    for key, value in zip(columns, fields):
        value = value.strip()
        if key in LISTS:
            row[key] = [] if value == "-" else value.split()
        else:
            row[key] = "" if value == "-" else value
    for b in row["builds"]:
        if b not in BUILDS:
            raise RegistryError(f"{where}: unknown build {b!r} (the builds are {', '.join(BUILDS)})")
    return row


def read(path=DEFAULT):
    """Every row of the registry: (libraries, modules), lists of dicts."""
    libraries, modules = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            kind, _, rest = text.partition("|")
            kind = kind.strip()
            where = f"{os.path.basename(path)}:{number}"
            if kind == "library":
                libraries.append(_row(kind, rest.split("|"), where))
            elif kind == "module":
                modules.append(_row(kind, rest.split("|"), where))
            else:
                raise RegistryError(f"{where}: a row starts with 'library' or 'module', not {kind!r}")
    return libraries, modules


def for_build(rows, build):
    return [r for r in rows if build in r["builds"]]


def resolve(build, path=DEFAULT):
    """What every module of BUILD is compiled from, by the registry:
    {module: {"units": {source: sorted definitions}, "includes": sorted folders}};
    the gateway's sources get the module's definitions and its own name,
    each library's sources that library's definitions (the host's own
    define and source aside)."""
    libraries, modules = read(path)
    libs = {}
    for lib in for_build(libraries, build):
        if lib["name"] in libs:
            raise RegistryError(f"{lib['where']}: a second row of library {lib['name']} for {build}")
        libs[lib["name"]] = lib
    out = {}
    for mod in for_build(modules, build):
        units = {}
        for s in mod["gateway"]:
            units[f"{mod['folder']}/{s}"] = sorted(mod["defines"] + [f"WINNOW_MODULE_NAME={mod['name']}"])
        includes = set()
        pending, seen = list(mod["libs"]), set()
        while pending:
            name = pending.pop(0)
            if name in seen:
                continue
            seen.add(name)
            if name not in libs:
                raise RegistryError(f"{mod['where']}: {mod['name']} uses {name}, which has no library row for {build}")
            lib = libs[name]
            for s in lib["sources"]:
                units[f"{lib['folder']}/{s}"] = sorted(lib["defines"])
            if lib["include"]:
                includes.add(os.path.normpath(f"{lib['folder']}/{lib['include']}"))
            pending.extend(lib["uses"])
        out[mod["name"]] = {"units": units, "includes": sorted(includes)}
    return out


def main(argv):
    if len(argv) == 3 and argv[1] == "names":
        _, modules = read()
        for m in for_build(modules, argv[2]):
            print(m["name"])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
