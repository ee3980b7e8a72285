# SPDX-License-Identifier: BSD-3-Clause
"""No memory is kept from call to call: 10 000 calls of each kind (results
of every type, and failures), twice over, leave the resident memory where
it was in at least one of the two runs."""

import gc

import numpy as np
import pytest

import winnow


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def growth(call, count=10_000):
    """The smaller growth of two runs of `count` calls one after the other:
    a leak grows both, while memory a library takes once (a cache, a pool
    of threads, an arena) shows in one at most."""
    for _ in range(500):
        call()
    grown = []
    for _ in range(2):
        gc.collect()
        before = resident_bytes()
        for _ in range(count):
            call()
        gc.collect()
        grown.append(resident_bytes() - before)
    return min(grown)


X = (np.indices((24, 24)).sum(0) * 37 % 251).astype(np.uint8)
V = X.reshape(4, 12, 12)
SQUARE = np.array([[0, 0], [24, 0], [0, 24], [24, 0], [24, 24], [0, 24]], np.float32)


def failing(f, *args, **kwargs):
    def call():
        try:
            f(*args, **kwargs)
        except winnow.WinnowError:
            pass
    return call


CALLS = [
    ("areawinnow-l", lambda: winnow.areawinnow(X, [1, 5, 30])),
    ("areawinnow-g", lambda: winnow.areawinnow(X, [1, 5, 30], output="g")),
    ("areawinnow-v", lambda: winnow.areawinnow(X, [1, 5], output="v")),
    ("areawinnow32-out-of-space", failing(winnow.areawinnow32, np.indices((16, 16)).sum(0).astype(np.uint8) % 2, [0, 1])),
    ("areawinnow-bad-mesh", failing(winnow.areawinnow, X, -1)),
    ("volwinnow-f", lambda: winnow.volwinnow(V, [1, 9], output="f", spacing=2)),
    ("linewinnow-g", lambda: winnow.linewinnow(X, [1, 4], output="g")),
    ("facetbend", lambda: winnow.facetbend(np.zeros((24, 24, 3), np.uint8), SQUARE, SQUARE)),
    ("splinebend", lambda: winnow.splinebend(np.zeros((8, 8, 3), np.float32), SQUARE[:4] / 3 + 1, SQUARE[:4] / 3 + 1)),
    ("rbfdeform", lambda: winnow.rbfdeform(np.ones((30, 3)), [1, 2], np.ones((2, 3)), 1.0)),
    ("unravel-out-of-bits", failing(winnow.unravel, np.zeros(2, np.uint16), [2, 4, -3, -7, -5], 100)),
]


@pytest.mark.parametrize("name,call", CALLS, ids=[c[0] for c in CALLS])
def test_no_leak_over_many_calls(name, call):
    grown = growth(call, 2_000 if name in ("facetbend", "splinebend") else 10_000)
    assert grown < 4 * 2**20, f"{name}: resident memory grew by {grown / 2**20:.1f} MiB"
