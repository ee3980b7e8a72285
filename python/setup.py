# SPDX-License-Identifier: BSD-3-Clause
"""Builds the extension modules of winnow with the project's CMake.

CMake stays the one build description: build_ext configures the project
(the folder above this one) with only the Python package switched on and
builds the target _winnow straight into the package folder
of the build. Environment:

  WINNOW_CMAKE_BUILD  an already configured build folder of the project to
                      build the targets in (make test's build/), instead of
                      a fresh one under setuptools' build_temp;
  WINNOW_BUILD_BASE   where setuptools keeps its own build folder (default
                      ./build);
  JOBS                parallel build jobs (default 4).
"""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        out_dir = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        out_dir.mkdir(parents=True, exist_ok=True)
        build = os.environ.get("WINNOW_CMAKE_BUILD")
        target = ext.name.rsplit(".", 1)[-1]
        jobs = os.environ.get("JOBS", "4")
        if build:
            # The build folder's own package gets the module; it is copied
            # from there (the folder's settings stay as they are).
            build = pathlib.Path(build).resolve()
            subprocess.check_call(["cmake", "--build", str(build), "-j", jobs, "--target", target])
            built = sorted((build / "python" / "winnow").glob(target + ".*.so"))
            if not built:
                raise RuntimeError(f"{target} was not built in {build} (configure it with -DWINNOW_PYTHON=ON)")
            shutil.copy2(built[-1], out_dir / built[-1].name)
            return
        else:
            build = pathlib.Path(self.build_temp).resolve() / "cmake"
            subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                                   "-DWINNOW_PYTHON=ON", "-DWINNOW_OCTAVE=OFF", "-DWINNOW_VIEWER=OFF",
                                   "-DWINNOW_BENCH=OFF", "-DWINNOW_SANITIZE=OFF",
                                   f"-DWINNOW_PYTHON_OUTPUT_DIR={out_dir}",
                                   f"-DWINNOW_PYTHON_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", str(build), "-j", jobs, "--target", target])


build_base = os.environ.get("WINNOW_BUILD_BASE", "build")
os.makedirs(build_base, exist_ok=True)
setup(
    version=(ROOT / "VERSION").read_text().strip(),
    ext_modules=[CMakeExtension("winnow._winnow")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": build_base}, "egg_info": {"egg_base": build_base}},
    zip_safe=False,
)
