# SPDX-License-Identifier: BSD-3-Clause
"""The same generated calls through the Octave modules of this build and
through the package: every output type of every module must agree exactly
(timings excepted), and failures must carry the same identifier and message.

The Octave modules are those of WINNOW_OCTAVE_DIR (build/octave), run in one
octave-cli session over a MAT file of calls."""

import os
import shutil
import subprocess
import tempfile

import numpy as np
import pytest
import scipy.io as sio

import winnow
from conftest import make_image

OCTAVE_DIR = os.environ.get("WINNOW_OCTAVE_DIR", "")
OCTAVE = shutil.which("octave-cli")
pytestmark = pytest.mark.skipif(not (OCTAVE and os.path.isdir(OCTAVE_DIR)),
                                reason="needs octave-cli and the Octave modules (WINNOW_OCTAVE_DIR)")


class Case:
    """One call: the Octave function, its arguments and output count, and
    the package call with how to compare its results."""

    def __init__(self, ident, fn, args, nout, py, compare):
        self.ident, self.fn, self.args, self.nout, self.py, self.compare = ident, fn, args, nout, py, compare


def chars(s):
    return np.array(s)  # savemat writes a str as a char row


def cell(items):
    c = np.empty((1, len(items)), dtype=object)
    for k, v in enumerate(items):
        c[0, k] = v
    return c


def same_image(py, oct_out, shape=None):
    # Compared as doubles, which hold every value of every output type
    # exactly: the hosts may give the same values in different types (a
    # float64 image is sieved as doubles here and read as bytes by Octave).
    a = np.asarray(oct_out)
    b = np.asarray(py)
    assert a.size == b.size, (a.shape, b.shape)
    assert np.array_equal(a.ravel(order="F").astype(np.float64), b.ravel(order="F").astype(np.float64)), \
        "images differ"


def same_typed_image(py, oct_out):
    """The same values in the same value type (uint16 and single images,
    whose outputs both hosts give in the image's own classes)."""
    assert np.asarray(oct_out).dtype == np.asarray(py).dtype, (np.asarray(oct_out).dtype, np.asarray(py).dtype)
    same_image(py, oct_out)


def row(v):
    return np.asarray(v, dtype=np.float64).ravel()


def to_row_major(col_major_1based, M, N):
    e = np.asarray(col_major_1based, dtype=np.int64).ravel() - 1
    return (e % M) * N + e // M


def struct(o):
    return o.ravel()[0] if isinstance(o, np.ndarray) and o.dtype == object else o


def same_granules(M, N, full):
    def compare(py, o):
        o = struct(o)
        assert int(row(o.area).size) == len(py)
        for mine, theirs in [("area", "area"), ("value", "value"), ("level", "level")] + (
                [("delta_area", "deltaArea"), ("last_area", "last_area")] if full else []):
            assert np.array_equal(getattr(py, mine), row(getattr(o, theirs))), mine
        members = o.PictureElement if full else o.pels
        for k in range(len(py)):
            assert np.array_equal(py.members[k], to_row_major(members[0, k], M, N)), f"members of granule {k}"
        if full:
            assert int(np.asarray(o.Number).ravel()[0]) == len(py)
            # (Octave's root field counts from 0, its members from 1.)
            assert np.array_equal(py.root, to_row_major(row(o.root) + 1, M, N))
    return compare


def same_state(py, o):
    o = struct(o)
    link = lambda x: np.where(x >= 0, x + 1.0, x - 1.0)
    F = lambda a: np.asarray(a).ravel(order="F").astype(np.float64)
    assert np.array_equal(F(py.value), row(o.value))
    assert np.array_equal(F(py.adjacency_flags), row(o.AdjacencyFlags))
    root = F(py.root)
    assert np.array_equal(np.where(root >= 0, root + 1, root), row(o.root_PicElementPtr))
    assert np.array_equal(link(F(py.next)), row(o.next_PicElementPtr))
    assert np.array_equal(link(F(py.boundary)), row(o.OffsetToNextBoundaryPicElementPtr))
    assert np.array_equal(F(py.last_area), row(o.last_area))


