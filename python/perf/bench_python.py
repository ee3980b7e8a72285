# SPDX-License-Identifier: BSD-3-Clause
"""On-demand benchmark of the Python package (make perf, part python):
the binding's cost over the C++ core, threads, and the peers of the
ecosystem (scikit-image's area openings and piecewise-affine warp,
OpenCV's thin-plate splines) on the same work in the same run,
interleaved, best of several. Prints one table.

Usage: bench_python.py [--quick] [PART...]   (--quick: fewer rounds, smaller
peers; PART: overhead, threads, skimage, granulometry, warps; default all)
The package must be importable (PYTHONPATH=build/python).
"""

import argparse
import multiprocessing
import os
import threading
import time
import warnings

import numpy as np
from scipy import ndimage

import winnow
from winnow import _winnow


def photo_like(n, seed=0, dtype=np.uint8):
    """A smooth image with texture, like a photograph's content, quantized
    as a camera of that value type would give it (uint8 0..255, uint16
    0..65535; float32 0..1 unquantized)."""
    rng = np.random.default_rng(seed)
    x = ndimage.gaussian_filter(rng.normal(size=(n, n)), n / 64) * 4 + rng.normal(size=(n, n)) * 0.3
    x = (x - x.min()) / np.ptp(x)
    if dtype == np.uint8:
        return (x * 255).astype(np.uint8)
    if dtype == np.uint16:
        return (x * 65535).astype(np.uint16)
    return x.astype(dtype)


def best(f, rounds):
    t = float("inf")
    for _ in range(rounds):
        s = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - s)
    return t


def interleaved(fs, rounds):
    """Best time of each function, the functions taking turns round by round."""
    out = [float("inf")] * len(fs)
    for _ in range(rounds):
        for k, f in enumerate(fs):
            s = time.perf_counter()
            f()
            out[k] = min(out[k], time.perf_counter() - s)
    return out


rows = []


def report(case, ours, peer_name, peer, note=""):
    ratio = peer / ours if ours > 0 else float("nan")
    rows.append((case, ours, peer_name, peer, ratio, note))
    print(f"{case:<44} {ours * 1e3:>10.1f} ms  {peer_name:<28} {peer * 1e3:>10.1f} ms  {ratio:>8.2f}x  {note}",
          flush=True)


def lock_held():
    """What a call costs beyond the core, which it does holding the lock
    (argument checks, wrapping the results): the same on any image, so a
    1 x 1 image's whole call bounds it."""
    tiny = np.zeros((1, 1), np.uint8)
    return best(lambda: winnow.areawinnow(tiny, 64, "o", threads=1), 200)


def overhead(rounds):
    """The Python call against the C++ core alone on the same image, taking
    turns, best of many: the ratio of the best times, and the bound the
    fixed cost of the Python layer puts on it (on a loaded machine the
    ratio's noise is larger than the cost)."""
    held = lock_held()
    for n in (512, 2048):
        img = photo_like(n)
        F = np.asfortranarray(img)
        C = np.ascontiguousarray(img)
        core = f_call = c_call = float("inf")
        for _ in range(rounds * (4 if n == 512 else 2)):
            core = min(core, _winnow._time_core(F, 64, "o", 1))
            f_call = min(f_call, best(lambda: winnow.areawinnow(F, 64, "o", threads=1), 1))
            c_call = min(c_call, best(lambda: winnow.areawinnow(C, 64, "o", threads=1), 1))
        report(f"areawinnow 'o' 64, {n}^2, F-ordered", f_call, "C++ core (copy + sieve)", core,
               f"Python/core {f_call / core:.3f}; fixed cost {held * 1e6:.0f} us: <= {1 + held / core:.4f}")
        report(f"areawinnow 'o' 64, {n}^2, C-ordered", c_call, "C++ core (copy + sieve)", core,
               f"Python/core {c_call / core:.3f} (transposing copy)")


