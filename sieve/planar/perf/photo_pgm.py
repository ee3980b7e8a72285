# SPDX-License-Identifier: BSD-3-Clause
# Writes scikit-image's sample photograph (the 512 x 512 camera man) as an
# 8-bit binary PGM for the benchmark. Run with Debian's /usr/bin/python3.
import sys
from skimage import data

img = data.camera()
with open(sys.argv[1], "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (img.shape[1], img.shape[0]))
    f.write(img.astype("uint8").tobytes())
