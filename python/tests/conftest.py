# SPDX-License-Identifier: BSD-3-Clause
"""Generated test images shared by the package's tests."""

import numpy as np
import pytest
from scipy import ndimage


def make_image(rng, kind, shape, dtype=np.uint8):
    """An image of the given kind: few levels, the full range, smooth, or flat."""
    if kind == "levels":
        vals = np.sort(rng.choice(256, size=3, replace=False))
        x = vals[rng.integers(0, 3, size=shape)]
    elif kind == "noise":
        x = rng.integers(0, 256, size=shape)
    elif kind == "smooth":
        x = ndimage.gaussian_filter(rng.normal(size=shape), 1.5)
        x = np.floor((x - x.min()) / max(np.ptp(x), 1e-9) * 40)
    elif kind == "flat":
        x = np.full(shape, 7)
    else:
        raise ValueError(kind)
    return x.astype(dtype)


@pytest.fixture
def rng():
    return np.random.default_rng(20261231)