def _process_worker(conn, n, seed):
    """One image in its own process: sieves it once each time it is told to."""
    x = photo_like(n, seed)
    winnow.areawinnow(x, 64, "o", threads=1)
    conn.send("ready")
    while conn.recv():
        winnow.areawinnow(x, 64, "o", threads=1)
        conn.send("done")


def threads(rounds, n):
    """Four images on four Python threads (the interpreter lock released)
    against one after another, and the same four in four processes, which
    share nothing of ours (no lock, no allocator): where the processes fall
    short of 4x as well, the machine (its load, memory bandwidth) sets the
    limit, not the package."""
    images = [photo_like(n, seed=s) for s in range(4)]

    def serial():
        for x in images:
            winnow.areawinnow(x, 64, "o", threads=1)

    def parallel():
        ts = [threading.Thread(target=winnow.areawinnow, args=(x, 64, "o"), kwargs={"threads": 1}) for x in images]
        for t in ts:
            t.start()
        for t in ts:
            t.join()

    ctx = multiprocessing.get_context("spawn")
    pipes, procs = [], []
    for s in range(4):
        mine, theirs = ctx.Pipe()
        p = ctx.Process(target=_process_worker, args=(theirs, n, s), daemon=True)
        p.start()
        pipes.append(mine)
        procs.append(p)
    for c in pipes:
        c.recv()

    def processes():
        for c in pipes:
            c.send(True)
        for c in pipes:
            c.recv()

    try:
        par, ser, proc = interleaved([parallel, serial, processes], rounds)
    finally:
        for c in pipes:
            c.send(False)
        for p in procs:
            p.join()
    held = lock_held()
    report(f"4 images {n}^2 'o' 64: 4 Python threads", par, "one after another", ser,
           f"speed-up (target >= 3.5); lock held <= {held * 1e6:.0f} us a call")
    report(f"4 images {n}^2 'o' 64: 4 processes", proc, "one after another", ser,
           f"speed-up; threads take {par / proc:.2f}x the processes' time")


def skimage_peers(quick):
    """scikit-image 0.19's area_opening (one threshold a call, the lock held)
    on the same images, one round of it between two of ours, on images of
    the three value types."""
    from skimage.morphology import area_opening
    n = 512 if quick else 2048
    for dtype in (np.uint8, np.uint16, np.float32):
        img = photo_like(n, dtype=dtype)
        ours = best(lambda: winnow.areawinnow(img, 64, "o"), 3)
        one = best(lambda: winnow.areawinnow(img, 64, "o", threads=1), 3)
        theirs = best(lambda: area_opening(img, 64), 1)
        ours = min(ours, best(lambda: winnow.areawinnow(img, 64, "o"), 3))
        report(f"area opening 64, {n}^2 {np.dtype(dtype).name}", ours, "skimage 0.19 area_opening", theirs,
               f"one thread {one * 1e3:.0f} ms: {theirs / one:.0f}x")


def granulometry(quick):
    """A 20-mesh granulometry: one call of ours against scikit-image's 20
    openings (at 1024²: 2048² would take scikit-image about an hour)."""
    from skimage.morphology import area_opening
    m = 512 if quick else 1024
    small = photo_like(m, seed=3)
    meshes = np.unique(np.geomspace(2, 5000, 20).astype(int))
    ours = best(lambda: winnow.areawinnow(small, meshes, "o"), 3)
    one = best(lambda: winnow.areawinnow(small, meshes, "o", threads=1), 3)
    theirs = best(lambda: [area_opening(small, int(k)) for k in meshes], 1)
    ours = min(ours, best(lambda: winnow.areawinnow(small, meshes, "o"), 3))
    report(f"{len(meshes)}-mesh granulometry, {m}^2 uint8", ours, f"skimage {len(meshes)} area_openings", theirs,
           f"one call; one thread {one * 1e3:.0f} ms: {theirs / one:.0f}x")


