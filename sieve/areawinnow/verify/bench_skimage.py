# SPDX-License-Identifier: BSD-3-Clause
"""Times scikit-image's area_opening on the images of areawinnow's C++
benchmark (areawinnow_bench), at the thresholds that match its meshes
(area_threshold = mesh + 1, 4-connectivity). On demand only, never a test:
one run per case, since skimage needs several seconds on 1024 x 1024 noise.

The images are generated exactly as the C++ benchmark makes them:
  noise   std::mt19937 seeded 1, each pixel (column-major) the low byte of
          one draw;
  smooth  a 64 x 64 grid of draws (std::mt19937 seeded 2, value % 256),
          bilinearly upscaled;
  photo   scikit-image's 512 x 512 camera picture, bilinearly upscaled.

With --dtype uint16 or float32 the same content scaled to the type as the
C++ engine benchmark scales it (257 * x, x / 255).

Prints one line per case:  skimage <image> <size> <mesh> <ms> <ns/px>
(skimage-<dtype> ... for the other types)
Usage: /usr/bin/python3 bench_skimage.py [--size 1024] [--meshes 10,100,1000,10000]
                                         [--images noise,smooth,photo] [--write DIR]
                                         [--dtype uint8|uint16|float32]
"""

import argparse
import os
import sys
import time

import numpy as np


def mt19937_draws(seed, count):
    """The first count outputs of std::mt19937(seed)."""
    bits = np.random.MT19937(0)
    bits._legacy_seeding(seed)
    return bits.random_raw(count).astype(np.uint64)


def noise_image(n, seed=1):
    return (mt19937_draws(seed, n * n) & 0xFF).astype(np.uint8).reshape((n, n), order='F')


def upscale(grid, n):
    """Bilinear upscaling of grid (gm x gn doubles) to n x n, truncated to bytes,
    with the same arithmetic, in the same order, as the C++ benchmark."""
    gm, gn = grid.shape
    pos = np.arange(n, dtype=np.float64) + 0.5
    x = pos * gn / n - 0.5
    x0 = np.clip(np.floor(x).astype(np.int64), 0, gn - 1)
    x1 = np.minimum(x0 + 1, gn - 1)
    fx = np.clip(x - x0, 0.0, 1.0)
    y = pos * gm / n - 0.5
    y0 = np.clip(np.floor(y).astype(np.int64), 0, gm - 1)
    y1 = np.minimum(y0 + 1, gm - 1)
    fy = np.clip(y - y0, 0.0, 1.0)
    fx, fy = fx[None, :], fy[:, None]
    g00 = grid[y0[:, None], x0[None, :]]
    g10 = grid[y1[:, None], x0[None, :]]
    g01 = grid[y0[:, None], x1[None, :]]
    g11 = grid[y1[:, None], x1[None, :]]
    v = (1 - fx) * ((1 - fy) * g00 + fy * g10) + fx * ((1 - fy) * g01 + fy * g11)
    return np.clip(v, 0.0, 255.0).astype(np.uint8)


def smooth_image(n, seed=2):
    gs = 64
    grid = (mt19937_draws(seed, gs * gs) % 256).astype(np.float64).reshape((gs, gs), order='F')
    return upscale(grid, n)


def photo_image(n):
    from skimage import data
    return upscale(data.camera().astype(np.float64), n)


IMAGES = {"noise": noise_image, "smooth": smooth_image, "photo": photo_image}


def write_pgm(path, img):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (img.shape[1], img.shape[0]))
        f.write(np.ascontiguousarray(img).tobytes())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=1024)
    ap.add_argument("--meshes", default="10,100,1000,10000")
    ap.add_argument("--images", default="noise,smooth,photo")
    ap.add_argument("--write", help="also write each image as DIR/<image><size>.pgm")
    ap.add_argument("--dtype", default="uint8", choices=("uint8", "uint16", "float32"))
    opt = ap.parse_args()
    from skimage import morphology
    n = opt.size
    print("# skimage <image> <size> <mesh> <ms> <ns/px>   (area_opening, area_threshold = mesh + 1)")
    for name in opt.images.split(","):
        img = IMAGES[name](n)
        if opt.write:
            write_pgm(os.path.join(opt.write, "%s%d.pgm" % (name, n)), img)
        if opt.dtype == "uint16":
            img = (img.astype(np.uint16) * 257).astype(np.uint16)
        elif opt.dtype == "float32":
            img = (img.astype(np.float64) * (1.0 / 255.0)).astype(np.float32)
        head = "skimage" if opt.dtype == "uint8" else "skimage-" + opt.dtype
        for mesh in (int(m) for m in opt.meshes.split(",")):
            t0 = time.perf_counter()
            morphology.area_opening(img, area_threshold=mesh + 1, connectivity=1)
            ms = (time.perf_counter() - t0) * 1000
            print("%s %s %d %d %.1f %.1f" % (head, name, n, mesh, ms, ms * 1e6 / (n * n)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
