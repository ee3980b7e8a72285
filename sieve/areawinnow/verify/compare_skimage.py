"""Compares areawinnow's 'o' and 'c' filters with scikit-image's area
openings and closings.

On an image without minima of area up to m (first passed through
area_closing with area_threshold m + 1), filter 'o' at mesh m removes
exactly what area_opening with area_threshold m + 1 removes; symmetrically
'c' on an image first passed through area_opening. connectivity=1 is
4-connectivity, 2 is 8-connectivity. The independent reference
(areawinnow_ref.py) is held to the same expectation.

scikit-image 0.19's area openings and closings give wrong results on
images one or two pixels wide and when the threshold exceeds the number of
pixels; such cases are generated but not compared (they are counted as
skipped).

Usage: /usr/bin/python3 compare_skimage.py OCTAVE_MODULE_DIR [--cases N] [--seed S]
"""

import argparse
import sys

import numpy as np
from skimage import morphology

import areawinnow_ref as ref
from casegen import D, make_image, octave_call, run_module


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
    style = rng.random()
    if style < 0.5:
        mesh = int(rng.integers(0, 9))
    elif style < 0.85:
        mesh = int(rng.integers(0, max(2, MN // 4)))
    else:
        mesh = int(rng.integers(0, MN + 2))
    conn = (4, 8)[rng.integers(0, 2)]
    filt = "oc"[rng.integers(0, 2)]
    return img, mesh, conn, filt


def expected(img, mesh, conn, filt):
    c = 1 if conn == 4 else 2
    t = mesh + 1
    if filt == 'o':
        pre = morphology.area_closing(img, area_threshold=t, connectivity=c)
        return pre, morphology.area_opening(pre, area_threshold=t, connectivity=c)
    pre = morphology.area_opening(img, area_threshold=t, connectivity=c)
    return pre, morphology.area_closing(pre, area_threshold=t, connectivity=c)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("octave_dir")
    ap.add_argument("--cases", type=int, default=1500)
    ap.add_argument("--seed", type=int, default=3)
    ap.add_argument("--show", type=int, default=8)
    opt = ap.parse_args()
    rng = np.random.default_rng(opt.seed)
    calls, wanted, skipped = [], [], 0
    while len(calls) < opt.cases:
        img, mesh, conn, filt = random_case(rng)
        if not skimage_is_reliable(img.shape, mesh + 1):
            skipped += 1
            continue
        pre, want = expected(img, mesh, conn, filt)
        calls.append(([pre, D([mesh]), filt, D([1]), 'l', D([conn])], 1))
        wanted.append(want)
    results = run_module(calls, opt.octave_dir)
    bad_module, bad_ref = [], []
    for i, (call, want, (msg, outs)) in enumerate(zip(calls, wanted, results)):
        if msg is not None or outs[0].dtype != np.uint8 or not np.array_equal(outs[0], want):
            bad_module.append((i, call, msg, outs[0] if msg is None else None, want))
        r = ref.areawinnow(1, *call[0])[1]
        if not np.array_equal(r, want):
            bad_ref.append((i, call, r, want))
    for i, call, msg, got, want in bad_module[:opt.show]:
        print("case %d: %s" % (i, octave_call(*call)))
        print("  module: %s" % (msg if msg else got.tolist()))
        print("  skimage: %s" % want.tolist())
    for i, call, got, want in bad_ref[:opt.show]:
        print("reference differs from skimage, case %d: %s" % (i, octave_call(*call)))
    print("compare_skimage: %d calls compared (%d generated cases skipped), "
          "module differs on %d, reference differs on %d" % (
              len(calls), skipped, len(bad_module), len(bad_ref)))
    return 1 if bad_module or bad_ref else 0


if __name__ == "__main__":
    sys.exit(main())
