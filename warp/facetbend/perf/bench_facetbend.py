#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""facetbend beside scikit-image's PiecewiseAffineTransform + warp(order=0).

A photograph (skimage's astronaut, 512 x 512, and the same enlarged to
1024 x 1024) is warped through grids of 1 x 1, 10 x 10 and 100 x 100 cells
(2, 200 and 20 000 triangles) with random displacements of the inner
points. The triples given to facetbend are the Delaunay triangulation
skimage makes of the same points, so both do the same warp. facetbend runs
through our host (facetbend_bench, best mean over batches); skimage in this
process (estimate + warp, best of several). The two alternate in rounds, as
the machine is shared.

Usage: bench_facetbend.py BUILD_DIR [ROUNDS]
"""
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from scipy.spatial import Delaunay
# skimage's own use of a deprecated scipy attribute, not ours.
warnings.filterwarnings("ignore", category=DeprecationWarning)

from skimage import data
from skimage.transform import PiecewiseAffineTransform, warp


def mesh(rng, side, cells):
    g = np.linspace(0, side, cells + 1)
    gx, gy = np.meshgrid(g, g)
    pin = np.stack([gx.ravel(), gy.ravel()], axis=1)
    pout = pin.copy()
    inner = (pin > 0).all(axis=1) & (pin < side).all(axis=1)
    pout[inner] += rng.uniform(-0.3, 0.3, (inner.sum(), 2)) * side / cells
    tri = Delaunay(pout).simplices
    return pin, pout, tri


def write_case(root, name, image, pin, pout, tri):
    d = os.path.join(root, name)
    os.makedirs(d)
    h, w, _ = image.shape
    image.tofile(os.path.join(d, "image.raw"))
    pin[tri.ravel()].astype(np.float32).tofile(os.path.join(d, "in.raw"))
    pout[tri.ravel()].astype(np.float32).tofile(os.path.join(d, "out.raw"))
    with open(os.path.join(d, "size.txt"), "w") as f:
        f.write(f"{w} {h}\n")
    return d


def time_skimage(image, pin, pout, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        tform = PiecewiseAffineTransform()
        tform.estimate(pout - 0.5, pin - 0.5)
        warp(image, tform, output_shape=image.shape[:2], order=0, preserve_range=True)
        best = min(best, time.perf_counter() - t0)
    return best * 1000


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    exe = os.path.join(build, "warp", "facetbend", "perf", "facetbend_bench")
    env = dict(os.environ, WINNOW_MODULE_DIR=os.path.join(build, "modules"))
    env.pop("DISPLAY", None)
    rng = np.random.default_rng(7)
    photo = data.astronaut()
    big = np.repeat(np.repeat(photo, 2, axis=0), 2, axis=1)
    specs = [("1024px_2tri", big, 1), ("1024px_200tri", big, 10), ("1024px_20000tri", big, 100),
             ("512px_200tri", photo, 10)]
    with tempfile.TemporaryDirectory() as tmp:
        cases = []
        for name, image, cells in specs:
            pin, pout, tri = mesh(rng, image.shape[0], cells)
            cases.append((name, image, pin, pout, tri, write_case(tmp, name, image, pin, pout, tri)))
        fb = {name: float("inf") for name, *_ in cases}
        sk = dict(fb)
        firsts = []
        for r in range(rounds):
            out = subprocess.run([exe, "3"] + [c[-1] for c in cases], env=env, check=True,
                                 capture_output=True, text=True).stdout.split("\n")
            for line in out:
                parts = line.split()
                if parts and parts[0] == "first":
                    firsts.append(float(parts[1]))
                elif parts and parts[0] == "case":
                    fb[parts[1]] = min(fb[parts[1]], float(parts[2]))
            for name, image, pin, pout, tri, _ in cases:
                # skimage's loop over triangles makes the 20 000-triangle mesh slow: once per round.
                sk[name] = min(sk[name], time_skimage(image, pin, pout, 1 if len(tri) > 1000 else 2))
        print(f"facetbend first call of a process (target set-up included): best {min(firsts):.1f} ms, "
              f"worst {max(firsts):.1f} ms over {rounds} processes")
        print(f"{'case':18} {'triangles':>9} {'facetbend ms':>13} {'calls/s':>9} {'skimage ms':>11} {'speed-up':>9}")
        for name, image, pin, pout, tri, _ in cases:
            print(f"{name:18} {len(tri):9d} {fb[name]:13.2f} {1000 / fb[name]:9.1f} {sk[name]:11.1f} "
                  f"{sk[name] / fb[name]:8.1f}x")


if __name__ == "__main__":
    main()