def grid_mesh(n, cells, rng):
    """Triangles of a cells x cells grid over an n x n image, and the same
    grid with its inner vertices moved."""
    g = np.linspace(0, n, cells + 1)
    X, Y = np.meshgrid(g, g)
    src = np.stack([X, Y], -1)
    dst = src.copy()
    dst[1:-1, 1:-1] += rng.uniform(-0.3, 0.3, size=dst[1:-1, 1:-1].shape) * n / cells
    tri = []
    for i in range(cells):
        for j in range(cells):
            a, b, c, d = (i, j), (i, j + 1), (i + 1, j), (i + 1, j + 1)
            tri += [a, b, c, b, d, c]
    idx = np.array(tri)
    return (src[idx[:, 0], idx[:, 1]].astype(np.float32), dst[idx[:, 0], idx[:, 1]].astype(np.float32),
            src.reshape(-1, 2), dst.reshape(-1, 2))


def warps(quick):
    from skimage.transform import PiecewiseAffineTransform, warp
    rng = np.random.default_rng(7)
    n = 1024
    img = rng.integers(0, 256, size=(n, n, 3)).astype(np.uint8)
    tin, tout, pin, pout = grid_mesh(n, 8, rng)
    ours = best(lambda: winnow.facetbend(img, tin, tout), 5)
    t = PiecewiseAffineTransform()
    with warnings.catch_warnings():
        # (scikit-image 0.19 reads a Delaunay attribute SciPy has deprecated)
        warnings.simplefilter("ignore", DeprecationWarning)
        t.estimate(pout, pin)   # output -> input, as warp wants
    theirs = best(lambda: warp(img, t, output_shape=(n, n)), 1 if quick else 2)
    report("facetbend 1024^2 RGB, 128 triangles", ours, "skimage PiecewiseAffine+warp", theirs)

    try:
        import cv2
    except ImportError:
        print("splinebend vs OpenCV: no cv2 (bash tools/install-deps.sh optional/python-peers)")
        return
    fimg = img.astype(np.float32)
    ctrl = (rng.uniform(0.1, 0.9, size=(16, 2)) * n).astype(np.float32)
    moved = (ctrl + rng.uniform(-20, 20, size=ctrl.shape)).astype(np.float32)
    corners = np.float32([[1, 1], [n, 1], [1, n], [n, n]])
    P = np.concatenate([corners, moved]).astype(np.float32)
    Q = np.concatenate([corners, ctrl]).astype(np.float32)
    ours = best(lambda: winnow.splinebend(fimg, P, Q), 3)

    def opencv():
        tps = cv2.createThinPlateSplineShapeTransformer(0)
        matches = [cv2.DMatch(i, i, 0) for i in range(len(P))]
        tps.estimateTransformation(P.reshape(1, -1, 2), Q.reshape(1, -1, 2), matches)
        return tps.warpImage(fimg)

    theirs = best(opencv, 3)
    report("splinebend 1024^2 RGB float32, 20 points", ours, "OpenCV TPS transformer+warp", theirs)


PARTS = ("overhead", "threads", "skimage", "granulometry", "warps")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("parts", nargs="*", help="the parts to run (default: all): " + ", ".join(PARTS))
    args = ap.parse_args()
    unknown = set(args.parts) - set(PARTS)
    if unknown:
        ap.error(f"unknown parts {sorted(unknown)}; the parts are {', '.join(PARTS)}")
    parts = args.parts or PARTS
    rounds = 3 if args.quick else 7
    load = os.getloadavg()
    print(f"{os.cpu_count()} cores, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}; "
          f"WINNOW_THREADS={os.environ.get('WINNOW_THREADS', '(unset)')}")
    print(f"{'case':<44} {'winnow':>13}  {'peer':<28} {'peer time':>13}  {'peer/ours':>9}")
    if "overhead" in parts:
        overhead(rounds)
    if "threads" in parts:
        threads(rounds, 512 if args.quick else 2048)
    if "skimage" in parts:
        skimage_peers(args.quick)
    if "granulometry" in parts:
        granulometry(args.quick)
    if "warps" in parts:
        warps(args.quick)
    load = os.getloadavg()
    print(f"load average at the end {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")


if __name__ == "__main__":
    main()
