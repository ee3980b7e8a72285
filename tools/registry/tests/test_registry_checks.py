# SPDX-License-Identifier: BSD-3-Clause
"""The registry's checks find the faults they are there for: a build of a
module made with other definitions or sources than its others (the real
host's bench_lsq_svd without WINNOW_LSQ_SVD, once), the wrong host define,
a module no build made, and consumers that miss a row or have one too many."""

import os
import stat
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import registry  # noqa: E402

CHECK_BUILDS = os.path.join(os.path.dirname(HERE), "check_builds.py")
CHECK_CONSUMERS = os.path.join(os.path.dirname(HERE), "check_consumers.py")
HOSTS = {"linux": ["own", "octave"], "win64": ["own", "realhost"], "win32": ["own", "realhost"]}
HOST_DEFINE = {"own": [], "octave": ["WINNOW_OCTAVE_HOST=1"], "realhost": ["WINNOW_MATLAB_HOST=1"]}


def build_file(platform):
    """The file of build definitions a build made exactly as the registry says,
    as lines to be spoilt: one library per module build (holding its
    library sources), so that each module's lines can be changed alone."""
    root = registry.ROOT
    lines = [f"build|{platform}"]
    for name, want in sorted(registry.resolve(platform).items()):
        gateway = {s: d for s, d in want["units"].items() if f"WINNOW_MODULE_NAME={name}" in d}
        cores = {s: d for s, d in want["units"].items() if s not in gateway}
        by_defines = {}
        for s, d in cores.items():
            by_defines.setdefault(tuple(d), []).append(s)
        libs = []
        for k, (defines, sources) in enumerate(sorted(by_defines.items())):
            lib = f"{name}_lib{k}"
            libs.append(lib)
            lines.append(f"library|{lib}|{lib}|-|{';'.join(f'{root}/{s}' for s in sources)}|{';'.join(defines)}||"
                         + ";".join(f"{root}/{i}" for i in want["includes"]))
        defines = sorted({d for ds in gateway.values() for d in ds})
        for host in HOSTS[platform]:
            target = name if host == "own" else f"{name}_{host}"
            sources = [f"{root}/{s}" for s in gateway] + [f"{root}/host/gateway/mex_version.cpp"]
            includes = [f"{root}/host/gateway/include"] + [f"{root}/{i}" for i in want["includes"]]
            lines.append(f"module|{name}|{target}|{host}|{';'.join(sources)}|{';'.join(HOST_DEFINE[host] + defines)}"
                         f"|winnowhost;{';'.join(libs)}|{';'.join(includes)}")
    return lines


def run(script, *args):
    return subprocess.run([sys.executable, script, *args], capture_output=True, text=True)


def write(tmp_path, lines, name="build_definitions.txt"):
    path = tmp_path / name
    path.write_text("\n".join(lines) + "\n")
    return str(path)


def spoil(lines, target, column, change):
    out = []
    for line in lines:
        fields = line.split("|")
        if fields[0] == "module" and fields[2] == target:
            fields[column] = change(fields[column])
        out.append("|".join(fields))
    return out


@pytest.mark.parametrize("platform", ["linux", "win64", "win32"])
def test_builds_made_as_the_registry_says_pass(tmp_path, platform):
    result = run(CHECK_BUILDS, write(tmp_path, build_file(platform)))
    assert result.returncode == 0, result.stdout


def drop(define):
    return lambda field: ";".join(d for d in field.split(";") if d != define)


@pytest.mark.parametrize("platform, target, column, change, named", [
    # The real host's bench_lsq_svd compiled without its define.
    ("win64", "bench_lsq_svd_realhost", 5, drop("WINNOW_LSQ_SVD=1"), "bench_lsq_svd_realhost"),
    # A define given by hand to one build only.
    ("linux", "volwinnow_octave", 5, lambda f: f + ";WINNOW_EXTRA=1", "volwinnow_octave"),
    # A source more in one build.
    ("linux", "unravel", 4, lambda f: f + f";{registry.ROOT}/codec/unravel/extra.cpp", "extra.cpp"),
    # A source less.
    ("win32", "facetbend_r1", 4, lambda f: f.split(";", 1)[1], "facetbend_r1"),
    # Octave's build with the real host's headers.
    ("linux", "areawinnow_octave", 5, lambda f: f.replace("WINNOW_OCTAVE_HOST", "WINNOW_MATLAB_HOST"), "host defines"),
])
def test_a_build_made_otherwise_fails_naming_it(tmp_path, platform, target, column, change, named):
    result = run(CHECK_BUILDS, write(tmp_path, spoil(build_file(platform), target, column, change)))
    assert result.returncode == 1
    assert named in result.stdout


def test_a_module_no_build_made_and_one_the_registry_lacks_fail(tmp_path):
    lines = [l for l in build_file("win64") if l.split("|")[1:2] != ["linewinnow"]]
    lines.append(f"module|ghost|ghost|own|{registry.ROOT}/ghost.cpp||winnowhost|")
    result = run(CHECK_BUILDS, write(tmp_path, lines))
    assert result.returncode == 1
    assert "linewinnow has a row in modules.txt, but no build made it" in result.stdout
    assert "ghost was built, but modules.txt has no row" in result.stdout


def test_a_windows_build_is_checked_beside_the_linux_one(tmp_path):
    linux = write(tmp_path, build_file("linux"), "linux.txt")
    windows = write(tmp_path, build_file("win64"), "win64.txt")
    result = run(CHECK_BUILDS, windows, linux)
    assert result.returncode == 0, result.stdout
    # facetbend's off-screen target is the one difference the rows give.
    assert "facetbend: win64 and linux differ as the registry's rows do" in result.stdout
    assert "offscreen_egl.cpp" in result.stdout and "offscreen_wgl.cpp" in result.stdout


def fake_golden(tmp_path, names):
    path = tmp_path / "golden"
    path.write_text("#!/bin/sh\n" + "".join(f"echo {n}\n" for n in names))
    path.chmod(path.stat().st_mode | stat.S_IEXEC)
    return str(path)


def golden_names():
    _, modules = registry.read()
    return sorted({m["golden"].split(":")[0] for m in modules if m["golden"]})


@pytest.mark.parametrize("names, problem", [
    (golden_names(), None),
    ([n for n in golden_names() if n != "volwinnow32"], "golden.cpp has no generated calls volwinnow32"),
    (golden_names() + ["hexwinnow"], "golden.cpp's calls hexwinnow are named by no row"),
])
def test_golden_calls_match_the_rows(tmp_path, names, problem):
    result = run(CHECK_CONSUMERS, "--golden", "", fake_golden(tmp_path, names))
    if problem is None:
        assert result.returncode == 0, result.stdout
    else:
        assert result.returncode == 1
        assert problem in result.stdout


def test_the_cmake_build_missing_a_row_fails(tmp_path):
    lines = [l for l in build_file("linux") if l.split("|")[1:2] != ["rbfdeform"]]
    result = run(CHECK_CONSUMERS, "--build-definitions", write(tmp_path, lines))
    assert result.returncode == 1
    assert "the CMake build (linux) misses rbfdeform" in result.stdout
