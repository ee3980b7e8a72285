# SPDX-License-Identifier: BSD-3-Clause
"""Deterministic generators of small test images and of areawinnow calls,
and the bridge that runs a batch of calls through the real module in Octave.

Images are numpy arrays in (rows, columns) shape; calls are lists of
arguments as Octave sees them (numpy arrays, str or areawinnow_ref.Chars).
"""

import os
import shutil
import subprocess
import tempfile

import numpy as np
import scipy.io as sio
from scipy import ndimage

from areawinnow_ref import Chars

HERE = os.path.dirname(os.path.abspath(__file__))
OCTAVE = os.environ.get("OCTAVE_CLI", "octave-cli")

IMAGE_KINDS = ("levels", "fullrange", "smooth", "ramp", "constant", "blocks")


def make_image(rng, kind, M, N):
    """An (M, N) integer image (int64, values 0..255) of the given kind."""
    if M * N == 0:
        return np.zeros((M, N), np.int64)
    if kind == "levels":
        levels = rng.integers(2, 5)
        vals = np.sort(rng.choice(256, size=levels, replace=False))
        return vals[rng.integers(0, levels, size=(M, N))].astype(np.int64)
    if kind == "fullrange":
        return rng.integers(0, 256, size=(M, N)).astype(np.int64)
    if kind == "smooth":
        x = rng.normal(size=(M, N))
        x = ndimage.gaussian_filter(x, sigma=rng.uniform(0.7, 2.5), mode="reflect")
        lo, hi = x.min(), x.max()
        span = rng.choice([6, 16, 60, 255])
        if hi > lo:
            x = (x - lo) / (hi - lo) * span
        else:
            x = np.zeros_like(x)
        return np.clip(np.floor(x), 0, 255).astype(np.int64)
    if kind == "ramp":
        r = np.arange(M)[:, None]
        c = np.arange(N)[None, :]
        a, b = rng.integers(-3, 4, size=2)
        x = a * r + b * c
        if rng.random() < 0.5:
            x = x + rng.integers(0, 2, size=(M, N))
        x = x - x.min() + rng.integers(0, 50)
        return np.clip(x, 0, 255).astype(np.int64)
    if kind == "constant":
        return np.full((M, N), rng.integers(0, 256), np.int64)
    if kind == "blocks":
        bs = rng.integers(2, 4)
        small = rng.integers(0, 4, size=((M + bs - 1) // bs, (N + bs - 1) // bs)) * 60
        x = np.kron(small, np.ones((bs, bs), np.int64))[:M, :N]
        if rng.random() < 0.5:
            flips = rng.random((M, N)) < 0.1
            x = np.where(flips, rng.integers(0, 256, size=(M, N)), x)
        return x.astype(np.int64)
    raise ValueError(kind)


def as_host_image(rng, img):
    """The image as uint8 or as double, doubles sometimes with fractions
    that truncate back to the same bytes."""
    if rng.random() < 0.5:
        return img.astype(np.uint8)
    x = img.astype(np.float64)
    if rng.random() < 0.3:
        x = x + rng.uniform(0.0, 0.99, size=img.shape)
    return x


def wide_image(rng, img):
    """A uint16 or single image made from a byte image (or a double one,
    truncated) by a random strictly increasing map, so that it has the same
    flat zones and order: a few or many distinct levels, negative values,
    zeros given as -0 and +0 at random, and rarely a NaN."""
    x = np.trunc(img).astype(np.int64)
    if rng.random() < 0.5:
        lut = np.sort(rng.choice(65536, size=256, replace=False)).astype(np.uint16)
        return lut[x]
    if rng.random() < 0.3:
        lut = np.arange(256) / 4.0 + 0.5
    else:
        lut = np.sort(rng.choice(2 ** 20, size=256, replace=False)) * float(rng.choice([2.0 ** -30, 2.0 ** -10, 1.0]))
    # one level made exactly 0 (the map stays strictly increasing: the steps
    # are exact in single precision)
    lut = (lut - lut[rng.integers(0, 256)]).astype(np.float32)
    out = lut[x]
    zeros = out == 0
    out[zeros & (rng.random(out.shape) < 0.5)] = np.float32(-0.0)
    if out.size and rng.random() < 0.02:
        out.flat[rng.integers(0, out.size)] = np.nan
    return out


def D(values, column=False):
    a = np.array(values, dtype=np.float64).reshape(1, -1)
    return a.T.copy() if column else a


def random_call(rng, max_side=12):
    """One random valid call: (args, nargout)."""
    M = int(rng.choice([1, 2, 3, rng.integers(1, max_side + 1), rng.integers(1, max_side + 1)]))
    N = int(rng.choice([1, 2, 3, rng.integers(1, max_side + 1), rng.integers(1, max_side + 1)]))
    if rng.random() < 0.02:
        M = 0
    kind = IMAGE_KINDS[rng.integers(0, len(IMAGE_KINDS))]
    img = as_host_image(rng, make_image(rng, kind, M, N))
    MN = M * N
    L = int(rng.choice([1, 1, 2, 2, 3, 4]))
    if rng.random() < 0.01:
        L = 0
    style = rng.random()
    if style < 0.4:
        meshes = np.sort(rng.integers(0, MN + 3, size=L))
    elif style < 0.7:
        meshes = rng.integers(0, MN + 3, size=L)
    else:
        meshes = np.sort(rng.integers(0, max(2, MN // 3), size=L))
    meshes = meshes.astype(np.float64)
    if rng.random() < 0.2:
        meshes = meshes + 0.6
    column = rng.random() < 0.3
    typ = "lbfegv"[rng.integers(0, 6)]
    nin = int(rng.choice([2, 3, 4, 5, 5, 6, 6, 7, 7, 7]))
    if typ != 'l':
        nin = max(nin, 5)
    filters = "".join(rng.choice(list("mocMN"), size=L))
    if rng.random() < 0.2 and L:
        filters = filters[0] * L
    if nin >= 4 and L:
        nout = int(rng.choice([1, 1, 1, 2, 3])) if L >= 2 else 1
        nout = min(nout, L)
        slots = list(rng.integers(0, nout + 1, size=L))
        # every requested output must be written by some step
        order = rng.permutation(L)[:nout]
        for k, i in enumerate(order):
            slots[i] = k + 1
        if rng.random() < 0.1 and nout == 1:
            nout = 0
    else:
        nout = 1 if L else 0
        slots = ([0] * (L - 1) + [1]) if L else []
    args = [img, D(meshes, column)]
    if nin >= 3:
        args.append(Chars(filters, (L, 1)) if column and L else filters)
    if nin >= 4:
        args.append(D(slots, column))
    if nin >= 5:
        args.append(typ)
    if nin >= 6:
        args.append(np.array([[rng.choice([4.0, 8.0, 4.5, 8.7])]]))
    if nin >= 7:
        args.append(np.array([[rng.choice([0.0, 0.0, 0.25, 0.5, 0.999, rng.uniform(0, 1)])]]))
    return args, nout


def host32_call(rng, args, nout):
    """A call of areawinnow made one of areawinnow32: its seventh input
    dropped and type 'v' replaced by another type, each nine times in ten
    (the rest keeps them, for their messages)."""
    args = list(args)
    if len(args) == 7 and rng.random() < 0.9:
        args = args[:6]
    if len(args) >= 5 and isinstance(args[4], str) and args[4] == 'v' and rng.random() < 0.9:
        args[4] = "lbfeg"[rng.integers(0, 5)]
    return args, nout


def random_parameters(rng):
    """A seventh input for extwinnow: [levels ratio minarea p4 p5 ...], of 0
    to 6 values, now and then one outside its range or not double."""
    n = int(rng.integers(0, 7))
    v = [float(rng.integers(2, 256)), float(rng.choice([0, 0.5, 3])), float(rng.integers(0, 50)),
         float(rng.integers(-5, 200)), float(rng.choice([0, -1, np.nan])), float(rng.integers(-9, 9))][:n]
    r = rng.random()
    if r < 0.05 and n >= 1:
        v[0] = float(rng.choice([1, 1.99, 256, 300, np.nan]))
    elif r < 0.1 and n >= 2:
        v[1] = float(rng.choice([-1, -0.5, np.nan]))
    elif r < 0.15 and n >= 3:
        v[2] = float(rng.choice([-5, -0.5, np.nan]))
    elif r < 0.17:
        return "a"
    return np.array([v], dtype=np.float64).reshape(1, n)


def _to_mat(a):
    if isinstance(a, Chars):
        M, N = a.shape
        if M > 1:
            # savemat writes an array of equal-length strings as a char
            # matrix with one string a row
            return np.array(["".join(a.text[r + M * c] for c in range(N)) for r in range(M)])
        return a.text
    return a


class ModuleFailure(Exception):
    """Octave did not finish the batch: args (index of the call running, why)."""


def run_module(calls, octave_dir, keep=None, timeout=300, module="areawinnow"):
    """Runs [(args, nargout)] through the module (areawinnow, extwinnow, areawinnow32) in Octave.
    Returns [(error message or None, [outputs])]; raises ModuleFailure with
    the index of the call that was running when Octave crashed or the batch
    ran out of time."""
    tmp = tempfile.mkdtemp(prefix="awv_")
    inp = os.path.join(tmp, "cases.mat")
    out = os.path.join(tmp, "results.mat")
    cells = np.empty((1, len(calls)), dtype=object)
    for i, (args, _) in enumerate(calls):
        c = np.empty((1, len(args)), dtype=object)
        for j, a in enumerate(args):
            c[0, j] = _to_mat(a)
        cells[0, i] = c
    nouts = np.array([[float(n) for _, n in calls]])
    sio.savemat(inp, {"cases": cells, "nouts": nouts})
    cmd = [OCTAVE, "-H", "-q", "--norc", "--no-gui", "--no-window-system",
           os.path.join(HERE, "run_cases.m"), octave_dir, inp, out, module]
    def running(output):
        lines = (output or b"").decode(errors="replace").split()
        return int(lines[-1]) - 1 if lines and lines[-1].isdigit() else -1
    try:
        try:
            subprocess.run(cmd, check=True, stdout=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired as e:
            raise ModuleFailure(running(e.stdout), "did not return within %d s" % timeout)
        except subprocess.CalledProcessError as e:
            why = ("died with signal %d" % -e.returncode) if e.returncode < 0 else (
                "Octave ended with status %d" % e.returncode)
            raise ModuleFailure(running(e.stdout), why)
        d = sio.loadmat(out, squeeze_me=False, struct_as_record=True)
    finally:
        if keep is None:
            shutil.rmtree(tmp, ignore_errors=True)
    results = []
    for i in range(len(calls)):
        e = d["err"][0, i]
        msg = str(e[0]) if e.size else None
        outs = d["res"][0, i]
        results.append((msg, [outs.flat[j] for j in range(outs.size)]))
    return results


def describe_arg(a):
    if isinstance(a, Chars):
        return "%r (%dx%d char)" % (a.text, a.shape[0], a.shape[1])
    if isinstance(a, str):
        return repr(a)
    if a.size == 0:
        return "%s(zeros(%d,%d))" % (a.dtype, a.shape[0], a.shape[1])
    rows = "; ".join(" ".join(_fmt(x) for x in row) for row in a)
    s = "[%s]" % rows
    cls = {"float32": "single"}.get(str(a.dtype), str(a.dtype))
    return "%s(%s)" % (cls, s) if a.dtype != np.float64 else s


def _fmt(x):
    x = float(x)
    if np.isnan(x):
        return "NaN"
    if np.isinf(x):
        return "Inf" if x > 0 else "-Inf"
    return str(int(x)) if x == int(x) else repr(x)


def octave_call(args, nout, module="areawinnow"):
    lhs = "" if nout == 0 else "[%s] = " % ", ".join("o%d" % (k + 1) for k in range(nout))
    parts = []
    for a in args:
        if isinstance(a, Chars) and a.shape[0] > 1:
            M, N = a.shape
            parts.append("[%s]" % "; ".join("'%s'" % "".join(a.text[r + M * c] for c in range(N))
                                            for r in range(M)))
        elif isinstance(a, Chars):
            parts.append("'%s'" % a.text)
        elif isinstance(a, str):
            parts.append("'%s'" % a)
        elif a.dtype == np.uint8:
            parts.append("uint8(%s)" % describe_arg(a.astype(np.float64)))
        else:
            parts.append(describe_arg(a))
    return "%s%s(%s)" % (lhs, module, ", ".join(parts))
