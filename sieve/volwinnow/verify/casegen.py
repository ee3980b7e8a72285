# SPDX-License-Identifier: BSD-3-Clause
"""Generated volumes and a batch runner that calls volwinnow in Octave."""

import argparse
import os
import subprocess
import tempfile

import numpy as np
import scipy.io
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))


def make_volume(rng, kind, M, N, D):
    """Few-level noise, full-range noise or smooth noise, uint8, M x N x D."""
    if kind == "levels":
        levels = rng.integers(2, 5)
        return (rng.integers(0, levels, size=(M, N, D)) * (255 // (levels - 1))).astype(np.uint8)
    if kind == "fullrange":
        return rng.integers(0, 256, size=(M, N, D)).astype(np.uint8)
    f = ndimage.gaussian_filter(rng.random((M, N, D)), sigma=1.2, mode="wrap")
    f = (f - f.min()) / max(f.max() - f.min(), 1e-12)
    return np.floor(f * 255.999).astype(np.uint8)


def run_octave(module_dir, calls, function="volwinnow", timeout=600):
    """calls: list of dicts with vol (M x N*D or M x N x D), depth, meshes,
    filters, slots, type, nout. Returns a list of (error or None, [outputs])."""
    with tempfile.TemporaryDirectory() as tmp:
        cases = {"n": float(len(calls))}
        for k, c in enumerate(calls, 1):
            vol = c["vol"]
            if function == "volwinnow32":
                vol = vol.astype(float)
            cases["vol_%d" % k] = vol
            cases["depth_%d" % k] = np.array(c["depth"], dtype=float).reshape(1, -1)
            cases["meshes_%d" % k] = np.array(c["meshes"], dtype=float).reshape(1, -1)
            cases["filters_%d" % k] = np.array(c["filters"], dtype=float).reshape(1, -1)
            cases["slots_%d" % k] = np.array(c["slots"], dtype=float).reshape(1, -1)
            cases["type_%d" % k] = c["type"]
            cases["nout_%d" % k] = float(c["nout"])
        cin, cout = os.path.join(tmp, "cases.mat"), os.path.join(tmp, "results.mat")
        scipy.io.savemat(cin, cases)
        octave = os.environ.get("OCTAVE_CLI", "octave-cli")
        subprocess.run([octave, "-H", "-q", "--norc", "--no-gui", "--no-window-system",
                        os.path.join(HERE, "run_cases.m"), module_dir, cin, cout, function],
                       check=True, timeout=timeout, stdout=subprocess.DEVNULL)
        res = scipy.io.loadmat(cout)
    out = []
    for k, c in enumerate(calls, 1):
        err = res["err_%d" % k]
        err = str(err[0]) if err.size else None
        outs = [res.get("out_%d_%d" % (k, j)) for j in range(1, c["nout"] + 1)]
        out.append((err, outs))
    return out


def batch_options(cases, seed):
    """The command line of a comparison: OCTAVE_MODULE_DIR [--cases N] [--seed S];
    gives the options and a generator seeded with S."""
    ap = argparse.ArgumentParser()
    ap.add_argument("octave_dir")
    ap.add_argument("--cases", type=int, default=cases)
    ap.add_argument("--seed", type=int, default=seed)
    opt = ap.parse_args()
    return opt, np.random.default_rng(opt.seed)
