# SPDX-License-Identifier: BSD-3-Clause
"""scikit-image's 3-D area_opening (connectivity=1, area_threshold = mesh + 1)
on the benchmark's volumes, one run per case (it is slow).

Usage: /usr/bin/python3 skimage_bench.py DIR SIZE MESHES VOLUMES
  DIR holds <volume>_<SIZE>.raw (SIZE^3 bytes, element order) from volwinnow_bench --write.
Prints: skimage <volume> <size> o<mesh> <ms>
"""

import sys
import time

import numpy as np
from skimage import morphology


def main():
    folder, size = sys.argv[1], int(sys.argv[2])
    meshes = [int(m) for m in sys.argv[3].split(",")]
    for kind in sys.argv[4].split(","):
        raw = np.fromfile("%s/%s_%d.raw" % (folder, kind, size), dtype=np.uint8)
        vol = raw.reshape((size, size, size), order='F')
        for m in meshes:
            t0 = time.perf_counter()
            morphology.area_opening(vol, area_threshold=m + 1, connectivity=1)
            ms = (time.perf_counter() - t0) * 1000
            print("skimage %s %d o%d %.1f" % (kind, size, m, ms), flush=True)


if __name__ == "__main__":
    main()
