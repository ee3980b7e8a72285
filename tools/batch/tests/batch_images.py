# SPDX-License-Identifier: BSD-3-Clause
"""Generated image folders for the batch tests and benchmarks, and what a
direct call of a sieve gives for each file."""

import os

import numpy as np
from scipy import ndimage

# Octave's rgb2gray weights.
GREY = (0.298936021293775, 0.587043074451121, 0.114020904255103)


def smooth(rng, shape, levels=256):
    """Smoothed noise over the whole range: many regions of every size."""
    x = ndimage.gaussian_filter(rng.normal(size=shape), 2.0)
    x = (x - x.min()) / max(np.ptp(x), 1e-12)
    return np.floor(x * (levels - 1) + 0.5)


def write_mixed_folder(folder, rng, count=100, shape=(160, 120)):
    """count images of every kind the batch reads: 8-bit grey, RGB and
    16-bit PNG, 16-bit and multi-page TIFF, JPEG; returns their file names."""
    import imageio
    import tifffile
    os.makedirs(folder, exist_ok=True)
    names = []
    for k in range(count):
        kind = k % 10
        if kind < 5:
            name, data = f"grey{k:03d}.png", smooth(rng, shape).astype(np.uint8)
            imageio.imwrite(os.path.join(folder, name), data)
        elif kind == 5:
            name = f"colour{k:03d}.png"
            data = np.dstack([smooth(rng, shape) for _ in range(3)]).astype(np.uint8)
            imageio.imwrite(os.path.join(folder, name), data)
        elif kind == 6:
            name, data = f"deep{k:03d}.png", smooth(rng, shape, 65536).astype(np.uint16)
            imageio.imwrite(os.path.join(folder, name), data)
        elif kind == 7:
            name, data = f"deep{k:03d}.TIF", smooth(rng, shape, 4096).astype(np.uint16)
            tifffile.imwrite(os.path.join(folder, name), data)
        elif kind == 8:
            name = f"stack{k:03d}.tiff"
            data = np.stack([smooth(rng, shape) for _ in range(3)]).astype(np.uint8)
            tifffile.imwrite(os.path.join(folder, name), data, photometric="minisblack")
        else:
            name, data = f"photo{k:03d}.jpg", smooth(rng, shape).astype(np.uint8)
            imageio.imwrite(os.path.join(folder, name), data, quality=90)
        names.append(name)
    return names


def read_pages(path):
    """The pages of a file as the test reads them independently of the batch."""
    import imageio
    import tifffile
    if path.lower().endswith((".tif", ".tiff")):
        a = tifffile.imread(path)
        return list(a) if a.ndim == 3 and a.shape[-1] not in (3, 4) else [a]
    return [np.asarray(imageio.imread(path))]


def grey(a):
    if a.ndim == 2:
        return a
    g = np.round(a[..., 0] * GREY[0] + a[..., 1] * GREY[1] + a[..., 2] * GREY[2])
    return np.clip(g, 0, np.iinfo(a.dtype).max).astype(a.dtype)


def stem(name):
    base, ext = os.path.splitext(name)
    return f"{base}_{ext[1:]}"
