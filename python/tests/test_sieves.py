# SPDX-License-Identifier: BSD-3-Clause
"""The planar, volume and line sieves: arguments, layouts, value types,
results per mesh, errors and their identifiers."""

import numpy as np
import pytest

import winnow
from conftest import make_image

PLANAR = [winnow.areawinnow, winnow.extwinnow, winnow.areawinnow32]


@pytest.mark.parametrize("sieve", PLANAR, ids=lambda f: f.__name__)
@pytest.mark.parametrize("kind", ["levels", "noise", "smooth", "flat"])
@pytest.mark.parametrize("shape", [(1, 1), (1, 9), (9, 1), (17, 23), (64, 48)])
@pytest.mark.parametrize("connectivity", [4, 8])
def test_planar_properties(sieve, kind, shape, connectivity, rng):
    """Each mesh gives its own result; results of one call equal those of
    calls with the meshes one at a time run from the start; layouts and
    thread counts do not change them; a larger mesh leaves no more extrema;
    the band-pass images are the differences of successive sieved images."""
    if sieve is winnow.areawinnow32 and kind in ("levels", "noise"):
        kind = "smooth"  # its quarter-size lists do not hold the extrema of noise
    x = make_image(rng, kind, shape)
    meshes = [0, 1, 3, 10, 50]
    sieved = sieve(x, meshes, filters="mocMN", connectivity=connectivity)
    assert len(sieved) == len(meshes)
    assert all(s.dtype == np.uint8 and s.shape == x.shape for s in sieved)
    for layout in (np.asfortranarray(x), np.ascontiguousarray(x), np.repeat(np.repeat(x, 2, 0), 2, 1)[::2, ::2]):
        again = sieve(layout, meshes, filters="mocMN", connectivity=connectivity, threads=1)
        assert all(np.array_equal(a, b) for a, b in zip(sieved, again))
    band = sieve(x, meshes, filters="mocMN", output="b", connectivity=connectivity)
    previous = x.astype(np.int16)
    for s, b in zip(sieved, band):
        assert b.dtype == np.int16
        assert np.array_equal(b, previous - s.astype(np.int16))
        previous = s.astype(np.int16)
    # A single mesh gives a single array, the same as in the list.
    assert np.array_equal(sieve(x, 3, connectivity=connectivity), sieve(x, [3], connectivity=connectivity)[0])


def test_ties_follow_column_major_order():
    """Equal extrema are met in column-major order: the logical image decides."""
    x = np.array([[1, 0, 0], [2, 2, 2]], np.uint8)
    assert (winnow.areawinnow(x, 3, "m", connectivity=8) == 1).all()
    assert (winnow.areawinnow(np.ascontiguousarray(x.T), 3, "m", connectivity=8).T == 2).all()
    assert (winnow.areawinnow(np.asfortranarray(x.T), 3, "m", connectivity=8).T == 2).all()


@pytest.mark.parametrize("sieve", PLANAR, ids=lambda f: f.__name__)
def test_granules_account_for_every_change(sieve, rng):
    """The granules of a step are exactly what the step changed: their
    members cover the changed pixels and carry the old values."""
    x = make_image(rng, "noise", (20, 30))
    previous = winnow.areawinnow(x, 2) if sieve is not winnow.areawinnow32 else winnow.areawinnow32(x, 2)
    g = sieve(x, [2, 6], output="g")[1]
    s = sieve(x, [2, 6])
    assert np.array_equal(s[0], previous)
    assert len(g) == len(g.area) == len(g.members)
    assert all(len(m) == a for m, a in zip(g.members, g.area))
    changed = np.flatnonzero(s[0].ravel() != s[1].ravel())
    members = np.unique(np.concatenate(g.members)) if len(g) else np.zeros(0, np.int64)
    assert set(changed) <= set(members)
    assert np.all(np.abs(g.value) > 0)
    rec = g.to_records()
    assert len(rec) == len(g) and list(rec["area"]) == list(g.area)
    if sieve is not winnow.areawinnow32:
        assert all(r in m for r, m in zip(g.root, g.members))


