# SPDX-License-Identifier: BSD-3-Clause
"""Writes the benchmark images as raw column-major doubles, NAME_SIZE.f64:
full-range noise (uniform whole numbers 0..255), smooth noise (a 16 x 16
random grid upscaled bilinearly) and scikit-image's camera photograph
(512 x 512) upscaled bilinearly, each at the sizes given, rounded to whole
numbers. Run with Debian's /usr/bin/python3.

Usage: images.py DIR SIZE...
"""

import os
import sys

import numpy as np
from scipy import ndimage
from skimage import data


def make(name, n, rng):
    if name == "noise":
        return rng.integers(0, 256, size=(n, n)).astype(float)
    if name == "smooth":
        grid = rng.random((16, 16)) * 255
    else:
        grid = data.camera().astype(float)
    return np.round(np.clip(ndimage.zoom(grid, n / grid.shape[0], order=1), 0, 255))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for size in (int(s) for s in sys.argv[2:]):
        rng = np.random.default_rng(size)
        for name in ("noise", "smooth", "photo"):
            path = os.path.join(out, f"{name}_{size}.f64")
            if not os.path.exists(path):
                make(name, size, rng).T.tofile(path)  # column-major


if __name__ == "__main__":
    main()
