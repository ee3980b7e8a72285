# SPDX-License-Identifier: BSD-3-Clause
"""Argument handling shared by the package's functions: the value types each
sieve takes (one table, so that a new value type is one change), meshes,
filters, output letters and thread counts."""

import math
import numbers
import operator

import numpy as np

from . import _winnow

#: Whether the planar sieve is the generic engine (uint16 and float images,
#: any size, growing capacities).
GENERIC = bool(getattr(_winnow, "generic", False))
from ._errors import error, fail

#: Image value types the planar and volume sieves take, by module. bool
#: images are sieved as 0/1 bytes.
_WIDE = (np.uint8, np.uint16, np.float32, np.float64, np.bool_)
SIEVE_DTYPES = {
    "areawinnow": _WIDE,
    "extwinnow": _WIDE,
    "areawinnow32": (np.uint8, np.bool_),
    "volwinnow": _WIDE,
}

#: What each output letter is called in words (either form is accepted).
OUTPUT_NAMES = {
    "sieved": "l",
    "bandpass": "b",
    "flattened": "f",
    "outlines": "e",
    "granules": "g",
    "state": "v",
}

INT32_MAX = 2**31 - 1
INT64_MAX = 2**63 - 1
CORE_ERRORS = (_winnow.CoreError,)


def dtype_names(types):
    return ", ".join(np.dtype(t).name for t in types)


def sieve_image(module, image, ndim_allowed, what="image"):
    """The image as a numpy array of an accepted value type, as the core
    reads it (bool viewed as uint8), and its own dtype."""
    a = np.asarray(image)
    if a.ndim not in ndim_allowed:
        shapes = " or ".join({2: "(rows, cols)", 3: "(slices, rows, cols)"}[n] for n in ndim_allowed)
        fail(module, "badImageShape", f"Input {what} must be a {shapes} array; got shape {a.shape}")
    accepted = SIEVE_DTYPES[module]
    if a.dtype.type not in accepted:
        fail(module, "badImageClass",
             f"Input {what} must be a {dtype_names(accepted)} array; got {a.dtype.name}"
             " (convert it, e.g. with skimage.util.img_as_ubyte)")
    if a.dtype == np.bool_:
        return a.view(np.uint8), a.dtype
    return a, a.dtype


def restore_dtype(result, dtype):
    """A sieved image in the caller's value type (bool images come back bool)."""
    return result.view(np.bool_) if dtype == np.bool_ else result


def meshes_of(module, meshes, limit=None, largest=INT32_MAX):
    """The meshes as a list of integers (truncated toward zero, as the Octave
    modules read them) and whether a single mesh was given."""
    single = np.ndim(meshes) == 0
    values = np.atleast_1d(np.asarray(meshes))
    if values.ndim != 1:
        fail(module, "badMeshesShape", "Meshes must be a number or a 1-D sequence of numbers")
    if values.dtype == np.bool_ or not (np.issubdtype(values.dtype, np.number) or values.size == 0):
        fail(module, "badMeshesClass", f"Meshes must be numbers; got {values.dtype.name}")
    if limit is not None and values.size > limit:
        fail(module, "tooManyMeshes", "Meshes vector exceeds maximum allowed length")
    out = []
    for v in values.tolist():
        if isinstance(v, complex):
            fail(module, "complexInput", "Input arguments must be REAL")
        if isinstance(v, float):
            if math.isnan(v) or v <= -1:
                fail(module, "badMesh", "Meshes must be positive")
            v = largest if v >= largest else int(v)
        if v < 0:
            fail(module, "badMesh", "Meshes must be positive")
        out.append(min(int(v), largest))
    return out, single


def filters_of(module, filters, count, allowed="mocMN",
               message="Filter type must be 'm','o','c','M' or 'N'"):
    """One filter letter per mesh: a single letter is used for every mesh."""
    if isinstance(filters, str):
        letters = filters
    else:
        try:
            letters = "".join(filters)
        except TypeError:
            fail(module, "badFiltersClass", "Filters must be a string of filter letters, such as 'm' or 'mo'")
    if len(letters) == 1:
        letters = letters * count
    if len(letters) != count:
        fail(module, "badFiltersLength", "Filter types length is invalid")
    for c in letters:
        if c not in allowed:
            fail(module, "badFilter", message)
    return letters


def output_of(module, output, allowed, message):
    letter = OUTPUT_NAMES.get(output, output) if isinstance(output, str) else None
    if not isinstance(letter, str) or len(letter) != 1:
        fail(module, "badOutputTypeClass", "Output type must be one letter (or its name)")
    if letter not in allowed:
        fail(module, "badOutputType", message)
    return letter


def threads_of(module, threads):
    """0 (as WINNOW_THREADS allows) or the caller's limit."""
    if threads is None:
        return 0
    try:
        t = operator.index(threads)
    except TypeError:
        fail(module, "badThreads", f"threads must be a positive whole number or None; got {threads!r}")
    if t < 1:
        fail(module, "badThreads", f"threads must be a positive whole number or None; got {threads!r}")
    return t


def real_number(module, value, name, what):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        fail(module, name, f"{what} must be a real number; got {value!r}")
    return float(value)


def core_call(module, function, *args):
    """Calls a core binding, giving its failure the module's identifier."""
    try:
        return function(*args)
    except CORE_ERRORS as e:
        name, message, memory = e.args
        raise error(module, name, message, memory) from None


def one_or_list(results, single):
    return results[0] if single else results
