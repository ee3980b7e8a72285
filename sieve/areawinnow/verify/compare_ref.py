# SPDX-License-Identifier: BSD-3-Clause
"""Compares the areawinnow module in Octave with the independent reference
(areawinnow_ref.py) on many small generated calls: every output type, every
filter, both connectivities, area memory, the pixel pre-pass, plus the
documented examples and the capacity limits that small images can reach.
Half as many calls again on uint16 and single images (areawinnow and
extwinnow). With --module extwinnow the same for extwinnow, whose seventh input is a
vector of extremal-region parameters; with --module areawinnow32 for the
32-bit host build (at most six inputs, no type 'v', small extremum and
granule lists: their limits are checked at the exact edge).

Usage: /usr/bin/python3 compare_ref.py OCTAVE_MODULE_DIR [--cases N] [--seed S] [--module M]
Exit status 0 when every output agrees exactly (class, shape, values,
error messages).
"""

import argparse
import os
import sys

import numpy as np

import areawinnow_ref as ref
from areawinnow_ref import Chars
from casegen import (D, ModuleFailure, host32_call, octave_call, random_call, random_parameters,
                     run_module, wide_image)


def fixed_calls():
    calls = []
    u8 = lambda a: np.array(a, dtype=np.uint8)
    five = np.full((5, 5), 100, np.uint8)
    five[2, 2] = 200
    calls += [([five, D([1]), 'o', D([1]), 'g'], 1),
              ([five, D([1]), 'o', D([1]), 'l'], 1),
              ([u8([[5, 9, 5]]), D([0, 1]), 'mm', D([0, 1]), 'l'], 1),
              ([u8([[5, 9, 5]]), D([0, 1]), 'mm', D([0, 1]), 'v'], 1),
              ([u8([[5, 9, 5]]), D([0, 1]), 'mm', D([0, 1]), 'g'], 1),
              ([np.full((3, 4), 7.0), D([0]), 'm', D([1]), 'v'], 1),
              ([np.full((4, 3), 7.0), D([0]), 'm', D([1]), 'v', D([8])], 1),
              ([np.array([[3.0, 7.0]]), D([1])], 1),
              ([np.array([[3.0, 7.0]]), D([1]), 'm', D([1]), 'v'], 1),
              ([np.array([[42.0]]), D([7])], 1),
              ([u8([[1, 5, 1, 2, 2, 9, 9, 9]]), D([1, 2]), 'mm', D([1, 2]), 'b'], 2),
              ([u8([[1, 5, 1, 2, 2, 9, 9, 9]]), D([1, 2]), 'mm', D([0, 1]), 'g'], 1),
              ([u8([[10, 20], [20, 10]]), D([0]), 'm', D([1]), 'v', D([4])], 1),
              ([u8([[10, 20], [20, 10]]), D([0]), 'm', D([1]), 'v', D([8])], 1),
              ([np.array([[255.5, -0.9, 3.2]]), D([0])], 1)]
    # pixel values out of range
    for bad in (np.nan, -1.0, 256.0, np.inf, -np.inf):
        calls.append(([np.array([[1.0, bad], [2.0, 3.0]]), D([1])], 1))
    # empty images, every type
    for shape in ((0, 0), (0, 4), (3, 0)):
        for typ in "lbfegv":
            calls.append(([np.zeros(shape), D([1, 2]), 'mo', D([1, 0]), typ], 1))
        calls.append(([np.zeros(shape, np.uint8), D([3])], 1))
    # empty meshes: nothing is written
    calls.append(([u8([[1, 2], [3, 4]]), np.zeros((0, 0))], 0))
    calls.append(([u8([[1, 2], [3, 4]]), np.zeros((1, 0)), '', np.zeros((1, 0)), 'b'], 0))
    # granule list capacity: a ramp whose minimum grows by one pixel a merge;
    # 1 x 149 fits with two integers to spare, 1 x 150 does not.
    for n, mesh in ((149, 148), (150, 149), (150, 147)):
        ramp = np.arange(n, dtype=np.float64).reshape(1, n)
        calls.append(([ramp, D([mesh]), 'c', D([1]), 'g'], 1))
        calls.append(([ramp.T.copy(), D([mesh]), 'm', D([1]), 'g', D([8])], 1))
    # adjacent-region set: one region meeting thousands of single pixels;
    # at 256 x 256 a bucket overflows, at 240 x 240 none does.
    for size in (240, 256):
        lattice = np.zeros((size, size), np.uint8)
        lattice[1::2, 1::2] = 1
        calls.append(([lattice, D([0]), 'm', D([1]), 'l'], 1))
    # more than 1024 neighbouring regions of the same value: the merge takes
    # the first 1024, the others stay and are joined at equal value later
    for conn in (4, 8):
        lattice = np.zeros((66, 66), np.uint8)
        lattice[1::2, 1::2] = 9
        for typ in "lvg":
            calls.append(([lattice, D([0, 4356]), 'cc', D([0, 1]), typ, D([conn])], 1))
        calls.append(([255 - lattice, D([0, 4356]), 'oo', D([0, 1]), 'v', D([conn])], 1))
    # one large region absorbed again and again by single-pixel maxima
    # (no pre-pass), then the dump of who is whose root
    for conn in (4, 8):
        lattice = np.zeros((40, 40), np.uint8)
        lattice[1::2, 1::2] = 9
        lattice[1::4, 1::4] = 5
        for typ in "vg":
            calls.append(([lattice, D([0, 1, 3]), 'mmm', D([0, 1, 2]), typ, D([conn]), D([0.25])], 2))
    # the longest mesh list, filters and slots varying along it
    rng = np.random.default_rng(256)
    img = rng.integers(0, 6, size=(12, 12)).astype(np.uint8)
    meshes = np.sort(rng.integers(0, 150, size=256)).astype(np.float64)
    filters = "".join(rng.choice(list("mocMN"), size=256))
    slots = rng.integers(0, 4, size=256).astype(np.float64)
    slots[[40, 130, 255]] = [1, 2, 3]
    for typ in "bg":
        calls.append(([img, D(meshes), filters, D(slots), typ, D([8]), D([0.5])], 3))
    # the widest and the tallest image: packed labelling coordinates in the dump
    line = rng.integers(0, 4, size=(1, 2048)).astype(np.uint8)
    calls.append(([line, D([0, 2]), 'mm', D([1, 2]), 'v'], 2))
    calls.append(([line.T.copy(), D([0, 2]), 'mo', D([1, 2]), 'v', D([8])], 2))
    # a 3-D image is M x (N*K); meshes, filters and slots as 2 x 2 matrices
    vol = np.array([[[3, 1], [2, 2]], [[3, 9], [1, 1]], [[4, 4], [0, 7]]], np.float64)
    calls.append(([vol, D([1, 2]), 'mo', D([0, 1]), 'l'], 1))
    calls.append(([vol, D([1, 2]), 'mo', D([0, 1]), 'v'], 1))
    calls.append(([u8([[1, 5, 1, 2], [2, 9, 9, 9], [0, 4, 4, 1]]), np.array([[1.0, 3.0], [2.0, 4.0]]),
                   Chars("mcoN", (2, 2)), np.array([[1.0, 3.0], [2.0, 0.0]]), 'b'], 3))
    return calls


