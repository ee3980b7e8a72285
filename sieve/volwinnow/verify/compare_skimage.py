# SPDX-License-Identifier: BSD-3-Clause
"""Compares volwinnow's 'o' and 'c' filters with independent area openings
and closings of volumes.

On a volume without minima of weighted volume up to m (first closed at m),
filter 'o' at mesh m removes exactly what an area opening at threshold
m + 1 removes; symmetrically 'c' on a volume first opened at m. With depth
weight G = 0 the openings and closings are scikit-image's 3-D
area_opening / area_closing with connectivity=1 (6-connectivity); with
G > 0 they are a threshold decomposition written here, whose connected
sets count their voxels plus G for each pair of slice-adjacent voxels in
the set (for G = 0 it is also held against scikit-image). A third of the
calls are granulometries, meshes m1 < m2 < ... in one call on a volume
pre-filtered at the largest mesh, each step compared with the opening
(closing) at its own mesh.

scikit-image 0.19 is reliable here when every dimension is at least 3 and
the threshold is below the voxel count; only such cases are generated.

Usage: /usr/bin/python3 compare_skimage.py OCTAVE_MODULE_DIR [--cases N] [--seed S]
"""

import sys

import numpy as np
from scipy import ndimage
from skimage import morphology

from casegen import batch_options, make_volume, run_octave

SIX = ndimage.generate_binary_structure(3, 1)


def weighted_opening(vol, m, G):
    """Keeps, at every grey level t, the 6-connected sets of {vol >= t} whose
    voxel count plus G times their slice-adjacent pairs exceeds m."""
    out = np.zeros_like(vol)
    for t in np.unique(vol):
        if t == 0:
            continue
        lab, n = ndimage.label(vol >= t, structure=SIX)
        if n == 0:
            continue
        size = np.bincount(lab.ravel(), minlength=n + 1).astype(np.int64)
        if G:
            a, b = lab[:, :, :-1], lab[:, :, 1:]
            pair = (a > 0) & (a == b)
            size += G * np.bincount(a[pair], minlength=n + 1)
        keep = size > m
        keep[0] = False
        out[keep[lab]] = t
    return out


def weighted_closing(vol, m, G):
    return 255 - weighted_opening(255 - vol, m, G)


def opening(vol, m, G):
    if G == 0:
        return morphology.area_opening(vol, area_threshold=m + 1, connectivity=1)
    return weighted_opening(vol, m, G)


def closing(vol, m, G):
    if G == 0:
        return morphology.area_closing(vol, area_threshold=m + 1, connectivity=1)
    return weighted_closing(vol, m, G)


def random_case(rng):
    M, N, D = (int(x) for x in rng.integers(3, 11, size=3))
    if rng.random() < 0.15:
        M, N, D = (int(x) for x in rng.integers(10, 25, size=3))
    kind = ("levels", "fullrange", "smooth")[rng.integers(0, 3)]
    vol = make_volume(rng, kind, M, N, D)
    G = int((0, 0, 1, 2, 4)[rng.integers(0, 5)])
    total = M * N * D

    def one_mesh():
        u = rng.random()
        if u < 0.5:
            return int(rng.integers(1, 12))
        return int(rng.integers(1, total - 1))

    if rng.random() < 1 / 3:
        meshes = sorted(set(one_mesh() for _ in range(rng.integers(2, 5))))
    else:
        meshes = [one_mesh()]
    filt = "oc"[rng.integers(0, 2)]
    first, then = (closing, opening) if filt == 'o' else (opening, closing)
    pre = first(vol, max(meshes), G)
    want = [then(pre, m, G) for m in meshes]
    L = len(meshes)
    call = dict(vol=pre, depth=[D, G + 1], meshes=meshes, filters=[ord(filt)] * L,
                slots=list(range(1, L + 1)), type='l', nout=L)
    return call, [w.reshape((M, N * D), order='F').astype(float) for w in want], (vol, meshes, G)


def main():
    opt, rng = batch_options(cases=600, seed=5)
    cases = [random_case(rng) for _ in range(opt.cases)]
    # The decomposition against scikit-image where both apply (G = 0).
    own_differs = 0
    for _, _, (vol, meshes, G) in cases[:200]:
        if G == 0:
            m = meshes[-1]
            if not np.array_equal(weighted_opening(vol, m, 0),
                                  morphology.area_opening(vol, area_threshold=m + 1, connectivity=1)):
                own_differs += 1
    results = run_octave(opt.octave_dir, [c for c, _, _ in cases])
    differ = {0: 0, 1: 0}
    count = {0: 0, 1: 0}
    for k, ((call, want, (_, _, G)), (err, outs)) in enumerate(zip(cases, results)):
        g = 1 if G else 0
        count[g] += 1
        if err is not None or not all(np.array_equal(o, w) for o, w in zip(outs, want)):
            differ[g] += 1
            if differ[g] <= 4:
                print("case %d differs: shape %s G=%d meshes=%s filter=%s error=%s"
                      % (k, call["vol"].shape, G, call["meshes"], chr(call["filters"][0]), err))
    print("compare_skimage: G = 0: %d calls against scikit-image, %d differ; "
          "G > 0: %d calls against the weighted decomposition, %d differ; "
          "decomposition against scikit-image: %d differ"
          % (count[0], differ[0], count[1], differ[1], own_differs))
    return 1 if differ[0] or differ[1] or own_differs else 0


if __name__ == "__main__":
    sys.exit(main())
