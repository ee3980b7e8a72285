# SPDX-License-Identifier: BSD-3-Clause
"""Compares areawinnow's 'o' and 'c' filters with scikit-image's area
openings and closings.

On an image without minima of area up to m (first passed through
area_closing with area_threshold m + 1), filter 'o' at mesh m removes
exactly what area_opening with area_threshold m + 1 removes; symmetrically
'c' on an image first passed through area_opening. connectivity=1 is
4-connectivity, 2 is 8-connectivity. A third of the calls are
granulometries: meshes m1 < m2 < ... in one call on an image pre-filtered
at the largest mesh, each step compared with the area opening (closing)
at its own mesh. The independent reference (areawinnow_ref.py) is held to
the same expectation.

scikit-image 0.19's area openings and closings give wrong results on
images one or two pixels wide and when the threshold exceeds the number of
pixels; such cases are generated but not compared (they are counted as
skipped).

With --module areawinnow32 the 32-bit host build is compared the same way;
calls on which its lists of M*N/4 extrema overflow (the reference says so)
are generated but not run, and counted as skipped.

Usage: /usr/bin/python3 compare_skimage.py OCTAVE_MODULE_DIR [--cases N] [--seed S] [--module M]
"""

import argparse
import os
import sys

import numpy as np
from skimage import morphology

import areawinnow_ref as ref
from casegen import D, ModuleFailure, make_image, octave_call, run_module


def skimage_is_reliable(shape, threshold):
    return min(shape) > 2 and threshold <= shape[0] * shape[1]


def random_case(rng):
    kind = ("levels", "fullrange", "smooth")[rng.integers(0, 3)]
    size_class = rng.random()
    if size_class < 0.15:
        M, N = rng.integers(1, 4, size=2)
    elif size_class < 0.85:
        M, N = rng.integers(1, 17, size=2)
    else:
        M, N = rng.integers(16, 49, size=2)
    M, N = int(M), int(N)
    img = make_image(rng, kind, M, N).astype(np.uint8)
    MN = M * N

    def one_mesh():
        style = rng.random()
        if style < 0.5:
            return int(rng.integers(0, 9))
        if style < 0.85:
            return int(rng.integers(0, max(2, MN // 4)))
        return int(rng.integers(0, MN + 2))

    if rng.random() < 1 / 3:
        meshes = sorted(set(one_mesh() for _ in range(rng.integers(2, 5))))
    else:
        meshes = [one_mesh()]
    conn = (4, 8)[rng.integers(0, 2)]
    filt = "oc"[rng.integers(0, 2)]
    return img, meshes, conn, filt


def expected(img, meshes, conn, filt):
    """The pre-filtered image and the area opening (closing) at each mesh."""
    c = 1 if conn == 4 else 2
    first, then = morphology.area_closing, morphology.area_opening
    if filt == 'c':
        first, then = then, first
    pre = first(img, area_threshold=max(meshes) + 1, connectivity=c)
    return pre, [then(pre, area_threshold=m + 1, connectivity=c) for m in meshes]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("octave_dir")
    ap.add_argument("--cases", type=int, default=1200)
    ap.add_argument("--seed", type=int, default=3)
    ap.add_argument("--show", type=int, default=8)
    ap.add_argument("--timeout", type=int, default=300, help="seconds allowed for the whole batch")
    ap.add_argument("--module", choices=("areawinnow", "areawinnow32"), default="areawinnow")
    opt = ap.parse_args()
    reference = getattr(ref, opt.module)
    rng = np.random.default_rng(opt.seed)
    calls, wanted, skipped = [], [], 0
    while len(calls) < opt.cases:
        img, meshes, conn, filt = random_case(rng)
        if not skimage_is_reliable(img.shape, max(meshes) + 1):
            skipped += 1
            continue
        pre, want = expected(img, meshes, conn, filt)
        L = len(meshes)
        call = ([pre, D(meshes), filt * L, D(range(1, L + 1)), 'l', D([conn])], L)
        if opt.module == "areawinnow32":
            try:
                reference(call[1], *call[0])
            except ref.SieveError:
                skipped += 1
                continue
        calls.append(call)
        wanted.append(want)
    try:
        results = run_module(calls, opt.octave_dir, timeout=opt.timeout, module=opt.module)
    except ModuleFailure as failure:
        index, why = failure.args
        print("%s: %s; running: %s" % (
            os.path.basename(__file__), why,
            octave_call(*calls[index], opt.module) if index >= 0 else "(unknown call)"))
        return 1
    bad_module, bad_ref = [], []
    for i, (call, want, (msg, outs)) in enumerate(zip(calls, wanted, results)):
        r = reference(call[1], *call[0])
        for k, w in enumerate(want):
            if msg is not None or outs[k].dtype != np.uint8 or not np.array_equal(outs[k], w):
                bad_module.append((i, call, msg, outs[k] if msg is None else None, w))
                break
        if any(not np.array_equal(r[k + 1], w) for k, w in enumerate(want)):
            bad_ref.append((i, call, r, want))
    for i, call, msg, got, want in bad_module[:opt.show]:
        print("case %d: %s" % (i, octave_call(*call, opt.module)))
        print("  module: %s" % (msg if msg else got.tolist()))
        print("  skimage: %s" % want.tolist())
    for i, call, got, want in bad_ref[:opt.show]:
        print("reference differs from skimage, case %d: %s" % (i, octave_call(*call, opt.module)))
    print("compare_skimage (%s): %d calls compared (%d generated cases skipped), "
          "module differs on %d, reference differs on %d" % (
              opt.module, len(calls), skipped, len(bad_module), len(bad_ref)))
    return 1 if bad_module or bad_ref else 0


if __name__ == "__main__":
    sys.exit(main())