def wide_calls(rng, count, max_side):
    """Generated calls on uint16 and single images (the generated byte images
    under random strictly increasing maps), and the documented examples at
    those classes."""
    calls = []
    for _ in range(count):
        args, nout = random_call(rng, max_side)
        calls.append(([wide_image(rng, args[0])] + args[1:], nout))
    five = np.full((5, 5), 100, np.uint16)
    five[2, 2] = 60000
    calls += [([five, D([1]), 'o', D([1]), 'g'], 1),
              ([five.astype(np.float32) - 300, D([1]), 'o', D([1]), 'b'], 1),
              ([np.array([[5, 9, 5]], np.float32) / 7, D([0, 1]), 'mm', D([0, 1]), 'v'], 1),
              ([np.array([[1, np.nan]], np.float32), D([1])], 1),
              ([np.array([[-0.0, 0.0, 1.0], [0.0, -0.0, 0.0]], np.float32), D([1])], 1),
              ([np.array([[np.inf, -np.inf, 3.0]], np.float32), D([1]), 'm', D([1]), 'b'], 1),
              ([np.array([[-np.inf, np.inf, 3.0]], np.float32), D([1]), 'm', D([1]), 'g'], 1),
              ([np.array([[65535, 0, 65535]], np.uint16), D([1]), 'm', D([1]), 'b'], 1)]
    return calls


