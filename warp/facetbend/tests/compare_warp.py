#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""facetbend in Octave (no display) against two independent warps.

1. A small rasterizer of the documented rule, written here with numpy: an
   output pixel whose centre (x + 0.5, y + 0.5) lies in output triangle t
   takes the input texel under the point with the same barycentric
   coordinates in input triangle t (texel by floor, clamped to the
   1024 x 1024 texture, black beyond the image); later triangles win; pixels
   no triangle covers are black. Compared on random overlapping meshes.
2. scikit-image's PiecewiseAffineTransform with warp(order=0), on grid meshes
   with small displacements whose triples are the Delaunay triangulation
   skimage makes itself (it ignores the caller's triples), with its pixel
   centres at whole numbers (our coordinates minus 0.5).

Pixel centres within EDGE of a triangle edge are left out (the GPU snaps
vertices to 1/256 pixel, so they may go either way), and so are pixels whose
mapped input point lies within TEXEL of a texel boundary (float rounding of
the interpolated texture coordinates); how many of each is printed.

Usage: compare_warp.py OCTAVE_MODULE_DIR   (octave-cli from $OCTAVE_CLI)
"""
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
from scipy.spatial import Delaunay
# skimage's own use of a deprecated scipy attribute, not ours.
warnings.filterwarnings("ignore", category=DeprecationWarning)

from skimage.transform import PiecewiseAffineTransform, warp

EDGE = 0.005
TEXEL = 1e-3
SIDE = 1024


def run_facetbend(moddir, image, cases):
    """Calls facetbend in one Octave session for each (in, out) vertex pair."""
    h, w, _ = image.shape
    with tempfile.TemporaryDirectory() as tmp:
        image.tofile(os.path.join(tmp, "image.raw"))
        for k, (vin, vout) in enumerate(cases):
            vin.T.astype(np.float32).tofile(os.path.join(tmp, f"in{k}.raw"))  # (x, y) pairs
            vout.T.astype(np.float32).tofile(os.path.join(tmp, f"out{k}.raw"))
        script = f"""
addpath('{moddir}');
rd = @(name, cls) fread(fopen(fullfile('{tmp}', name)), Inf, [cls '=>' cls]);
img = reshape(rd('image.raw', 'uint8'), {w}, {h}, 3);
for k = 0:{len(cases) - 1}
  vin = reshape(rd(sprintf('in%d.raw', k), 'single'), 2, []);
  vout = reshape(rd(sprintf('out%d.raw', k), 'single'), 2, []);
  o = facetbend(img, vin, vout);
  f = fopen(fullfile('{tmp}', sprintf('res%d.raw', k)), 'w');
  fwrite(f, int32(size(o)(1:2)), 'int32'); fwrite(f, o(:), 'uint8'); fclose(f);
end
fclose('all');
"""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        octave = os.environ.get("OCTAVE_CLI", "octave-cli")
        subprocess.run([octave, "-q", "--norc", "--no-gui", "--no-window-system", "--eval", script],
                       check=True, env=env)
        results = []
        for k in range(len(cases)):
            raw = np.fromfile(os.path.join(tmp, f"res{k}.raw"), dtype=np.uint8)
            wo, ho = np.frombuffer(raw[:8].tobytes(), dtype=np.int32)
            results.append(raw[8:].reshape(ho, wo, 3))
        return results


def texel_lookup(image, qx, qy):
    """Texels under input points (our coordinates): floor, clamp to the texture, black beyond the image."""
    h, w, _ = image.shape
    tx = np.clip(np.floor(qx), 0, SIDE - 1).astype(np.int64)
    ty = np.clip(np.floor(qy), 0, SIDE - 1).astype(np.int64)
    inside = (tx < w) & (ty < h)
    out = np.zeros(qx.shape + (3,), np.uint8)
    out[inside] = image[ty[inside], tx[inside]]
    return out


def near_boundary(q):
    f = q - np.floor(q)
    return (f < TEXEL) | (f > 1 - TEXEL)


def reference(image, vin, vout, wout, hout):
    """The documented rule; returns the output and a mask of pixels left out."""
    out = np.zeros((hout, wout, 3), np.uint8)
    unsure_edge = np.zeros((hout, wout), bool)
    unsure_texel = np.zeros((hout, wout), bool)
    px, py = np.meshgrid(np.arange(wout) + 0.5, np.arange(hout) + 0.5)
    for t in range(vin.shape[1] // 3):
        a, b, c = (vout[:, 3 * t + i].astype(np.float64) for i in range(3))
        area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        if area == 0:
            continue
        # Signed distances to the three edges, positive inside.
        dist = []
        for p, q in ((b, c), (c, a), (a, b)):
            length = np.hypot(q[0] - p[0], q[1] - p[1])
            cross = (q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])
            dist.append(np.sign(area) * cross / length)
        dist = np.array(dist)
        inside = (dist > 0).all(axis=0)
        near = (dist > -EDGE).all(axis=0) & (np.abs(dist) < EDGE).any(axis=0)
        # Barycentric coordinates and the mapped input point.
        l1 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area
        l2 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area
        l3 = 1 - l1 - l2
        ia, ib, ic = (vin[:, 3 * t + i].astype(np.float64) for i in range(3))
        qx = l1 * ia[0] + l2 * ib[0] + l3 * ic[0]
        qy = l1 * ia[1] + l2 * ib[1] + l3 * ic[1]
        out[inside] = texel_lookup(image, qx[inside], qy[inside])
        unsure_texel[inside] = (near_boundary(qx) | near_boundary(qy))[inside]
        unsure_edge |= near
    return out, unsure_edge, unsure_texel


def compare(name, got, want, unsure_edge, unsure_texel):
    if got.shape != want.shape:
        print(f"{name}: output {got.shape} instead of {want.shape}")
        return False
    keep = ~(unsure_edge | unsure_texel)
    bad = (got != want).any(axis=2) & keep
    edge = int(unsure_edge.sum())
    texel = int((unsure_texel & ~unsure_edge).sum())
    print(f"{name}: {int(keep.sum())} pixels compared, {edge} near triangle edges and "
          f"{texel} near texel boundaries left out, {int(bad.sum())} differ")
    if bad.any():
        ys, xs = np.nonzero(bad)
        print("  first differences (x, y, got, want):",
              [(int(x), int(y), got[y, x].tolist(), want[y, x].tolist()) for y, x in zip(ys[:5], xs[:5])])
    return not bad.any()


def random_mesh(rng, image, triangles, quantum):
    h, w, _ = image.shape
    vin = np.stack([rng.uniform(-8, w + 8, 3 * triangles), rng.uniform(-8, h + 8, 3 * triangles)])
    vout = np.stack([rng.uniform(-10, w + 30, 3 * triangles), rng.uniform(-10, h + 30, 3 * triangles)])
    if quantum:
        vin, vout = np.round(vin / quantum) * quantum, np.round(vout / quantum) * quantum
    vin[:, :3] = [[0, w, 0], [0, 0, h]]  # one triangle reaching the image's corners
    return vin.astype(np.float32), vout.astype(np.float32)


def grid_mesh(rng, w, h, step, jitter):
    """A regular grid displaced a little, as (input points, output points, Delaunay triples of the output)."""
    gx, gy = np.meshgrid(np.arange(0, w + 1, step, dtype=float), np.arange(0, h + 1, step, dtype=float))
    pin = np.stack([gx.ravel(), gy.ravel()], axis=1)
    pout = pin + rng.uniform(-jitter, jitter, pin.shape)
    pout[:, 0] += 6  # away from the origin: a black margin
    pout[:, 1] += 4
    tri = Delaunay(pout).simplices
    return pin, pout, tri


def main():
    moddir = sys.argv[1]
    rng = np.random.default_rng(20261218)
    h, w = 150, 200
    image = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)

    cases, checks = [], []
    for triangles, quantum in ((40, 1 / 256), (40, None), (300, None)):
        vin, vout = random_mesh(rng, image, triangles, quantum)
        cases.append((vin, vout))
        checks.append(("reference", f"random {triangles} triangles"
                       + (" on the 1/256 grid" if quantum else ""), vin, vout, None))
    for step, jitter in ((25, 6.0), (10, 2.5)):
        pin, pout, tri = grid_mesh(rng, w, h, step, jitter)
        vin = pin[tri.ravel()].T.astype(np.float32)
        vout = pout[tri.ravel()].T.astype(np.float32)
        cases.append((vin, vout))
        checks.append(("skimage", f"grid step {step}, jitter {jitter}, {len(tri)} Delaunay triangles",
                       vin, vout, (pin, pout)))

    results = run_facetbend(moddir, image, cases)
    ok = True
    for got, (kind, name, vin, vout, points) in zip(results, checks):
        wout = int(np.floor(np.float64(vout[0].max()) + 0.5))
        hout = int(np.floor(np.float64(vout[1].max()) + 0.5))
        want, unsure_edge, unsure_texel = reference(image, vin, vout, wout, hout)
        ok &= compare(f"{name} vs reference", got, want, unsure_edge, unsure_texel)
        if kind == "skimage":
            pin, pout = points
            tform = PiecewiseAffineTransform()
            tform.estimate(pout - 0.5, pin - 0.5)  # output -> input, skimage's pixel centres
            sk = warp(image, tform, output_shape=(hout, wout), order=0, preserve_range=True,
                      mode="constant", cval=0).astype(np.uint8)
            ok &= compare(f"{name} vs skimage", got, sk, unsure_edge, unsure_texel)
    print("all agree" if ok else "DIFFERENCES FOUND")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
