# SPDX-License-Identifier: BSD-3-Clause
"""Arrays that went through pickle (multiprocessing, Dask, joblib) carry a
copy of numpy's type object: every function takes them as it takes the
originals, and an array of the other byte order is read by value."""

import pickle

import numpy as np
import pytest

import winnow

from conftest import make_image


def _roundtrip(a):
    return pickle.loads(pickle.dumps(a, protocol=5))


def _cases(rng):
    img8 = make_image(rng, "noise", (9, 7))
    rgb8 = np.ascontiguousarray(np.dstack([img8] * 3))
    pts = np.array([[1, 1], [7, 1], [1, 9], [7, 9]], np.float32)
    tri = np.array([[0, 0], [7, 0], [0, 9]], np.float32)
    return [
        ("areawinnow uint8", lambda x: winnow.areawinnow(x, [2, 5]), img8),
        ("areawinnow uint16", lambda x: winnow.areawinnow(x, 3, output="b"), img8.astype(np.uint16) * 200),
        ("areawinnow float32", lambda x: winnow.areawinnow(x, 3), img8.astype(np.float32) / 7),
        ("areawinnow float64 granules", lambda x: winnow.areawinnow(x, 3, output="g").to_records(),
         img8.astype(np.float64)),
        ("extwinnow", lambda x: winnow.extwinnow(x, 4), img8),
        ("areawinnow32", lambda x: winnow.areawinnow32(x, 4), img8),
        ("volwinnow uint8", lambda x: winnow.volwinnow(x, 5), np.stack([img8, img8[::-1]])),
        ("volwinnow float32", lambda x: winnow.volwinnow(x, 5), np.stack([img8, img8]).astype(np.float32)),
        ("linewinnow", lambda x: winnow.linewinnow(x, 2), img8.astype(np.float64)),
        ("splinebend", lambda x: winnow.splinebend(x, pts, pts + 0.5), rgb8.astype(np.float32)),
        ("facetbend", lambda x: winnow.facetbend(x, tri, tri), rgb8),
    ]


def _same(a, b):
    if isinstance(a, list):
        return all(_same(x, y) for x, y in zip(a, b, strict=True))
    return a.dtype == b.dtype and np.array_equal(a, b)


def test_pickled_arrays_give_the_results_of_the_originals(rng):
    for name, call, image in _cases(rng):
        assert _same(call(_roundtrip(image)), call(image)), name


def test_other_byte_order_is_read_by_value_or_refused(rng):
    img = make_image(rng, "noise", (6, 5)).astype(np.uint16) * 100
    swapped = img.astype(img.dtype.newbyteorder())
    try:
        got = winnow.areawinnow(swapped, 3)
    except (TypeError, winnow.WinnowError):
        return
    assert np.array_equal(got, winnow.areawinnow(img, 3))
