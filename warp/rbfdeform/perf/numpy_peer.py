# SPDX-License-Identifier: BSD-3-Clause
"""The peer of rbfdeform's benchmark: the same kernel sum with numpy
(distances by broadcasting, exp, then one matrix product), on the same
sizes as rbfdeform_bench: 100 000 random points, 16 and 256 constrained
vertices, sigma 10. Prints ms per call and ns per kernel evaluation, best of
three. Run with Debian's interpreter (/usr/bin/python3)."""
import time

import numpy as np

rng = np.random.default_rng(1)
for n, k in ((100_000, 16), (100_000, 256)):
    X = rng.uniform(0, 100, (n, 3))
    C = rng.uniform(0, 1, (k, 3))
    V = np.arange(k) * (n // k)
    best = float("inf")
    for _ in range(3):
        t = time.perf_counter()
        # Blocks of points keep the n x k distance matrix small.
        D = np.empty((n, 3))
        for lo in range(0, n, 8192):
            d = np.sqrt(((X[lo:lo + 8192, None, :] - X[None, V, :]) ** 2).sum(axis=2))
            D[lo:lo + 8192] = np.exp(-d / 10.0) @ C
        best = min(best, time.perf_counter() - t)
    print(f"numpy peer  {n} x {k}: {best * 1e3:8.1f} ms  {best * 1e9 / (n * k):6.2f} ns/kernel")
