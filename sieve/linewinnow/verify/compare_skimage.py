# SPDX-License-Identifier: BSD-3-Clause
"""Compares linewinnow's column sieve with scikit-image's 1-D area openings
and closings: one stage of bias 1 (-1) and polarity 0 at mesh m gives, on
every column, the area opening (closing) with area_threshold m + 1 of the
column with its end runs padded out (skimage_lines.py). Images: few levels,
full-range noise and smooth random walks; meshes from 1 to beyond the
column length.

Usage: /usr/bin/python3 compare_skimage.py OCTAVE_MODULE_DIR [--cases N] [--seed S]
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

from skimage_lines import filter_columns

OCTAVE_SCRIPT = r"""
args = argv (); addpath (args{1});
f = fopen (args{2}, "r"); g = fopen (args{3}, "w");
n = fread (f, 1, "double");
for k = 1:n
  h = fread (f, 4, "double");            # M, N, mesh, bias
  x = reshape (fread (f, h(1) * h(2), "double"), h(1), h(2));
  l = linewinnow (x, [h(3) 0 h(4) 1], "l", [h(1) 0]);
  fwrite (g, l, "double");
end
fclose (f); fclose (g);
"""


def make_image(rng, kind, M, N):
    if kind == "levels":
        return rng.integers(0, 4, size=(M, N)).astype(float)
    if kind == "fullrange":
        return rng.integers(0, 256, size=(M, N)).astype(float)
    steps = rng.integers(-3, 4, size=(M, N))
    return (np.cumsum(steps, axis=0) + 100).astype(float)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("octave_dir")
    ap.add_argument("--cases", type=int, default=600)
    ap.add_argument("--seed", type=int, default=2026)
    a = ap.parse_args()
    rng = np.random.default_rng(a.seed)
    cases = []
    for _ in range(a.cases):
        M = int(rng.integers(2, 80)) if rng.random() < 0.9 else int(rng.integers(80, 400))
        N = int(rng.integers(1, 9))
        kind = ("levels", "fullrange", "smooth")[rng.integers(0, 3)]
        mesh = int(rng.integers(1, 9)) if rng.random() < 0.5 else int(rng.integers(1, M + 3))
        bias = 1 if rng.random() < 0.5 else -1
        cases.append((make_image(rng, kind, M, N), mesh, bias, kind))
    with tempfile.TemporaryDirectory() as tmp:
        inp, out, script = (os.path.join(tmp, n) for n in ("in.bin", "out.bin", "run.m"))
        with open(inp, "wb") as f:
            np.array([len(cases)], dtype=float).tofile(f)
            for x, mesh, bias, _ in cases:
                np.array([x.shape[0], x.shape[1], mesh, bias], dtype=float).tofile(f)
                x.T.astype(float).tofile(f)  # column-major
        with open(script, "w") as f:
            f.write(OCTAVE_SCRIPT)
        octave = os.environ.get("OCTAVE_CLI", "octave-cli")
        subprocess.run([octave, "-q", "--norc", "--no-gui", "--no-window-system", script, a.octave_dir, inp, out],
                       check=True)
        got = np.fromfile(out, dtype=float)
    pos, bad = 0, 0
    for i, (x, mesh, bias, kind) in enumerate(cases):
        M, N = x.shape
        l = got[pos:pos + M * N].reshape(N, M).T
        pos += M * N
        want = filter_columns(x, mesh, bias)
        if not np.array_equal(l, want):
            bad += 1
            if bad <= 5:
                j = int(np.argmax(np.any(l != want, axis=0)))
                print(f"case {i} ({kind}, {M}x{N}, mesh {mesh}, bias {bias}) column {j}:\n"
                      f"  input    {x[:, j].astype(int).tolist()}\n  linewinnow {l[:, j].astype(int).tolist()}\n"
                      f"  skimage  {want[:, j].astype(int).tolist()}")
    print(f"{len(cases) - bad} of {len(cases)} cases agree with skimage's 1-D area openings/closings")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