def extwinnow_calls(calls, rng):
    """The calls with every seventh input a parameter vector, and the
    parameter checks of extwinnow in their order."""
    out = [((args[:6] + [random_parameters(rng)]) if len(args) >= 7 else args, nout) for args, nout in calls]
    img = np.array([[1, 5, 1], [2, 9, 9]], np.uint8)
    head = [img, D([1, 4]), 'mo', D([1, 2]), 'g', D([4])]
    for params in (D([10]), D([10, 0.5, 20, 3, 7]), D([10, 0.5, 20, 3, 7, -1]), D([2]), D([255]), D([255.9]),
                   D([1]), D([300]), D([256]), D([np.nan]), D([10, -1]), D([1, -1]), D([10, 0, -5]),
                   D([10, -1, -5]), D([10, 0, 0]), D([10, 0, np.nan]), D([10, 0, 0, np.nan, -1]),
                   D([10, 0, -5], column=True), np.zeros((0, 0)), 'a', np.array([[10]], np.int32)):
        out.append((head + [params], 2))
    # the parameters are checked before the data
    out.append(([np.array([[1.0, 300.0]]), D([1]), 'm', D([1]), 'l', D([4]), D([1])], 1))
    return out


def spaced_extrema(N, k, low=0, high=100):
    """A 3 x N image of `high` with k single pixels of `low` on the first row
    (even columns) and the last row (odd columns): k minima and one
    maximum, the background, which the pixels never cut apart."""
    img = np.full((3, N), high, np.uint8)
    spots = [(0, c) for c in range(0, N, 2)] + [(2, c) for c in range(1, N, 2)]
    assert k <= len(spots)
    for r, c in spots[:k]:
        img[r, c] = low
    return img


def plateau_ramp(zeros, steps, plateau):
    """1 x n: `zeros` pixels of 0, then 1 .. steps, then `plateau` pixels of
    steps + 1. Filter 'c' raises the growing minimum once per area, from
    area `zeros` to `zeros + steps`: records of 3 + area integers."""
    return np.array([[0] * zeros + list(range(1, steps + 1)) + [steps + 1] * plateau], np.float64)


