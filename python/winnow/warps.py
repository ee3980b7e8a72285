# SPDX-License-Identifier: BSD-3-Clause
"""The image warps facetbend and splinebend, and the point-set deformation rbfdeform."""

import numbers

import numpy as np

from . import _winnow
from ._common import core_call
from ._errors import error, fail, log_console, warn

__all__ = ["facetbend", "splinebend", "rbfdeform"]


def _vertices(module, v, which):
    a = np.asarray(v)
    if a.size == 0:
        fail(module, f"empty{which}Vertices", f"{which} vertices must not be empty")
    if a.dtype == np.bool_ or not np.issubdtype(a.dtype, np.number) or np.iscomplexobj(a):
        fail(module, f"bad{which}VerticesClass", f"{which} vertices must be real numbers; got {a.dtype.name}")
    if not (a.ndim == 2 and a.shape[1] == 2) and a.ndim != 1:
        fail(module, f"bad{which}VerticesShape", f"{which} vertices must be an (n, 2) array of (x, y) pairs")
    flat = np.ascontiguousarray(a, dtype=np.float32).ravel()
    # An odd element count leaves its last value out, as the module reads pairs.
    return flat[: 2 * (flat.size // 2)].reshape(-1, 2)


def _rgb(module, image, dtype, name):
    a = np.asarray(image)
    if a.dtype != dtype or a.size == 0:
        fail(module, "badImageClass", f"Input image must be a non-empty {np.dtype(dtype).name} array; got {a.dtype.name}")
    if a.ndim != 3:
        fail(module, "notRgbImage", "Input image must be (rows, cols, 3) RGB")
    if a.shape[2] > 3:
        warn(module, "extraColorPlanes", "Only using first 3 values of 3rd dimension", stacklevel=4)
        a = a[:, :, :3]
    if a.shape[2] < 3:
        fail(module, "tooFewColorPlanes", "Third dimension must have size = 3")
    return a


def facetbend(image, in_vertices, out_vertices):
    """Warp an RGB image piecewise-affinely through a triangle mesh.

    Draws each output triangle (consecutive triples of ``out_vertices``),
    textured with the image at the matching input triangle, with OpenGL
    into a hidden 1024 x 1024 target, and reads the drawn pixels back.

    Parameters
    ----------
    image : (rows, cols, 3) array of uint8
        The RGB image, at most 1024 x 1024 (extra planes are left out with
        a warning). Row index is y, column index is x.
    in_vertices, out_vertices : (n, 2) arrays
        The (x, y) pixel positions of the triangles' corners in the input
        and in the output, as float32 (other real types are converted).

    Returns
    -------
    (rows, cols, 3) ndarray of uint8
        The warped image, ``floor(max y + 0.5)`` rows by ``floor(max x +
        0.5)`` columns of the output vertices; pixels no triangle covers
        are black.

    Raises
    ------
    WinnowError
        ``winnow:facetbend:NAME``: ``badImageClass``, ``notRgbImage``,
        ``tooFewColorPlanes``, ``imageTooLarge``, ``emptyInputVertices``,
        ``emptyOutputVertices``, ``vertexCountMismatch``, ``emptyOutput``,
        and set-up failures of the off-screen target.

    Warns
    -----
    WinnowWarning
        ``winnow:facetbend:extraColorPlanes`` for more than three planes.

    Notes
    -----
    A C-contiguous (rows, cols, 3) array is exactly the interleaved raster
    the renderer uploads; any other layout is copied first. Calls from
    several threads run one at a time (there is one render target).

    References
    ----------
    .. [1] G. Wolberg, *Digital Image Warping*, IEEE Computer Society
       Press, 1990 (piecewise-affine mappings).

    Examples
    --------
    >>> import numpy as np, winnow
    >>> img = np.zeros((8, 8, 3), np.uint8); img[..., 0] = 200
    >>> tri = np.array([[0, 0], [8, 0], [0, 8], [8, 0], [8, 8], [0, 8]], np.float32)
    >>> out = winnow.facetbend(img, tri, tri * 2)
    >>> out.shape, int(out[4, 4, 0])
    ((16, 16, 3), 200)
    """
    a = _rgb("facetbend", image, np.uint8, "image")
    vin = _vertices("facetbend", in_vertices, "Input")
    vout = _vertices("facetbend", out_vertices, "Output")
    return core_call("facetbend", _winnow.facetbend, np.ascontiguousarray(a), vin, vout)


def splinebend(image, out_vertices, in_vertices, regularization=1.0):
    """Warp an RGB image through a regularized thin-plate spline.

    Fits, in single precision, the thin-plate spline that maps the output
    vertices onto the input vertices (``regularization`` 1 interpolates),
    and gives each output pixel the input pixel its position maps to
    (nearest pixel, backward mapping).

    Parameters
    ----------
    image : (rows, cols, 3) array of float32
        The image planes, at most 1024 x 1024 (extra planes are left out
        with a warning).
    out_vertices, in_vertices : (n, 2) arrays
        Matching (x, y) control points (x a column, y a row, 1-based pixel
        units, as in Octave) in the output and the input, as float32.
    regularization : float, optional
        The scale of the kernel block (default 1: interpolation).

    Returns
    -------
    (rows, cols, 3) ndarray of float32
        The warped image: ``ceil(max y)`` rows by ``ceil(max x)`` columns
        of the output vertices; pixels mapped outside the input are 0.

    Raises
    ------
    WinnowError
        ``winnow:splinebend:NAME``: ``badImageClass``, ``notRgbImage``,
        ``tooFewColorPlanes``, ``imageTooLarge``, ``nonFiniteRegularization``,
        ``emptyInputVertices``, ``nonFiniteInputVertices``,
        ``vertexCountMismatch``, ``emptyOutput``, and a system that cannot
        be solved.

    Warns
    -----
    WinnowWarning
        ``winnow:splinebend:extraColorPlanes`` for more than three planes.

    Notes
    -----
    The size report and function lines the module prints go to the
    ``winnow`` logger (level INFO).

    References
    ----------
    .. [1] F. L. Bookstein, "Principal warps: thin-plate splines and the
       decomposition of deformations", IEEE Trans. PAMI 11(6), 567-585, 1989.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> img = np.ones((10, 10, 3), np.float32)
    >>> pts = np.array([[1, 1], [10, 1], [1, 10], [10, 10]], np.float32)
    >>> winnow.splinebend(img, pts, pts).shape
    (10, 10, 3)
    """
    a = _rgb("splinebend", image, np.float32, "image")
    if isinstance(regularization, (bool, np.bool_)) or not isinstance(regularization, numbers.Real):
        fail("splinebend", "badRegularization", "Regularization term must be a real number")
    vin = _vertices("splinebend", in_vertices, "Input")
    vout = _vertices("splinebend", out_vertices, "Output")
    result, console, failure = _winnow.splinebend(a, vout, vin, float(np.float32(regularization)))
    log_console(console)
    if failure is not None:
        raise error("splinebend", *failure)
    return result


def _doubles(module, a, name, what, ndim):
    x = np.asarray(a)
    if x.dtype == np.bool_ or not np.issubdtype(x.dtype, np.number) or np.iscomplexobj(x):
        fail(module, name, f"{what} must be real numbers; got {x.dtype.name}")
    if ndim == 2 and x.ndim == 1:
        x = x.reshape(-1, 1)
    return np.asfortranarray(x, dtype=np.float64)


def rbfdeform(points, indices, moves, width=None):
    """Spread the movements of a few vertices of a dense 3-D point set over the whole set.

    Every point moves by the sum of the constrained vertices' movements,
    each weighted by ``exp(-r / width)`` of its distance r to that vertex.

    Parameters
    ----------
    points : (n, 3) array
        The dense point set (further columns are ignored), as float64.
    indices : (k,) array of int
        Rows of ``points`` (counted from 0) of the constrained vertices.
    moves : (k, 3) array
        Their movements.
    width : float, optional
        The kernel width, > 0. When not given, the root-mean-square distance
        of the constrained vertices from their centroid is used (with a
        warning).

    Returns
    -------
    (n, 3) ndarray of float64
        The displacement of every point.

    Raises
    ------
    WinnowError
        ``winnow:rbfdeform:NAME``: ``emptyPoints``, ``emptyIndices``,
        ``emptyMoves``, ``badMovesSize``, ``badPointsSize``, ``badIndex``,
        ``badWidth``, and ``...Class`` for non-numeric arrays.

    Warns
    -----
    WinnowWarning
        ``winnow:rbfdeform:defaultWidth`` when the width is chosen for you.

    References
    ----------
    .. [1] M. D. Buhmann, *Radial Basis Functions: Theory and
       Implementations*, Cambridge University Press, 2003.

    Examples
    --------
    >>> import numpy as np, winnow
    >>> pts = np.array([[0., 0, 0], [1, 0, 0], [5, 0, 0]])
    >>> d = winnow.rbfdeform(pts, [0], [[0, 0, 1]], width=1.0)
    >>> np.round(d[:, 2], 4)
    array([1.    , 0.3679, 0.0067])
    """
    module = "rbfdeform"
    if np.size(points) == 0:
        fail(module, "emptyPoints", "Dense set of input points must be defined")
    if np.size(indices) == 0:
        fail(module, "emptyIndices", "Indices of constrained vertices must be defined")
    if np.size(moves) == 0:
        fail(module, "emptyMoves", "Correspondance between movements of constrained vertices must be defined")
    X = _doubles(module, points, "badPointsClass", "Dense set of input points", 2)
    idx = np.asarray(indices)
    if idx.ndim > 1 and 1 not in idx.shape:
        fail(module, "badIndicesShape", "Indices of constrained vertices must be a 1-D array")
    I = np.asfortranarray(_doubles(module, idx.ravel(), "badIndicesClass", "Indices of constrained vertices", 1))
    C = _doubles(module, moves, "badMovesClass", "Movements of constrained vertices", 2)
    if C.shape != (I.shape[0], 3):
        fail(module, "badMovesSize", "Dimensions of C matrix appear to be invalid")
    if X.shape[1] < 3:
        fail(module, "badPointsSize", "Dense set of input points must have 3 columns (x, y, z)")
    if width is None:
        warn(module, "defaultWidth", "Warning - automatically setting values for radial basis function")
        sigma = None
    else:
        if isinstance(width, (bool, np.bool_)) or not isinstance(width, numbers.Real):
            fail(module, "badWidthClass", "Radial basis function width must be a real double scalar")
        sigma = float(width)
    return core_call(module, _winnow.rbfdeform, X, I, C, sigma)
