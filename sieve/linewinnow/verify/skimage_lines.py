# SPDX-License-Identifier: BSD-3-Clause
"""The 1-D area openings and closings that a column sieve of linewinnow must
match, from scikit-image (Debian's python3-skimage; run with /usr/bin/python3).

linewinnow never merges the first and the last run of a line, while an area
opening treats the ends like any other pixels; padding each end run out by
mesh + 1 further copies makes them too large to remove, and cropping the
padding off again gives what the sieve must give. The column goes to
scikit-image as a 1-D array (as an M x 1 image scikit-image 0.19 gives
wrong results).
"""

import numpy as np
from skimage import morphology


def padded_filter(column, mesh, bias):
    """Column after the 1-D area opening (bias 1) or closing (bias -1) with
    area_threshold mesh + 1, its end runs padded against removal."""
    pad = mesh + 1
    x = np.concatenate([np.full(pad, column[0]), column, np.full(pad, column[-1])])
    f = morphology.area_opening if bias > 0 else morphology.area_closing
    return f(x, area_threshold=mesh + 1, connectivity=1)[pad:pad + len(column)]


def filter_columns(image, mesh, bias):
    return np.stack([padded_filter(image[:, j], mesh, bias) for j in range(image.shape[1])], axis=1)
