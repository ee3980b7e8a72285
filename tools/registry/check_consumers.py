# SPDX-License-Identifier: BSD-3-Clause
"""Every consumer of the module registry (modules.txt) has one entry for
each of its rows and none the registry lacks.

Usage: check_consumers.py --build-definitions FILE [--octave] [--golden EMULATOR WINNOW_GOLDEN]

The consumers: the CMake build (the modules it made, from its file of build
definitions), winnow_build.m's table (with --octave; the Octave package is
built and installed from it, its smoke calls and INDEX are the registry's),
the golden calls of tools/windows/golden.cpp (winnow_golden --list, run
under EMULATOR where one is given), the fuzz targets of tools/fuzz, the
overview "help winnow" and the functions of the Python package. Each problem is named; the exit status is
1 if there is one.
"""

import ast
import glob
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import registry  # noqa: E402

ROOT = registry.ROOT


def names_in(rows, build):
    return {r["name"] for r in registry.for_build(rows, build)}


def differences(what, have, want, problems):
    for name in sorted(want - have):
        problems.append(f"{what} misses {name}, which has a row in modules.txt")
    for name in sorted(have - want):
        problems.append(f"{what} has {name}, which has no row in modules.txt")


def check_cmake(path, modules, problems):
    platform, made = None, set()
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            fields = line.split("|")
            if fields[0] == "build":
                platform = fields[1]
            elif fields[0] == "module":
                made.add(fields[1])
    differences(f"the CMake build ({platform})", made, names_in(modules, platform), problems)
    return platform


def check_octave(modules, problems):
    script = (f"addpath ('{ROOT}'); mods = winnow_build ('-list');"
              "for k = 1:numel (mods), printf ('%s|%d\\n', mods(k).name, ! isempty (strtrim (mods(k).smoke))); end")
    out = subprocess.run(["octave-cli", "-q", "--norc", "--no-gui", "--no-window-system", "--eval", script],
                         check=True, capture_output=True, text=True).stdout
    listed = {}
    for line in out.splitlines():
        if "|" in line:
            name, smoke = line.split("|")
            listed[name] = smoke == "1"
    differences("winnow_build.m's table", set(listed), names_in(modules, "linux"), problems)
    for name, smoke in sorted(listed.items()):
        if not smoke:
            problems.append(f"{name} has no smoke call (column SMOKE): the package tests could not call it")


def check_golden(emulator, program, modules, platform, problems):
    command = shlex.split(emulator) + [program, "--list"]
    kinds = set(subprocess.run(command, check=True, capture_output=True, text=True).stdout.split())
    named = set()
    for m in modules:
        if m["golden"]:
            calls = m["golden"].split(":")[0]
            named.add(calls)
            if calls not in kinds:
                problems.append(f"golden.cpp has no generated calls {calls}, which {m['name']}'s row names")
    for calls in sorted(kinds - named):
        problems.append(f"golden.cpp's calls {calls} are named by no row of modules.txt")


def check_fuzz(modules, problems):
    folder = os.path.join(ROOT, "tools", "fuzz")
    named = set()
    for m in modules:
        if m["fuzz"]:
            named.add(m["fuzz"])
            if not os.path.isfile(os.path.join(folder, m["fuzz"])):
                problems.append(f"{m['name']}'s fuzz source tools/fuzz/{m['fuzz']} does not exist")
    with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
        cmake = f.read()
    if re.search(r"winnow_fuzz_module\(fuzz_\w", cmake):
        problems.append("tools/fuzz/CMakeLists.txt makes a module's fuzz target by hand: name it in modules.txt")
    for path in sorted(glob.glob(os.path.join(folder, "fuzz_*.cpp"))):
        source = os.path.basename(path)
        # Targets of what is no module (the viewer's reader, the planar core) are made by hand.
        if source not in named and f"add_executable(fuzz_{source[5:-4]} {source}" not in cmake:
            problems.append(f"tools/fuzz/{source} is named by no row of modules.txt and built by no target")


def check_python(modules, libraries, problems):
    package = os.path.join(ROOT, "python", "winnow")
    with open(os.path.join(package, "__init__.py"), encoding="utf-8") as f:
        tree = ast.parse(f.read())
    exported = set()
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "__all__" for t in node.targets):
            exported = set(ast.literal_eval(node.value))
    functions = set()
    for path in glob.glob(os.path.join(package, "*.py")):
        with open(path, encoding="utf-8") as f:
            for node in ast.parse(f.read()).body:
                if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
                    functions.add(node.name)
    want = {m["name"] for m in registry.for_build(modules, "linux") if m["python"]}
    differences("the Python package's functions (winnow.__all__)", exported & functions, want, problems)
    libs = names_in(libraries, "linux")
    for m in modules:
        for lib in m["python"]:
            if lib not in libs:
                problems.append(f"{m['name']}'s Python function is built on {lib}, which has no library row")


def check_overview(modules, problems):
    """help winnow (tools/help/winnow.m) lists every module users get, and
    beside them only the functions that ship with them."""
    with open(os.path.join(ROOT, "tools", "help", "winnow.m"), encoding="utf-8") as f:
        listed = set(re.findall(r"^##   (\w+) +- ", f.read(), re.M))
    with open(os.path.join(ROOT, "tools", "package", "functions.txt"), encoding="utf-8") as f:
        shipped = {os.path.basename(l.strip())[:-2] for l in f if l.strip() and not l.startswith("#")}
    shipped |= {os.path.basename(p)[:-2] for p in glob.glob(os.path.join(ROOT, "tools", "batch", "*.m"))}
    differences("help winnow (tools/help/winnow.m)", listed - shipped, names_in(modules, "linux"), problems)


def check_rows(modules, problems):
    for m in modules:
        if m["help"] and not os.path.isfile(os.path.join(ROOT, m["folder"], m["help"])):
            problems.append(f"{m['name']}'s help text {m['folder']}/{m['help']} does not exist")
        if "linux" in m["builds"] and not m["help"]:
            problems.append(f"{m['name']} has no help text (column HELP)")
        for s in m["gateway"]:
            if not os.path.isfile(os.path.join(ROOT, m["folder"], s)):
                problems.append(f"{m['name']}'s gateway source {m['folder']}/{s} does not exist")


def main(argv):
    args = argv[1:]
    definitions = octave = golden = None
    while args:
        a = args.pop(0)
        if a == "--build-definitions":
            definitions = args.pop(0)
        elif a == "--octave":
            octave = True
        elif a == "--golden":
            golden = (args.pop(0), args.pop(0))
        else:
            print(__doc__, file=sys.stderr)
            return 2
    libraries, modules = registry.read()
    problems = []
    check_rows(modules, problems)
    platform = "linux"
    if definitions:
        platform = check_cmake(definitions, modules, problems)
    if octave:
        check_octave(modules, problems)
    if golden:
        check_golden(golden[0], golden[1], modules, platform, problems)
    check_fuzz(modules, problems)
    check_overview(modules, problems)
    check_python(modules, libraries, problems)
    if problems:
        print(f"check_consumers: {len(problems)} problems:\n  " + "\n  ".join(problems))
        return 1
    print(f"check_consumers: {len(modules)} module rows; every consumer has each of them and no other")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
