# SPDX-License-Identifier: BSD-3-Clause
"""Compares volwinnow and volwinnow32 with the plain re-implementation of
volwinnow_ref.py on generated small volumes: every filter code (and codes
that act as 'm'), every output type, depth weights 0 to 5, several meshes a
call (increasing, decreasing, NaN and infinite ones among them), volumes
with dimensions of 1.

Usage: /usr/bin/python3 compare_ref.py OCTAVE_MODULE_DIR [--cases N] [--seed S]
"""

import sys

import numpy as np

import volwinnow_ref as ref
from casegen import batch_options, make_volume, run_octave

CODES = [ord(c) for c in "ocmMN"] + [120, 0]


def random_case(rng):
    M, N, D = (int(x) for x in rng.integers(1, 8, size=3))
    u = rng.random()
    if u < 0.3:
        D = int(rng.integers(1, 3))
    elif u < 0.4:
        M, N, D = (int(x) for x in rng.integers(8, 15, size=3))
    kind = ("levels", "fullrange", "smooth")[rng.integers(0, 3)]
    vol = make_volume(rng, kind, M, N, D)
    G = int((0, 0, 1, 2, 5)[rng.integers(0, 5)])
    depth = [D, G + 1] if (G or rng.random() < 0.3) else [D]
    total = M * N * D
    W = M * N * (D + G * (D - 1))
    L = int(rng.integers(1, 5))
    meshes = []
    for _ in range(L):
        u = rng.random()
        if u < 0.05:
            meshes.append(float("nan"))
        elif u < 0.1:
            meshes.append(float("inf"))
        elif u < 0.5:
            meshes.append(float(rng.integers(0, 10)))
        else:
            meshes.append(float(rng.integers(0, W + 2)) + (0.5 if rng.random() < 0.2 else 0.0))
    if rng.random() < 0.5:
        meshes.sort()
    filters = [CODES[rng.integers(0, len(CODES))] for _ in range(L)]
    if rng.random() < 0.4:
        filters = [filters[0]] * L
    nout = int(rng.integers(1, L + 1))
    slots = list(range(1, nout + 1)) + [int(rng.integers(0, nout + 1)) for _ in range(L - nout)]
    rng.shuffle(slots)
    otype = "lbf"[rng.integers(0, 3)]
    layout = vol.reshape((M, N * D), order='F') if rng.random() < 0.5 else vol
    return dict(vol=layout, depth=depth, meshes=meshes, filters=filters, slots=slots, type=otype,
                nout=nout, M=M, N=N, D=D, G=G, cube=vol)


def wide_case(rng):
    """A random case on a uint16 or single volume: a byte volume under a
    random strictly increasing map (zeros as -0 or +0 at random)."""
    c = random_case(rng)
    if rng.random() < 0.5:
        lut = np.sort(rng.choice(65536, size=256, replace=False)).astype(np.uint16)
    else:
        lut = np.sort(rng.choice(2 ** 20, size=256, replace=False)) * float(rng.choice([2.0 ** -30, 1.0]))
        lut = (lut - lut[rng.integers(0, 256)]).astype(np.float32)
    for key in ("vol", "cube"):
        v = lut[c[key].astype(np.int64)]
        if v.dtype == np.float32:
            v[(v == 0) & (rng.random(v.shape) < 0.5)] = np.float32(-0.0)
        c[key] = v
    c["cube"] = c["vol"].reshape(c["cube"].shape, order='F')
    return c


def main():
    opt, rng = batch_options(cases=1500, seed=7)
    calls = [random_case(rng) for _ in range(opt.cases)]
    # volwinnow also sieves uint16 and single volumes (volwinnow32 takes doubles)
    wide_rng = np.random.default_rng(opt.seed + 1)
    wide = [wide_case(wide_rng) for _ in range(opt.cases // 2)]
    wanted = [ref.volwinnow(c["cube"], c["M"], c["N"], c["D"], c["G"], c["meshes"], c["filters"],
                            c["slots"], c["type"], c["nout"]) for c in calls]
    bad = 0
    for label in ("volwinnow", "volwinnow32", "volwinnow (uint16, single)"):
        batch, function = calls, label
        if " " in label:
            batch, function = wide, "volwinnow"
            wanted = [ref.volwinnow(c["cube"], c["M"], c["N"], c["D"], c["G"], c["meshes"], c["filters"],
                                    c["slots"], c["type"], c["nout"]) for c in batch]
        results = run_octave(opt.octave_dir, batch, function)
        differ = 0
        for k, (c, want, (err, outs)) in enumerate(zip(batch, wanted, results)):
            ok = err is None and all(o is not None and w is not None and o.shape == w.shape
                                     and np.array_equal(o, w) for o, w in zip(outs, want))
            if not ok:
                differ += 1
                if differ <= 5:
                    print("%s differs, case %d: M=%d N=%d D=%d depth=%s meshes=%s filters=%s slots=%s type=%s"
                          % (function, k, c["M"], c["N"], c["D"], c["depth"], c["meshes"],
                             [chr(f) if f else 0 for f in c["filters"]], c["slots"], c["type"]))
                    print("  error: %s" % err)
                    if err is None:
                        for o, w in zip(outs, want):
                            print("  module: %s\n  ref:    %s" % (o.tolist(), w.tolist()))
        print("compare_ref: %s on %d calls: %d differ" % (label, len(batch), differ))
        bad += differ
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