def host32_calls(calls, rng):
    """The calls adapted to areawinnow32 (most seventh inputs dropped, most
    'v' types replaced), then its list limits at their edges."""
    out = [host32_call(rng, args, nout) for args, nout in calls]
    # M*N/4 entries a list: 3 x 8 holds 6 minima (and 6 maxima), not 7;
    # with mesh 0 (no pre-pass) and with the pre-pass of 'o', which leaves
    # single-pixel minima in place; the inverted images for the maxima
    for k in (5, 6, 7, 8):
        for img in (spaced_extrema(8, k), 255 - spaced_extrema(8, k)):
            for tail in ([D([0, 2]), 'mm', D([0, 1]), 'l'], [D([2]), 'o', D([1]), 'b', D([8])],
                         [D([2]), 'c', D([1]), 'g', D([4])]):
                out.append(([img] + tail, 1))
    # 16 x 16: 64 of each (here one maximum, so 63 and 64 minima pass, 65
    # not; with connectivity 8 the 65th pixel touches the 64th diagonally)
    spots = [(r, c) for c in range(0, 16, 2) for r in range(0, 16, 2)] + [(15, 15)]
    for k in (63, 64, 65):
        img = np.full((16, 16), 50, np.uint8)
        for r, c in spots[:k]:
            img[r, c] = 0
        for conn in (4, 8):
            out.append(([img, D([0]), 'm', D([1]), 'l', D([conn])], 1))
            out.append(([255 - img, D([0, 1]), 'oc', D([0, 1]), 'g', D([conn])], 1))
    # below four pixels any extremum overflows; a checkerboard overflows
    # where the first list does, in element order
    for img in ([[3, 7]], [[7, 3]], [[3], [7]], [[1, 2, 3]], [[2, 1, 2]], [[4, 4, 4]], [[9]]):
        out.append(([np.array(img, np.float64), D([0])], 1))
    for M, N in ((4, 4), (3, 5), (5, 3), (2, 2)):
        board = ((np.add.outer(np.arange(M), np.arange(N)) % 2) * 9).astype(np.uint8)
        for conn in (4, 8):
            out.append(([board, D([0]), 'm', D([1]), 'l', D([conn])], 1))
    # the granule list: 8*M*N integers, the last four the end mark. Records
    # filling it exactly (8*n - 4 integers) pass; one integer more does not;
    # one record fewer (a smaller mesh) passes
    for n, zeros, steps, plateau in ((26, 1, 16, 9), (26, 13, 9, 4), (28, 12, 10, 6),
                                     (28, 8, 12, 8), (33, 11, 12, 10), (33, 3, 17, 13)):
        ramp = plateau_ramp(zeros, steps, plateau)
        assert ramp.shape == (1, n)
        top = zeros + steps
        for mesh in (top, top - 1):
            out.append(([ramp, D([mesh]), 'c', D([1]), 'g'], 1))
            out.append(([ramp.T.copy(), D([mesh]), 'c', D([1]), 'g', D([8])], 1))
            out.append(([255 - ramp, D([0, mesh]), 'oo', D([0, 1]), 'g'], 1))
    # a full candidate set and a takeover in one merge: the background of a
    # lattice meets 1089 single pixels of 9 and a larger region of 9 beside
    # it, which takes over the root when the merge reaches it
    lattice = np.zeros((66, 132), np.uint8)
    lattice[1::2, 1:66:2] = 9
    lattice[:, 66:] = 9
    for conn in (4, 8):
        for typ in "lg":
            out.append(([lattice, D([0, 8712]), 'cc', D([0, 1]), typ, D([conn])], 1))
            out.append(([255 - lattice, D([0, 8712]), 'oo', D([0, 1]), typ, D([conn])], 1))
    # without meshes no list is built: accepted even where any extremum
    # would overflow, and where the adjacent-region set would
    for img in ([[3, 7]], [[7, 3, 7]], [[10, 20], [20, 10]]):
        out.append(([np.array(img, np.uint8), np.zeros((1, 0)), '', np.zeros((1, 0)), 'g'], 0))
    lattice = np.zeros((256, 256), np.uint8)
    lattice[1::2, 1::2] = 1
    out.append(([lattice, np.zeros((0, 0))], 0))
    # seven inputs and type 'v' are refused whatever follows
    img = np.array([[1, 5, 1], [2, 9, 9]], np.uint8)
    for args in ([img, D([1]), 'm', D([1]), 'l', D([4]), D([0])],
                 [img, D([1]), 'm', D([1]), 'v'], [img, D([1]), 'm', D([1]), 'v', D([6])],
                 [img, D([1]), 'm', D([1]), 'x'], [img, D([1]), 'm', D([1]), 'gg'],
                 [np.array([[1.0, 300.0]]), D([1]), 'm', D([1]), 'v']):
        out.append((args, 1))
    return out


