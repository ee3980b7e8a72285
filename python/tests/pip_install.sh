#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Installs the package with pip into a fresh virtual environment (with the
# system's site packages, which hold Debian's numpy and pybind11; no index,
# no build isolation), then imports it and sieves an image from a folder
# outside the source tree. The extension is built by the project's CMake in
# BUILD (WINNOW_CMAKE_BUILD), so nothing is compiled twice; nothing may
# appear in the source tree.
# Usage: pip_install.sh PYTHON SOURCE_ROOT BUILD
set -euo pipefail
python=$1 root=$2 build=$3
venv=$build/python-venv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
before=$(ls -A "$root/python")
WINNOW_CMAKE_BUILD=$build WINNOW_BUILD_BASE=$build/python-setuptools PIP_NO_CACHE_DIR=1 \
  "$venv/bin/pip" install --no-build-isolation --no-index --no-deps -q "$root/python"
after=$(ls -A "$root/python")
if [[ "$before" != "$after" ]]; then
  echo "the install left files in the source tree:"; diff <(echo "$before") <(echo "$after") || true
  exit 1
fi
cd "$work"
PYTHONPATH= "$venv/bin/python" - <<'PY'
import numpy as np
import winnow
where = winnow.__file__
assert "python-venv" in where, where
x = np.array([[1, 0, 0], [2, 2, 2]], dtype=np.uint8)
assert winnow.areawinnow(x, 3, connectivity=8).tolist() == [[1, 1, 1], [1, 1, 1]]
assert winnow.areawinnow32(x, 3, connectivity=8).tolist() == [[1, 1, 1], [1, 1, 1]]
try:
    winnow.areawinnow(x, -1)
except winnow.WinnowError as e:
    assert e.identifier == "winnow:areawinnow:badMesh", e.identifier
print("installed and working:", where)
PY
