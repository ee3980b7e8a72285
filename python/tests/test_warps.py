# SPDX-License-Identifier: BSD-3-Clause
"""facetbend, splinebend, rbfdeform, unravel and the timing probes: layouts,
results, warnings, logged console lines, errors and their identifiers."""

import warnings

import numpy as np
import pytest

import winnow

SQUARE = np.array([[0, 0], [1, 0], [0, 1], [1, 0], [1, 1], [0, 1]], np.float32)


@pytest.mark.parametrize("shape", [(16, 16), (10, 24), (33, 7)])
@pytest.mark.parametrize("scale", [1.0, 0.5, 2.0])
def test_facetbend_scales_and_keeps_orientation(shape, scale, rng):
    rows, cols = shape
    img = rng.integers(0, 256, size=(rows, cols, 3)).astype(np.uint8)
    tri = SQUARE * np.array([cols, rows], np.float32)
    out = winnow.facetbend(img, tri, tri * scale)
    assert out.dtype == np.uint8
    assert out.shape == (int(np.floor(rows * scale + 0.5)), int(np.floor(cols * scale + 0.5)), 3)
    if scale == 1.0:
        assert np.array_equal(out, img)
        # Any layout of the same logical image gives the same warp.
        assert np.array_equal(winnow.facetbend(np.asfortranarray(img), tri, tri), img)
    if scale == 2.0:
        assert np.array_equal(out[::2, ::2], img)


def test_facetbend_extra_planes_warn_and_errors():
    img = np.zeros((4, 4, 4), np.uint8)
    with pytest.warns(winnow.WinnowWarning) as w:
        winnow.facetbend(img, SQUARE * 4, SQUARE * 4)
    assert w[0].message.identifier == "winnow:facetbend:extraColorPlanes"
    cases = [
        ((np.zeros((4, 4, 3), np.float32), SQUARE, SQUARE), "badImageClass"),
        ((np.zeros((4, 4), np.uint8), SQUARE, SQUARE), "notRgbImage"),
        ((np.zeros((4, 4, 2), np.uint8), SQUARE, SQUARE), "tooFewColorPlanes"),
        ((np.zeros((1025, 4, 3), np.uint8), SQUARE, SQUARE), "imageTooLarge"),
        ((np.zeros((4, 4, 3), np.uint8), [], SQUARE), "emptyInputVertices"),
        ((np.zeros((4, 4, 3), np.uint8), SQUARE, SQUARE[:3]), "vertexCountMismatch"),
        ((np.zeros((4, 4, 3), np.uint8), SQUARE, SQUARE * 0), "emptyOutput"),
    ]
    for args, name in cases:
        with pytest.raises(winnow.WinnowError) as caught:
            winnow.facetbend(*args)
        assert caught.value.identifier == f"winnow:facetbend:{name}"


def test_splinebend_identity_shift_and_console(caplog, capfd, rng):
    img = rng.random((20, 30, 3)).astype(np.float32)
    pts = np.array([[1, 1], [30, 1], [1, 20], [30, 20], [15, 10]], np.float32)
    with caplog.at_level("INFO", logger="winnow"):
        same = winnow.splinebend(img, pts, pts)
    assert same.shape == img.shape and same.dtype == np.float32
    # Every output pixel is an input pixel, or 0 where its position
    # (rounded up in single precision) falls outside the input.
    flat = img.reshape(-1, 3)
    found = (same.reshape(-1, 1, 3) == flat[None]).all(axis=2).any(axis=1)
    assert (found | (same.reshape(-1, 3) == 0).all(axis=1)).all() and found.mean() > 0.8
    lines = [r.getMessage() for r in caplog.records]
    assert "Height: 30, Width: 20" in lines and "function : pts2TPS_param" in lines
    assert capfd.readouterr().out == ""
    # Any layout of the same logical image gives the same warp.
    assert np.array_equal(winnow.splinebend(np.asfortranarray(img), pts, pts), same)
    wide = winnow.splinebend(img, pts * np.float32([2, 1]), pts)
    assert wide.shape == (20, 60, 3)


