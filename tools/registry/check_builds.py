# SPDX-License-Identifier: BSD-3-Clause
"""Every build of every module is made from the same sources with the same
definitions, but for the host's own.

Usage: check_builds.py [--octave] BUILD_DEFINITIONS [LINUX_BUILD_DEFINITIONS]

BUILD_DEFINITIONS is the file a CMake build writes (build_definitions.txt):
each build of each module (our host, Octave, the real Windows host) and
each library, as the build made them. For each build of a module the
sources it is compiled from (its gateway's and those of every library it
links, however deep) are collected, each with its definitions and the
project's include folders; the host's own define (WINNOW_OCTAVE_HOST in
Octave, WINNOW_MATLAB_HOST on the real host) and source (mexVersion's) are
checked and set aside. What is left must be the same for every build of the
module and the same as the module's registry row says (modules.txt) for
that platform. With --octave, winnow_build.m's table (Octave's mex, on this
machine) is compared too. A second file, of the Linux build, is checked the
same way: a Windows build then differs from the Linux one only where the
registry gives the two platforms different rows.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import registry  # noqa: E402

HOST_DEFINES = {"own": set(), "octave": {"WINNOW_OCTAVE_HOST=1"}, "realhost": {"WINNOW_MATLAB_HOST=1"}}
ANY_HOST_DEFINE = {"WINNOW_OCTAVE_HOST=1", "WINNOW_MATLAB_HOST=1"}
HOST_SOURCE = "host/gateway/mex_version.cpp"


def relative(path):
    path = os.path.normpath(path)
    root = registry.ROOT + os.sep
    return path[len(root):] if path.startswith(root) else None


def split(field):
    return [x for x in field.split(";") if x]


def read_build(path):
    """(platform, {module: [(build target, host, units, includes)]}) of one build's file."""
    platform = None
    modules, libraries = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            fields = line.split("|")
            if fields[0] == "build":
                platform = fields[1]
                continue
            kind, name, target, host, sources, defines, links, includes = fields
            entry = {"name": name, "target": target, "host": host, "sources": split(sources),
                     "defines": split(defines), "links": split(links), "includes": split(includes)}
            if kind == "module":
                modules.setdefault(name, []).append(entry)
            else:
                libraries[target] = entry
    problems = []
    result = {}
    for name, builds in modules.items():
        for b in builds:
            units, includes = {}, set()
            defines = set(b["defines"])
            want = HOST_DEFINES[b["host"]]
            if not want <= defines or (defines & ANY_HOST_DEFINE) - want:
                problems.append(f"{platform} {b['target']}: host defines {sorted(defines & ANY_HOST_DEFINE)}, "
                                f"not {sorted(want)}")
            own = sorted(defines - ANY_HOST_DEFINE)
            for s in b["sources"]:
                rel = relative(s)
                if rel == HOST_SOURCE:
                    continue
                units[rel or s] = own
            for inc in b["includes"]:
                rel = relative(inc)
                if rel and not rel.startswith("host/"):
                    includes.add(rel)
            pending, seen = list(b["links"]), set()
            while pending:
                lib = pending.pop(0)
                if lib in seen or lib not in libraries:
                    continue
                seen.add(lib)
                entry = libraries[lib]
                for s in entry["sources"]:
                    rel = relative(s)
                    units[rel or s] = sorted(entry["defines"])
                pending.extend(entry["links"])
            result.setdefault(name, []).append((b["target"], b["host"], units, sorted(includes)))
    return platform, result, problems


def octave_table():
    """winnow_build.m's table as Octave's mex would build it: {module: (units, includes)}."""
    script = (f"addpath ('{registry.ROOT}'); mods = winnow_build ('-list');"
              "for k = 1:numel (mods), m = mods(k);"
              "  for s = 1:numel (m.sources),"
              "    printf ('unit|%s|%s|%s\\n', m.name, m.sources{s}, strjoin (m.sourceDefines{s}, ';'));"
              "  end;"
              "  printf ('includes|%s|%s\\n', m.name, strjoin (m.includes, ';'));"
              "end")
    out = subprocess.run(["octave-cli", "-q", "--norc", "--no-gui", "--no-window-system", "--eval", script],
                         check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        fields = line.split("|")
        if fields[0] == "unit":
            units = table.setdefault(fields[1], ({}, []))[0]
            defines = set(split(fields[3]))
            if fields[2] != HOST_SOURCE:
                units[fields[2]] = sorted(defines - ANY_HOST_DEFINE)
        elif fields[0] == "includes":
            table.setdefault(fields[1], ({}, []))[1].extend(
                sorted(x for x in split(fields[2]) if not x.startswith("host/")))
    return table


def describe(units, includes):
    lines = [f"      {s} {{{' '.join(d)}}}" for s, d in sorted(units.items())]
    return "\n".join(lines + [f"      include folders: {' '.join(includes)}"])


def compare(platform, builds, expected, problems):
    for name in sorted(set(builds) | set(expected)):
        if name not in builds:
            problems.append(f"{platform}: {name} has a row in modules.txt, but no build made it")
            continue
        if name not in expected:
            problems.append(f"{platform}: {name} was built, but modules.txt has no row of it for {platform}")
            continue
        want = expected[name]
        for target, host, units, includes in builds[name]:
            if units != want["units"] or includes != want["includes"]:
                problems.append(f"{platform} {target} ({host}) is not made as modules.txt says:\n"
                                f"    built from\n{describe(units, includes)}\n"
                                f"    registry\n{describe(want['units'], want['includes'])}")


def main(argv):
    octave = "--octave" in argv
    files = [a for a in argv[1:] if a != "--octave"]
    if not files:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    seen = {}
    for path in files:
        platform, builds, read_problems = read_build(path)
        problems += read_problems
        expected = registry.resolve(platform)
        compare(platform, builds, expected, problems)
        seen[platform] = builds
        count = sum(len(b) for b in builds.values())
        print(f"check_builds: {platform}: {count} builds of {len(builds)} modules")
    if octave:
        expected = registry.resolve("linux")
        table = octave_table()
        builds = {name: [("winnow_build.m", "octave", units, sorted(includes))]
                  for name, (units, includes) in table.items()}
        compare("linux winnow_build.m", builds, expected, problems)
        print(f"check_builds: winnow_build.m: {len(table)} modules")
    if len(seen) == 2:
        # Where the two platforms differ, and that the registry gives it.
        (pa, a), (pb, b) = seen.items()
        for name in sorted(set(a) & set(b)):
            ua, ub = a[name][0][2], b[name][0][2]
            if ua != ub:
                print(f"check_builds: {name}: {pa} and {pb} differ as the registry's rows do: "
                      f"{' '.join(sorted(set(ua) ^ set(ub))) or 'definitions'}")
    if problems:
        print("check_builds: " + str(len(problems)) + " differences:\n  " + "\n  ".join(problems))
        return 1
    print("check_builds: every build of every module is made as modules.txt says")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