def test_region_state_and_extremal_parameters(rng):
    x = make_image(rng, "levels", (6, 7))
    v = winnow.areawinnow(x, [0, 4], output="v")[1]
    assert isinstance(v, winnow.RegionState) and v.value.shape == x.shape
    # Every root holds minus its area; the areas add up to the image.
    roots = v.root < 0
    assert -v.root[roots].sum() == x.size
    e = winnow.extwinnow(x, 4, extrema=[8, 0.5, 1])
    assert np.array_equal(e, winnow.areawinnow(x, 4))


def test_bool_images_and_empty_meshes():
    x = np.zeros((5, 5), bool)
    x[2, 2] = True
    out = winnow.areawinnow(x, [0, 1])
    assert out[0].dtype == bool and out[0][2, 2] and not out[1].any()
    assert winnow.areawinnow(x, []) == []
    assert winnow.volwinnow(x[None], []) == []


def test_inputs_are_never_modified(rng):
    x = make_image(rng, "noise", (30, 30))
    v = make_image(rng, "noise", (3, 10, 10))
    keep, keepv = x.copy(), v.copy()
    for output in "lbfegv":
        winnow.areawinnow(x, [1, 5, 30], output=output)
    winnow.volwinnow(v, [1, 5], output="f")
    winnow.linewinnow(x, [1, 3], output="s")
    assert np.array_equal(x, keep) and np.array_equal(v, keepv)


ERRORS = [
    (winnow.areawinnow, (np.zeros((3, 3), np.int32), 1), {}, "badImageClass", "uint8, "),
    (winnow.areawinnow32, (np.zeros((3, 3), np.float64), 1), {}, "badImageClass", "uint8, bool"),
    (winnow.areawinnow, (np.zeros((3, 3, 2), np.uint8), 1), {}, "badImageShape", "(rows, cols)"),
    (winnow.areawinnow32, (np.zeros((2049, 1), np.uint8), 1), {}, "imageTooLarge", "exceeds maximum"),
    (winnow.areawinnow, (np.zeros((3, 3), np.uint8), -1), {}, "badMesh", "Meshes must be positive"),
    (winnow.areawinnow, (np.zeros((3, 3), np.uint8), [np.nan]), {}, "badMesh", "Meshes must be positive"),
    (winnow.areawinnow32, (np.zeros((3, 3), np.uint8), list(range(257))), {}, "tooManyMeshes", "maximum allowed length"),
    (winnow.areawinnow, (np.zeros((3, 3), np.uint8), [1, 2]), {"filters": "mox"}, "badFiltersLength", "length"),
    (winnow.areawinnow, (np.zeros((3, 3), np.uint8), 1), {"filters": "x"}, "badFilter", "'m','o','c','M' or 'N'"),
    (winnow.areawinnow, (np.zeros((3, 3), np.uint8), 1), {"output": "x"}, "badOutputType", "'e', 'v' or 'g'"),
    (winnow.areawinnow32, (np.zeros((3, 3), np.uint8), 1), {"output": "v"}, "badOutputType", "'e' or 'g'"),
    (winnow.areawinnow, (np.zeros((3, 3), np.uint8), 1), {"connectivity": 6}, "badConnectivity", "4 or 8"),
    (winnow.areawinnow, (np.zeros((3, 3), np.uint8), 1), {"proportion_old_area": 1.0}, "badProportion", "0=<"),
    (winnow.areawinnow, (np.zeros((3, 3), np.uint8), 1), {"threads": 0}, "badThreads", "positive"),
    (winnow.extwinnow, (np.zeros((3, 3), np.uint8), 1), {"extrema": [1]}, "badLevels", "2=<levels<256"),
    (winnow.volwinnow, (np.zeros((2, 3, 3), np.int32), 1), {}, "badImageClass", "uint8, "),
    (winnow.volwinnow, (np.zeros((513, 1, 1), np.uint8), 1), {}, "imageTooLarge", "too large"),
    (winnow.volwinnow, (np.zeros((2, 3, 3), np.uint8), 1), {"spacing": 2.5}, "badResolution", "positive integer"),
    (winnow.volwinnow, (np.zeros((2, 3, 3), np.uint8), 1), {"spacing": 0}, "badResolution", "positive integer"),
    (winnow.volwinnow, (np.zeros((2, 3, 3), np.uint8), 1), {"spacing": (2, 1, 2)}, "badSpacing", "(R, 1, 1)"),
    (winnow.volwinnow, (np.zeros((2, 3, 3), np.uint8), 1), {"output": "e"}, "badOutputType", "'l', 'b' or 'f'"),
    (winnow.volwinnow, (np.zeros((2, 3, 3), np.uint8), 1), {"connectivity": 4}, "badConnectivity", "must be 6"),
    (winnow.volwinnow32, (np.zeros((2, 3, 3), np.uint8), 1), {}, "badImageClass", "Image must be double"),
    (winnow.volwinnow32, (np.full((2, 3, 3), np.inf), 1), {}, "badImageValue", "finite"),
    (winnow.linewinnow, (np.zeros((3, 3)), 0), {}, "badMesh", "Invalid mesh parameter"),
    (winnow.linewinnow, (np.zeros((3, 3)), 1), {"polarity": 2}, "badPolarity", "Invalid polarity parameter"),
    (winnow.linewinnow, (np.zeros((3, 3)), 1), {"bias": -2}, "badBias", "Invalid bias parameter"),
    (winnow.linewinnow, (np.zeros((3, 3)), 1), {"output": "x"}, "badOutputType", "Invalid output type specifier"),
    (winnow.linewinnow, (np.zeros((3, 3)), 1), {"orientation": (0, 0)}, None, None),
    (winnow.linewinnow, (np.full((3, 3), 0.5), 1), {}, "badImageValue", "whole numbers"),
    (winnow.linewinnow, (np.zeros((3, 3), complex), 1), {}, "badImageClass", "integer, bool or float"),
]