def compare_value(r, m, where):
    """None when equal, else a description of the first difference."""
    if isinstance(r, dict):
        names = getattr(getattr(m, "dtype", None), "names", None)
        if names is None:
            return "%s: expected a struct, got %r" % (where, m)
        if tuple(names) != tuple(r.keys()) or m.shape != (1, 1):
            return "%s: struct fields %s shape %s, expected %s (1, 1)" % (
                where, names, m.shape, tuple(r.keys()))
        for f, rv in r.items():
            mv = m[0, 0][f]
            if isinstance(rv, list):
                if mv.dtype != object or mv.shape != (1, len(rv)):
                    return "%s.%s: cell shape %s, expected (1, %d)" % (where, f, mv.shape, len(rv))
                for j, x in enumerate(rv):
                    d = compare_value(x, mv[0, j], "%s.%s{%d}" % (where, f, j + 1))
                    if d:
                        return d
            else:
                d = compare_value(rv, mv, "%s.%s" % (where, f))
                if d:
                    return d
        return None
    if not isinstance(m, np.ndarray) or m.dtype != r.dtype or m.shape != r.shape:
        return "%s: got %s %s, expected %s %s" % (
            where, getattr(m, "dtype", type(m)), getattr(m, "shape", ""), r.dtype, r.shape)
    floating = r.dtype.kind == 'f'
    if not np.array_equal(r, m, equal_nan=floating):
        idx = np.argwhere((r != m) & ~(np.isnan(r) & np.isnan(m)) if floating else (r != m))
        i = tuple(idx[0])
        return "%s: %d elements differ, first at (%s): got %r, expected %r\n  got      %s\n  expected %s" % (
            where, len(idx), ", ".join(str(x + 1) for x in i), m[i], r[i],
            np.array2string(m.flatten(order='F'), max_line_width=10**6, threshold=400),
            np.array2string(r.flatten(order='F'), max_line_width=10**6, threshold=400))
    return None


def reference(args, nout, module):
    try:
        return None, getattr(ref, module)(nout, *args)
    except ref.SieveError as e:
        return str(e), None


def check(call, result, module):
    """None when the module agrees with the reference on this call."""
    args, nout = call
    msg, outs = result
    rmsg, routs = reference(args, nout, module)
    if msg is not None and msg.startswith(module + ": "):
        msg = msg[len(module) + 2:]
    if rmsg is not None or msg is not None:
        if rmsg != msg:
            return "error: got %r, expected %r" % (msg, rmsg)
        return None
    for k in range(1, nout + 1):
        if k not in routs:
            return "reference wrote no output %d" % k
        d = compare_value(routs[k], outs[k - 1], "output %d" % k)
        if d:
            return d
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("octave_dir")
    ap.add_argument("--cases", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=20261218)
    ap.add_argument("--max-side", type=int, default=12)
    ap.add_argument("--show", type=int, default=8)
    ap.add_argument("--timeout", type=int, default=300, help="seconds allowed for the whole batch")
    ap.add_argument("--module", choices=("areawinnow", "extwinnow", "areawinnow32"), default="areawinnow")
    opt = ap.parse_args()
    rng = np.random.default_rng(opt.seed)
    calls = fixed_calls() + [random_call(rng, opt.max_side) for _ in range(opt.cases)]
    if opt.module != "areawinnow32":
        calls += wide_calls(np.random.default_rng(opt.seed + 1), opt.cases // 2, opt.max_side)
    if opt.module == "extwinnow":
        calls = extwinnow_calls(calls, rng)
    elif opt.module == "areawinnow32":
        calls = host32_calls(calls, rng)
    try:
        results = run_module(calls, opt.octave_dir, timeout=opt.timeout, module=opt.module)
    except ModuleFailure as failure:
        index, why = failure.args
        print("%s: %s; running: %s" % (
            os.path.basename(__file__), why,
            octave_call(*calls[index], opt.module) if index >= 0 else "(unknown call)"))
        return 1
    failures = []
    for i, (call, res) in enumerate(zip(calls, results)):
        d = check(call, res, opt.module)
        if d:
            failures.append((i, call, d))
    for i, call, d in failures[:opt.show]:
        print("case %d: %s" % (i, octave_call(*call, opt.module)))
        print("  " + d)
    errors = sum(1 for c, r in zip(calls, results) if r[0] is not None)
    print("compare_ref (%s): %d calls (%d ending in an error), %d disagree" % (
        opt.module, len(calls), errors, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
