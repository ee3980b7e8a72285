# SPDX-License-Identifier: BSD-3-Clause
"""The code decoder unravel and the timing probes bench_lsq, bench_lsq_svd, bench_matmul."""

from collections import namedtuple
import math
import numbers

import numpy as np

from . import _winnow
from ._common import core_call
from ._errors import fail

__all__ = ["unravel", "bench_lsq", "bench_lsq_svd", "bench_matmul", "LsqFigures"]


def unravel(code, links, count):
    """Decode packed variable-length codes by walking a code tree.

    Reads the 16-bit words in order, each from bit 15 down to bit 0, and
    walks the tree flattened into ``links`` one bit at a time: entry 0 is
    the root; an entry ``v > 0`` is an internal node whose child for bit 1
    is at position ``trunc(v)`` and for bit 0 at ``trunc(v - 1)``; an entry
    ``v <= 0`` is a leaf for the symbol ``-v``, which sends the walk back to
    the root.

    Parameters
    ----------
    code : 1-D array of uint16
        The packed code words.
    links : 1-D array of float
        The link table.
    count : int
        The number of symbols to decode (>= 0).

    Returns
    -------
    (count,) ndarray of float64
        The decoded symbols.

    Raises
    ------
    WinnowError
        ``winnow:unravel:NAME``: ``badXsize`` (count not a whole number >= 0),
        ``badCodeClass``, ``badLinksClass``, "Out of code bits ???" when the
        stream ends too soon, "Link table position out of range." when the
        walk leaves the table.

    References
    ----------
    .. [1] D. A. Huffman, "A method for the construction of
       minimum-redundancy codes", Proc. IRE 40(9), 1098-1101, 1952.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> links = [2, -7, -3]   # bit 1 -> symbol 3, bit 0 -> symbol 7
    >>> winnow.unravel(np.array([0b1010000000000000], np.uint16), links, 4)
    array([3., 7., 3., 7.])
    """
    module = "unravel"
    if isinstance(count, (bool, np.bool_)) or not isinstance(count, numbers.Real):
        fail(module, "badXsizeClass", "Input XSIZE must be a scalar.")
    c = float(count)
    if not (c >= 0) or math.isinf(c) or c != math.trunc(c):
        fail(module, "badXsize", "Input XSIZE must be a whole number of 0 or more.")
    if c > 2.0**53:
        fail(module, "xsizeTooLarge", "Input XSIZE is too large.")
    w = np.asarray(code)
    if w.size and w.dtype != np.uint16:
        fail(module, "badCodeClass", f"Input code words must be a real uint16 array; got {w.dtype.name}")
    w = np.ascontiguousarray(w, dtype=np.uint16).ravel()
    t = np.asarray(links)
    if t.size and (t.dtype == np.bool_ or not np.issubdtype(t.dtype, np.number) or np.iscomplexobj(t)):
        fail(module, "badLinksClass", f"Input link table must be real numbers; got {t.dtype.name}")
    t = np.asfortranarray(t, dtype=np.float64).ravel()
    return core_call(module, _winnow.unravel, w, t, int(c))


LsqFigures = namedtuple("LsqFigures", ["seconds", "workspace", "rank", "status"])
LsqFigures.__doc__ = """Figures of one timed solve: seconds between the stamps, LWORK used (doubles),
effective rank, and LAPACK's INFO (0 success)."""


def _matrix(module, a):
    x = np.asarray(a)
    if x.dtype != np.float64 or np.iscomplexobj(x):
        fail(module, "badMatrixClass", f"{module} requires real float64 matrices; got {x.dtype.name}")
    if x.ndim == 1:
        x = x.reshape(-1, 1)
    if x.ndim != 2:
        fail(module, "badMatrixShape", f"{module} requires 2-D matrices; got shape {x.shape}")
    return np.asfortranarray(x)


def _probe(name):
    f = getattr(_winnow, name, None)
    if f is None:
        fail(name, "notBuilt", f"{name} was not built into this package (no LAPACK and BLAS at build time)")
    return f


def bench_lsq(a, b):
    """Time a least-squares solve of ``a x = b`` with LAPACK's dgelsy.

    Works on private copies (the inputs are not modified), writes the two
    time stamps "time <s> msecs <ms>" to standard error, as the Octave
    module does, and gives the solve's figures.

    Parameters
    ----------
    a : (m, k) array of float64
    b : (k, n) array of float64 (1-D: one column)

    Returns
    -------
    LsqFigures
        ``(seconds, workspace, rank, status)``.

    Raises
    ------
    WinnowError
        ``winnow:bench_lsq:NAME``: ``badMatrixClass``, ``dimensionMismatch``
        ("Inner dimensions of matrix multiply do not match"),
        ``matrixTooLarge``.

    References
    ----------
    .. [1] E. Anderson et al., *LAPACK Users' Guide*, 3rd ed., SIAM, 1999.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> winnow.bench_lsq(np.eye(3), np.ones((3, 1))).rank
    3
    """
    return LsqFigures(*core_call("bench_lsq", _probe("bench_lsq"), _matrix("bench_lsq", a), _matrix("bench_lsq", b),
                                 False))


def bench_lsq_svd(a, b):
    """Time a least-squares solve of ``a x = b`` with LAPACK's dgelss (SVD).

    As :func:`bench_lsq`; an ``a`` holding an infinite entry is refused
    (``winnow:bench_lsq_svd:infiniteEntry``), since the SVD may not end.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> winnow.bench_lsq_svd(np.eye(3), np.ones(3)).status
    0
    """
    return LsqFigures(*core_call("bench_lsq_svd", _probe("bench_lsq"), _matrix("bench_lsq_svd", a),
                                 _matrix("bench_lsq_svd", b), True))


def bench_matmul(a, b):
    """Time the product ``a @ b`` with BLAS dgemm, repeated for about 10^10 steps.

    Parameters
    ----------
    a : (m, k) array of float64
    b : (k, n) array of float64

    Returns
    -------
    c : (m, n) ndarray of float64
        The product.
    rate : float
        10^9 multiply-add steps per second (-1 for an empty product).

    Raises
    ------
    WinnowError
        ``winnow:bench_matmul:NAME``: ``badMatrixClass``,
        ``dimensionMismatch``, ``matrixTooLarge``.

    References
    ----------
    .. [1] J. J. Dongarra et al., "A set of level 3 basic linear algebra
       subprograms", ACM TOMS 16(1), 1-17, 1990.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> a = np.random.default_rng(1).random((1000, 1000))
    >>> c, rate = winnow.bench_matmul(a, a)
    >>> bool(np.allclose(c, a @ a)), rate > 0
    (True, True)
    """
    return core_call("bench_matmul", _probe("bench_matmul"), _matrix("bench_matmul", a), _matrix("bench_matmul", b))