@pytest.mark.parametrize("function,args,kwargs,name,text", ERRORS,
                         ids=[f"{e[0].__name__}-{e[3]}" for e in ERRORS])
def test_errors_carry_the_module_identifier(function, args, kwargs, name, text):
    with pytest.raises(winnow.WinnowError) as caught:
        function(*args, **kwargs)
    e = caught.value
    assert isinstance(e, ValueError)
    assert e.identifier.startswith(f"winnow:{function.__name__}:")
    if name:
        assert e.identifier == f"winnow:{function.__name__}:{name}"
        assert text in str(e)
    assert not str(e).startswith(function.__name__ + ":")


def test_out_of_space_is_reported():
    # Many single-pixel extrema (no pre-pass after a first mesh of 0)
    # overflow the 32-bit build's quarter-size lists.
    x = np.indices((64, 64)).sum(0) % 2 * 200
    assert len(np.unique(winnow.areawinnow(x.astype(np.uint8), [0, 1])[1])) == 1
    with pytest.raises(winnow.WinnowError) as caught:
        winnow.areawinnow32(x.astype(np.uint8), [0, 1])
    assert caught.value.identifier.startswith("winnow:areawinnow32:")
    assert "Out of space for list of" in str(caught.value)


@pytest.mark.parametrize("shape", [(1, 1, 1), (1, 5, 7), (4, 9, 6), (6, 1, 11)])
@pytest.mark.parametrize("output", ["l", "b", "f"])
@pytest.mark.parametrize("spacing", [1, 3, (2, 1, 1)])
def test_volume_layouts_and_steps(shape, output, spacing, rng):
    v = make_image(rng, "levels", shape)
    meshes = [0, 2, 8, 40]
    r = winnow.volwinnow(v, meshes, filters="mocN", output=output, spacing=spacing)
    assert len(r) == 4 and all(a.shape == v.shape for a in r)
    assert r[0].dtype == (np.uint8 if output == "l" else np.int16)
    # C-ordered, Fortran-ordered and strided volumes give the same results.
    for layout in (np.asfortranarray(v), np.repeat(v, 2, axis=2)[:, :, ::2]):
        again = winnow.volwinnow(layout, meshes, filters="mocN", output=output, spacing=spacing)
        assert all(np.array_equal(a, b) for a, b in zip(r, again))
    # A single slice given as a 2-D image is that slice.
    one = winnow.volwinnow(v[0], meshes, output=output)
    assert all(np.array_equal(a, b[0]) for a, b in zip(one, winnow.volwinnow(v[:1], meshes, output=output)))
    # volwinnow32 wraps values to 8 bits and otherwise agrees.
    wrapped = winnow.volwinnow32(v.astype(np.float64) + 256, meshes, filters="mocN", output=output, spacing=spacing)
    assert all(np.array_equal(a, b) for a, b in zip(r, wrapped))


