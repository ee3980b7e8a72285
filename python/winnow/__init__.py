# SPDX-License-Identifier: BSD-3-Clause
"""Winnow: connected-set sieves, image warps and friends for numpy arrays.

Every function takes numpy arrays in their natural layout (images
(rows, cols), volumes (slices, rows, cols), RGB images (rows, cols, 3)),
gives the same results as the Octave modules of the same name, releases
the interpreter lock while it computes, and fails with a
:class:`WinnowError` whose ``identifier`` is the Octave module's.
"""

from ._common import GENERIC
from ._errors import WinnowError, WinnowMemoryError, WinnowWarning, logger
from .sieves import Granules, RegionState, areawinnow, areawinnow32, extwinnow, linewinnow, volwinnow, volwinnow32
from .warps import facetbend, rbfdeform, splinebend
from .other import LsqFigures, bench_lsq, bench_lsq_svd, bench_matmul, unravel

__version__ = "0.1.0"

__all__ = [
    "GENERIC", "WinnowError", "WinnowMemoryError", "WinnowWarning", "logger",
    "areawinnow", "extwinnow", "areawinnow32", "volwinnow", "volwinnow32", "linewinnow", "Granules", "RegionState",
    "facetbend", "splinebend", "rbfdeform",
    "unravel", "bench_lsq", "bench_lsq_svd", "bench_matmul", "LsqFigures",
]