def as_slices(v):
    """A (D, M, N) volume as the Octave modules take it: M x (N D)."""
    return np.concatenate(list(v), axis=1) if v.shape[0] else np.zeros(v.shape[1:])


def same_volume(py, o):
    assert np.array_equal(np.asarray(o), as_slices(py).astype(np.float64))


def same_line_granules(py, o):
    o = np.asarray(o)
    body = o[:, 1:]
    assert body.shape[1] == len(py)
    M = int(o[0, 0])
    first = body[0].astype(np.int64) - 1
    assert np.array_equal(py["row"], first % M) and np.array_equal(py["col"], first // M)
    assert np.array_equal(py["length"], body[1]) and np.array_equal(py["amplitude"], body[2])


def wide_image(rng, kind, shape, dtype):
    """An image of the given kind in a wider value type: uint16 over the
    whole range and float32 with fractions, negatives and -0, both with
    neighbouring values that 8 bits would not tell apart; float64 with whole
    values 0..255 (the only doubles Octave's planar sieves read as they are)."""
    x = make_image(rng, kind, shape).astype(np.float64)
    if dtype == np.float64:
        return x
    if dtype == np.uint16:
        return (x * 257 + rng.integers(0, 2, size=shape)).astype(np.uint16)
    f = ((x - 128) / 7 + rng.integers(0, 2, size=shape) * 1e-4).astype(np.float32)
    f[f == 0] = -0.0
    return f


PLANAR_SHAPES = [(1, 1), (1, 7), (7, 1), (13, 17), (40, 31)]
WIDE_TYPES = (np.uint16, np.float32, np.float64)


def planar_cases(rng):
    cases = []
    modules = [("areawinnow", 0.5), ("extwinnow", np.array([16.0, 1.0])), ("areawinnow32", None)]
    # Every shape in uint8; the wider types (areawinnow and extwinnow take
    # them) on a row, a column and two blocks.
    runs = [(fn, seventh, np.uint8, j, shape) for fn, seventh in modules for j, shape in enumerate(PLANAR_SHAPES)]
    runs += [(fn, seventh, dtype, j, PLANAR_SHAPES[j]) for fn, seventh in modules[:2] for dtype in WIDE_TYPES
             for j in (1, 3, 4)]
    for fn, seventh, dtype, j, shape in runs:
        k = [m for m, _ in modules].index(fn)
        for output in ("l", "b", "f", "e", "g", "v"):
            if fn == "areawinnow32" and output == "v":
                continue
            kind = ["levels", "noise", "smooth"][(j + k) % 3] if fn != "areawinnow32" else "smooth"
            x = make_image(rng, kind, shape) if dtype == np.uint8 else wide_image(rng, kind, shape, dtype)
            meshes = [0, 2, 5, 20] if (j + len(output)) % 2 else [1, 3, 9]
            filters = "mocMN"[: len(meshes)] if j % 2 else "m" * len(meshes)
            conn = 8 if (j + k) % 2 else 4
            L = len(meshes)
            args = [x, np.array(meshes, float), chars(filters), np.arange(1, L + 1, dtype=float),
                    chars(output), float(conn)]
            if seventh is not None:
                args.append(seventh)
            if fn == "areawinnow":
                py = lambda x=x, m=meshes, f=filters, o=output, c=conn: winnow.areawinnow(
                    x, m, f, o, c, 0.5)
            elif fn == "extwinnow":
                py = lambda x=x, m=meshes, f=filters, o=output, c=conn: winnow.extwinnow(
                    x, m, f, o, c, extrema=[16, 1])
            else:
                py = lambda x=x, m=meshes, f=filters, o=output, c=conn: winnow.areawinnow32(x, m, f, o, c)
            if output == "g":
                compare = same_granules(*shape, full=fn != "areawinnow32")
            elif output == "v":
                compare = same_state
            elif dtype in (np.uint16, np.float32):
                compare = same_typed_image
            else:
                compare = same_image
            name = np.dtype(dtype).name
            cases.append(Case(f"{fn}-{name}-{shape[0]}x{shape[1]}-{output}", fn, args, L, py, compare))
    return cases


def volume_cases(rng):
    cases = []
    shapes = [(1, 1, 1), (3, 4, 5), (5, 9, 7), (2, 1, 12)]
    # uint8 on every shape through both modules; uint16 and single (which
    # Octave's volwinnow takes too) on two blocks.
    runs = [(np.uint8, j, shape) for j, shape in enumerate(shapes)]
    runs += [(dtype, j, shapes[j]) for dtype in (np.uint16, np.float32) for j in (1, 2)]
    for dtype, j, shape in runs:
        for output in ("l", "b", "f"):
            for R in (1, 3):
                kind = ["levels", "noise", "smooth"][j % 3]
                x = make_image(rng, kind, shape) if dtype == np.uint8 else wide_image(rng, kind, shape, dtype)
                meshes = [0, 2, 9, 60]
                filters = "mocN" if j % 2 else "mmmm"
                D = shape[0]
                for fn in ("volwinnow", "volwinnow32") if dtype == np.uint8 else ("volwinnow",):
                    v = x if fn == "volwinnow" else x.astype(np.float64) + 256 * rng.integers(-2, 3, size=shape)
                    args = [as_slices(v), np.array([D, R], float), np.array(meshes, float),
                            np.array([ord(c) for c in filters], float), np.arange(1, 5, dtype=float), chars(output)]
                    f = getattr(winnow, fn)
                    py = lambda f=f, v=v, m=meshes, fl=filters, o=output, R=R: f(v, m, fl, o, spacing=R)
                    name = np.dtype(dtype).name
                    cases.append(Case(f"{fn}-{name}-{'x'.join(map(str, shape))}-{output}-R{R}", fn, args, 4, py,
                                      same_volume))
    return cases


def line_cases(rng):
    cases = []
    for j, shape in enumerate([(1, 1), (9, 1), (1, 9), (20, 14)]):
        for output in "lbegs":
            for orient in ((shape[0], 1), (1, 1), (2, 3)):
                x = make_image(rng, "noise", shape).astype(np.float64) - 100
                meshes, pol, bias = [1, 2, 6], [0, 1, -1], [0, -1, 1]
                options = np.array([[m, p, b, k + 1] for k, (m, p, b) in enumerate(zip(meshes, pol, bias))], float)
                args = [x, options, chars(output * 3), np.array(orient, float)]
                py = lambda x=x, o=output, orient=orient: winnow.linewinnow(x, meshes, o, pol, bias, orient)
                compare = same_line_granules if output == "g" else same_image
                cases.append(Case(f"linewinnow-{shape[0]}x{shape[1]}-{output}-{orient[0]}.{orient[1]}",
                                  "linewinnow", args, 3, py, compare))
    return cases


def warp_cases(rng):
    cases = []
    for j, (rows, cols) in enumerate([(16, 16), (30, 20), (7, 41)]):
        img = rng.integers(0, 256, size=(rows, cols, 3)).astype(np.uint8)
        # A fan of triangles over the image, moved a little.
        pts = np.array([[0, 0], [cols, 0], [cols, rows], [0, rows]], np.float32)
        centre = np.array([cols / 2, rows / 2], np.float32)
        tris = np.concatenate([[pts[k], pts[(k + 1) % 4], centre] for k in range(4)]).astype(np.float32)
        moved = (tris + rng.uniform(-2, 2, size=tris.shape)).clip(0).astype(np.float32)
        octave_img = np.frombuffer(img.tobytes(), np.uint8).reshape((cols, rows, 3), order="F")
        cases.append(Case(f"facetbend-{rows}x{cols}", "facetbend", [octave_img, tris.T.copy(), moved.T.copy()], 1,
                          lambda img=img, a=tris, b=moved: [winnow.facetbend(img, a, b)],
                          lambda py, o: np.array_equal(np.asarray(o).ravel(order="F"), py.ravel()) or
                          pytest.fail("facetbend images differ")))
        fimg = rng.random((rows, cols, 3)).astype(np.float32)
        ctrl = np.array([[1, 1], [cols, 1], [1, rows], [cols, rows], [cols / 2, rows / 2]], np.float32)
        out = (ctrl + rng.uniform(-1.5, 1.5, size=ctrl.shape)).astype(np.float32)
        out[:, 0] = out[:, 0].clip(1, None)
        out[:, 1] = out[:, 1].clip(1, None)
        lam = np.float32([1.0, 0.5, 2.0][j])
        cases.append(Case(f"splinebend-{rows}x{cols}", "splinebend", [fimg, out.T.copy(), ctrl.T.copy(), lam], 1,
                          lambda fimg=fimg, out=out, ctrl=ctrl, lam=lam: [winnow.splinebend(fimg, out, ctrl, lam)],
                          same_image))
    X = rng.random((40, 3))
    idx = np.array([0.0, 5, 17])
    moves = rng.random((3, 3))
    for width in (np.zeros((0, 0)), 0.4):
        w = None if np.size(width) == 0 else width
        cases.append(Case(f"rbfdeform-{w}", "rbfdeform", [X, idx.reshape(-1, 1), moves, width], 1,
                          lambda w=w: [_quiet(winnow.rbfdeform, X, idx.astype(int), moves, w)], same_image))
    links = np.array([2, 4, -3, -7, -5], float)
    words = rng.integers(0, 65536, size=40).astype(np.uint16)
    cases.append(Case("unravel", "unravel", [words.reshape(-1, 1), links.reshape(1, -1), 300.0], 1,
                      lambda: [winnow.unravel(words, links, 300)], same_image))
    A, B = rng.random((60, 40)), rng.random((40, 30))
    cases.append(Case("bench_matmul", "bench_matmul", [A, B], 1, lambda: [winnow.bench_matmul(A, B)[0]], same_image))
    cases.append(Case("bench_lsq", "bench_lsq", [A, B], 1, lambda: [winnow.bench_lsq(A, B)[1:]],
                      lambda py, o: np.array_equal(np.asarray(o).ravel()[1:], np.array(py, float))
                      or pytest.fail("figures differ")))
    return cases


def _quiet(f, *args):
    with pytest.warns(winnow.WinnowWarning) if args[-1] is None else _Nothing():
        return f(*args)


class _Nothing:
    def __enter__(self):
        return self

    def __exit__(self, *a):
        return False


ERRORS = [
    ("areawinnow", [np.zeros((3, 3), np.uint8), -1.0], lambda: winnow.areawinnow(np.zeros((3, 3), np.uint8), -1)),
    ("areawinnow", [np.zeros((3, 3), np.uint8), 1.0, chars("m"), 1.0, chars("l"), 6.0],
     lambda: winnow.areawinnow(np.zeros((3, 3), np.uint8), 1, connectivity=6)),
    ("areawinnow", [np.zeros((3, 3), np.uint8), 1.0, chars("m"), 1.0, chars("x")],
     lambda: winnow.areawinnow(np.zeros((3, 3), np.uint8), 1, output="x")),
    ("areawinnow", [np.zeros((3, 3), np.uint8), 1.0, chars("q")],
     lambda: winnow.areawinnow(np.zeros((3, 3), np.uint8), 1, filters="q")),
    ("areawinnow", [np.zeros((3, 3), np.uint8), 1.0, chars("m"), 1.0, chars("l"), 4.0, 1.0],
     lambda: winnow.areawinnow(np.zeros((3, 3), np.uint8), 1, proportion_old_area=1.0)),
    ("extwinnow", [np.zeros((3, 3), np.uint8), 1.0, chars("m"), 1.0, chars("l"), 4.0, 300.0],
     lambda: winnow.extwinnow(np.zeros((3, 3), np.uint8), 1, extrema=[300])),
    ("areawinnow32", [np.indices((64, 64)).sum(0).astype(np.uint8) % 2 * 9, np.array([0.0, 1.0])],
     lambda: winnow.areawinnow32(np.indices((64, 64)).sum(0).astype(np.uint8) % 2 * 9, [0, 1])),
    ("volwinnow", [np.zeros((3, 6), np.uint8), np.array([2.0, 2.5]), 1.0],
     lambda: winnow.volwinnow(np.zeros((2, 3, 3), np.uint8), 1, spacing=2.5)),
    ("volwinnow", [np.zeros((3, 6), np.uint8), 2.0, 1.0, 109.0, 1.0, chars("e")],
     lambda: winnow.volwinnow(np.zeros((2, 3, 3), np.uint8), 1, output="e")),
    ("volwinnow", [np.zeros((3, 6), np.uint8), 2.0, 1.0, 109.0, 1.0, chars("l"), 4.0],
     lambda: winnow.volwinnow(np.zeros((2, 3, 3), np.uint8), 1, connectivity=4)),
    ("volwinnow32", [np.full((3, 6), np.inf), 2.0, 1.0],
     lambda: winnow.volwinnow32(np.full((2, 3, 3), np.inf), 1)),
    ("linewinnow", [np.zeros((3, 3)), np.array([[0.0, 0, 0, 1]]), chars("l"), np.array([3.0, 1])],
     lambda: winnow.linewinnow(np.zeros((3, 3)), 0)),
    ("linewinnow", [np.zeros((3, 3)), np.array([[1.0, 2, 0, 1]]), chars("l"), np.array([3.0, 1])],
     lambda: winnow.linewinnow(np.zeros((3, 3)), 1, polarity=2)),
    ("linewinnow", [np.zeros((3, 3)), np.array([[1.0, 0, 0, 1]]), chars("l"), np.array([0.0, 0])],
     lambda: winnow.linewinnow(np.zeros((3, 3)), 1, orientation=(0, 0))),
    ("linewinnow", [np.full((3, 3), np.nan), np.array([[1.0, 0, 0, 1]]), chars("l"), np.array([3.0, 1])],
     lambda: winnow.linewinnow(np.full((3, 3), np.nan), 1)),
    ("splinebend", [np.zeros((4, 4, 3), np.float32), np.float32([[1, 4, 1], [1, 1, 4]]),
                    np.float32([[1, 4], [1, 1]]), np.float32(1)],
     lambda: winnow.splinebend(np.zeros((4, 4, 3), np.float32), np.float32([[1, 1], [4, 1], [1, 4]]),
                               np.float32([[1, 1], [4, 1]]))),
    ("splinebend", [np.zeros((4, 4, 3), np.float32), np.float32([[1, 4], [1, 1]]), np.float32([[1, 4], [1, 1]]),
                    np.float32(np.inf)],
     lambda: winnow.splinebend(np.zeros((4, 4, 3), np.float32), np.float32([[1, 1], [4, 1]]),
                               np.float32([[1, 1], [4, 1]]), np.inf)),
    ("facetbend", [np.zeros((4, 4, 3), np.uint8), np.float32([[0, 4, 0], [0, 0, 4]]), np.float32([[0, 4], [0, 0]])],
     lambda: winnow.facetbend(np.zeros((4, 4, 3), np.uint8), np.float32([[0, 0], [4, 0], [0, 4]]),
                              np.float32([[0, 0], [4, 0]]))),
    ("rbfdeform", [np.zeros((4, 3)), 7.0, np.zeros((1, 3)), 1.0],
     lambda: winnow.rbfdeform(np.zeros((4, 3)), [7], np.zeros((1, 3)), 1.0)),
    ("rbfdeform", [np.zeros((4, 3)), 1.0, np.zeros((1, 3)), -1.0],
     lambda: winnow.rbfdeform(np.zeros((4, 3)), [1], np.zeros((1, 3)), -1.0)),
    ("unravel", [np.zeros((2, 1), np.uint16), np.array([2.0, 4, -3, -7, -5]), 100.0],
     lambda: winnow.unravel(np.zeros(2, np.uint16), [2, 4, -3, -7, -5], 100)),
    ("unravel", [np.zeros((2, 1), np.uint16), np.array([2.0, 4, -3, -7, -5]), 1.5],
     lambda: winnow.unravel(np.zeros(2, np.uint16), [2, 4, -3, -7, -5], 1.5)),
    ("bench_matmul", [np.zeros((3, 2)), np.zeros((3, 2))],
     lambda: winnow.bench_matmul(np.zeros((3, 2)), np.zeros((3, 2)))),
]

OCTAVE_SCRIPT = r"""
addpath('{octave_dir}');
c = load('{infile}');
n = numel(c.fns);
outs = cell(1, n); ids = cell(1, n); msgs = cell(1, n);
for k = 1:n
  ids{{k}} = ''; msgs{{k}} = '';
  try
    o = cell(1, c.nouts(k));
    [o{{:}}] = feval(c.fns{{k}}, c.args{{k}}{{:}});
    outs{{k}} = o;
  catch err
    ids{{k}} = err.identifier; msgs{{k}} = err.message; outs{{k}} = {{}};
  end
end
save('-v7', '{outfile}', 'outs', 'ids', 'msgs');
"""


@pytest.fixture(scope="module")
def octave_results():
    rng = np.random.default_rng(29)
    cases = planar_cases(rng) + volume_cases(rng) + line_cases(rng) + warp_cases(rng)
    calls = [(c.fn, c.args, c.nout) for c in cases] + [(fn, args, 1) for fn, args, _ in ERRORS]
    with tempfile.TemporaryDirectory() as tmp:
        infile, outfile = os.path.join(tmp, "in.mat"), os.path.join(tmp, "out.mat")
        sio.savemat(infile, {"fns": cell([chars(fn) for fn, _, _ in calls]),
                             "args": cell([cell(args) for _, args, _ in calls]),
                             "nouts": np.array([n for _, _, n in calls], float)})
        script = OCTAVE_SCRIPT.format(octave_dir=OCTAVE_DIR, infile=infile, outfile=outfile)
        run = subprocess.run([OCTAVE, "-q", "--norc", "--no-gui", "--no-window-system", "--eval", script],
                             capture_output=True, text=True, timeout=600, cwd=tmp)
        assert run.returncode == 0, run.stderr
        got = sio.loadmat(outfile, squeeze_me=False, struct_as_record=False)
    results = {}
    for k, c in enumerate(cases):
        results[c.ident] = (c, got["outs"][0, k], got["ids"][0, k], got["msgs"][0, k])
    base = len(cases)
    errors = [(got["ids"][0, base + j], got["msgs"][0, base + j]) for j in range(len(ERRORS))]
    return results, errors


def case_ids():
    rng = np.random.default_rng(29)
    return [c.ident for c in planar_cases(rng) + volume_cases(rng) + line_cases(rng) + warp_cases(rng)]


@pytest.mark.parametrize("ident", case_ids())
def test_same_results_as_octave(octave_results, ident):
    case, outs, oct_id, oct_msg = octave_results[0][ident]
    if np.size(oct_id) and str(oct_id[0]):
        # Octave failed (areawinnow32's lists on small images): so must we, alike.
        with pytest.raises(winnow.WinnowError) as caught:
            case.py()
        assert caught.value.identifier == str(oct_id[0])
        assert str(oct_msg[0]).endswith(": " + str(caught.value))
        return
    mine = case.py()
    mine = mine if isinstance(mine, list) else [mine]
    assert len(mine) == outs.shape[1]
    for k, py in enumerate(mine):
        case.compare(py, outs[0, k])


@pytest.mark.parametrize("j", range(len(ERRORS)), ids=[f"{e[0]}-{j}" for j, e in enumerate(ERRORS)])
def test_same_errors_as_octave(octave_results, j):
    oct_id, oct_msg = octave_results[1][j]
    oct_id, oct_msg = str(oct_id[0]), str(oct_msg[0]) if np.size(oct_msg) else ""
    fn = ERRORS[j][0]
    assert oct_id.startswith(f"winnow:{fn}:"), (oct_id, oct_msg)
    with pytest.raises(winnow.WinnowError) as caught:
        ERRORS[j][2]()
    assert caught.value.identifier == oct_id
    text = oct_msg[len(fn) + 2:] if oct_msg.startswith(fn + ": ") else oct_msg
    assert str(caught.value) == text.strip()