def test_splinebend_errors():
    img = np.zeros((4, 4, 3), np.float32)
    pts = np.array([[1, 1], [4, 1], [1, 4]], np.float32)
    cases = [
        ((np.zeros((4, 4, 3), np.uint8), pts, pts), {}, "badImageClass"),
        ((img, pts, pts), {"regularization": np.inf}, "nonFiniteRegularization"),
        ((img, pts, pts * np.nan), {}, "nonFiniteInputVertices"),
        ((img, pts, pts[:2]), {}, "vertexCountMismatch"),
        ((img, -pts, pts), {}, "emptyOutput"),
        ((np.zeros((1025, 2, 3), np.float32), pts, pts), {}, "imageTooLarge"),
        ((img, pts * 1e7, pts), {}, "outOfMemory"),
    ]
    for args, kwargs, name in cases:
        with pytest.raises(winnow.WinnowError) as caught:
            winnow.splinebend(*args, **kwargs)
        assert caught.value.identifier == f"winnow:splinebend:{name}"
        assert not str(caught.value).endswith("\n")
        assert isinstance(caught.value, MemoryError) == (name == "outOfMemory")


def test_rbfdeform(rng):
    X = rng.random((50, 3))
    moves = rng.random((3, 3))
    d = winnow.rbfdeform(X, [0, 7, 9], moves, width=0.3)
    r = np.linalg.norm(X[:, None, :] - X[[0, 7, 9]][None], axis=2)
    assert np.allclose(d, np.exp(-r / 0.3) @ moves, rtol=1e-12)
    with pytest.warns(winnow.WinnowWarning) as w:
        winnow.rbfdeform(X, [0, 7, 9], moves)
    assert w[0].message.identifier == "winnow:rbfdeform:defaultWidth"
    for args, name in [((X, [50], moves[:1], 1.0), "badIndex"), ((X, [0], moves[:1], -1.0), "badWidth"),
                       ((X, [0], moves, 1.0), "badMovesSize"), ((X[:, :2], [0], moves[:1], 1.0), "badPointsSize"),
                       (([], [0], moves[:1], 1.0), "emptyPoints")]:
        with pytest.raises(winnow.WinnowError) as caught:
            winnow.rbfdeform(*args)
        assert caught.value.identifier == f"winnow:rbfdeform:{name}"


def test_unravel():
    # 1 -> symbol 3, 01 -> 5, 00 -> 7.
    links = [2, 4, -3, -7, -5]
    bits = "1" + "01" + "00" + "1"
    word = int(bits.ljust(16, "1"), 2)
    out = winnow.unravel(np.array([word], np.uint16), links, 4)
    assert out.tolist() == [3.0, 5.0, 7.0, 3.0]
    for args, name in [(([word], links, 4), "badCodeClass"), ((np.array([word], np.uint16), links, 1.5), "badXsize"),
                       ((np.array([word], np.uint16), links, 100), "outOfBits")]:
        with pytest.raises(winnow.WinnowError) as caught:
            winnow.unravel(*args)
        assert caught.value.identifier.startswith("winnow:unravel:")
        if name != "outOfBits":
            assert caught.value.identifier == f"winnow:unravel:{name}"
        else:
            assert "Out of code bits" in str(caught.value)


def test_probes(rng, capfd):
    A = rng.random((8, 5))
    b = rng.random((5, 2))
    for f in (winnow.bench_lsq, winnow.bench_lsq_svd):
        fig = f(A, b)
        assert fig.status == 0 and fig.rank == 5 and fig.seconds >= 0
    assert capfd.readouterr().err.count("time ") == 4
    c, rate = winnow.bench_matmul(A, b)
    assert np.allclose(c, A @ b) and rate >= 0
    with pytest.raises(winnow.WinnowError) as caught:
        winnow.bench_matmul(A, A)
    assert caught.value.identifier == "winnow:bench_matmul:dimensionMismatch"
    with pytest.raises(winnow.WinnowError) as caught:
        winnow.bench_lsq_svd(np.full((2, 2), np.inf), np.ones(2))
    assert caught.value.identifier == "winnow:bench_lsq_svd:infiniteEntry"