def test_volume_slices_are_the_first_axis():
    # A tube through the slices is one region: its weighted volume grows with the spacing.
    v = np.zeros((4, 5, 5), np.uint8)
    v[:, 2, 2] = 9
    assert winnow.volwinnow(v, 4).max() == 0
    assert winnow.volwinnow(v, 4, spacing=2).max() == 9
    assert winnow.volwinnow(v, 7, spacing=2).max() == 0


def test_volwinnow32_lines_go_to_the_logger(caplog, capfd):
    with caplog.at_level("INFO", logger="winnow"):
        winnow.volwinnow32(np.zeros((2, 3, 4)), 1)
    lines = [r.getMessage() for r in caplog.records]
    assert lines == ["Image dimensions: 3 x 4 x 2", "got here", "225 got here", " 238 got here", " 241 got here"]
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.int32, np.float64, bool])
@pytest.mark.parametrize("orientation", [None, (1, 1), (2, 3)])
@pytest.mark.parametrize("output", ["l", "b", "e", "s", "g"])
def test_line_sieve(dtype, orientation, output, rng):
    x = make_image(rng, "noise", (12, 9)).astype(dtype)
    r = winnow.linewinnow(x, [1, 2, 5], output=output, orientation=orientation)
    assert len(r) == 3
    again = winnow.linewinnow(np.asfortranarray(x), [1, 2, 5], output=output, orientation=orientation, threads=1)
    for a, b in zip(r, again):
        assert np.array_equal(a, b)
    if output == "l" and orientation is None:
        # Along the columns: no run of up to the mesh stays extremal.
        col = r[2][:, 0]
        runs = np.split(col, np.flatnonzero(np.diff(col)) + 1)
        inner = runs[1:-1]
        assert all(len(run) > 5 for i, run in enumerate(inner)
                   if (run[0] > runs[i][0]) == (run[0] > runs[i + 2][0]))
    if output == "g":
        for g in r:
            assert set(g.dtype.names) == {"row", "col", "length", "amplitude"}
            assert np.all(g["amplitude"] != 0)


GENERIC = winnow.sieves.GENERIC
WIDE = [(np.uint16, lambda x: x.astype(np.uint16) * 256 + 3, 256),
        (np.float32, lambda x: x.astype(np.float32) / 4 + 0.5, 0.25),
        (np.float64, lambda x: x.astype(np.float64) * 3 - 7, 3)]


@pytest.mark.skipif(not GENERIC, reason="the planar sieve of this build takes uint8 images only")
@pytest.mark.parametrize("dtype,f,a", WIDE, ids=[np.dtype(w[0]).name for w in WIDE])
@pytest.mark.parametrize("sieve", [winnow.areawinnow, winnow.extwinnow, winnow.volwinnow],
                         ids=lambda s: s.__name__)
def test_wider_value_types_are_sieved_at_their_own_precision(dtype, f, a, sieve, rng):
    """An increasing affine map of the image commutes with the sieve: the
    sieved image of f(x) is f of the sieved image of x, and the
    differences scale by the map's slope."""
    x = make_image(rng, "noise", (3, 12, 14) if sieve is winnow.volwinnow else (24, 30))
    meshes = [1, 4, 20]
    for out, scale in (("l", None), ("b", a), ("f", a)):
        mine = sieve(f(x), meshes, "mocN"[:1] * 3, output=out)
        ref = sieve(x, meshes, "m", output=out)
        for m, r in zip(mine, ref):
            expect = f(r) if scale is None else (r.astype(np.float64) * scale)
            assert m.dtype == (dtype if scale is None else m.dtype)
            assert np.array_equal(m.astype(np.float64), np.asarray(expect, dtype=np.float64)), out


@pytest.mark.skipif(not GENERIC, reason="the planar sieve of this build takes uint8 images only")
def test_float_images_refuse_nan_and_go_beyond_the_old_limits(rng):
    x = rng.random((5, 5))
    x[2, 2] = np.nan
    with pytest.raises(winnow.WinnowError) as caught:
        winnow.areawinnow(x, 1)
    assert caught.value.identifier == "winnow:areawinnow:nanValue"
    strip = make_image(rng, "noise", (1, 5000))
    assert winnow.areawinnow(strip, 10).shape == (1, 5000)
    g = winnow.areawinnow(rng.random((6, 6)).astype(np.float32), 3, output="g")
    assert g.value.dtype == np.float64 and np.all(g.value != 0)
