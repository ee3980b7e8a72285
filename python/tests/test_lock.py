# SPDX-License-Identifier: BSD-3-Clause
"""The modules release the interpreter lock for the whole computation.

Two checks: while one thread sieves a large image, the main thread keeps
running Python code (its longest pause is a small part of the call, where
a held lock would stop it for the whole call); and two Python threads
sieving two large images (one sieve thread each) finish in clearly less
time than twice one image (best of several interleaved tries, since the
machine may be shared)."""

import threading
import time

import numpy as np
import pytest

import winnow
from conftest import make_image


def longest_pause(call):
    """How long the main thread's Python loop stalled while call ran in
    another thread, and how long the call took."""
    done = threading.Event()
    times = {}

    def run():
        t = time.perf_counter()
        try:
            call()
        finally:
            times["call"] = time.perf_counter() - t
            done.set()

    worker = threading.Thread(target=run)
    last = time.perf_counter()
    pause = 0.0
    worker.start()
    while not done.is_set():
        now = time.perf_counter()
        pause = max(pause, now - last)
        last = now
    worker.join()
    return pause, times["call"]


def in_two_threads(f, a, b):
    threads = [threading.Thread(target=f, args=(x,)) for x in (a, b)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


CALLS = [
    ("areawinnow", lambda x: winnow.areawinnow(x, [4, 64], "o", threads=1)),
    ("volwinnow", lambda x: winnow.volwinnow(x.reshape(4, 700, -1), [4, 64], "o")),
    ("linewinnow", lambda x: winnow.linewinnow(x, [2, 8, 32], threads=1)),
    ("splinebend", lambda x: winnow.splinebend(
        np.repeat(x[:1000, :1000, None], 3, 2).astype(np.float32),
        np.float32([[1, 1], [1000, 1], [1, 1000], [1000, 1000], [500, 500]]),
        np.float32([[1, 1], [990, 1], [1, 1000], [1000, 1000], [480, 520]]))),
]


@pytest.fixture(scope="module")
def images():
    rng = np.random.default_rng(5)
    return make_image(rng, "noise", (1400, 1400)), make_image(rng, "noise", (1400, 1400))


@pytest.mark.parametrize("name,call", CALLS, ids=[c[0] for c in CALLS])
def test_python_runs_while_a_module_computes(name, call, images):
    pause, duration = longest_pause(lambda: call(images[0]))
    assert pause < 0.5 * duration, f"{name}: main thread stalled {pause:.3f} s of a {duration:.3f} s call"


@pytest.mark.parametrize("name,call", CALLS[:3], ids=[c[0] for c in CALLS[:3]])
def test_two_threads_run_side_by_side(name, call, images):
    a, b = images
    ratios = []
    for _ in range(4):
        t = time.perf_counter()
        call(a)
        one = time.perf_counter() - t
        t = time.perf_counter()
        in_two_threads(call, a, b)
        two = time.perf_counter() - t
        ratios.append(two / one)
        # Held for the whole call, two threads would need 2 x one; released,
        # about 1 x one on two free cores.
        if ratios[-1] < 1.6:
            return
    pytest.fail(f"{name}: two images in two threads took {min(ratios):.2f} x one image at best")
