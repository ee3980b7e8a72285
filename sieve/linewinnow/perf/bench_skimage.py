# SPDX-License-Identifier: BSD-3-Clause
"""Times scikit-image's 1-D area_opening over every column of the 1024 x 1024
benchmark images at area_threshold mesh + 1 (each column padded at its ends
as in the comparison test: the work linewinnow's column sieve of bias 1 at
that mesh does). One run per case; prints
  skimage <image> <size> <mesh> <ms> <ns/px>

Usage: /usr/bin/python3 bench_skimage.py DIR SIZE MESH...
"""

import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "verify"))
from skimage_lines import filter_columns  # noqa: E402


def main():
    folder, size, meshes = sys.argv[1], int(sys.argv[2]), [int(m) for m in sys.argv[3:]]
    for name in ("noise", "smooth", "photo"):
        img = np.fromfile(os.path.join(folder, f"{name}_{size}.f64")).reshape(size, size).T
        for mesh in meshes:
            t = time.perf_counter()
            filter_columns(img, mesh, 1)
            ms = (time.perf_counter() - t) * 1e3
            print(f"skimage {name} {size} {mesh} {ms:.1f} {ms * 1e6 / img.size:.1f}", flush=True)


if __name__ == "__main__":
    main()
