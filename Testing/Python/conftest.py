"""Shared helpers and fixtures of the Python module's tests: small arrays made on the spot."""
import numpy as np
import pytest

import zorvane_py as zv


def ramp(shape, dtype=np.float32):
    """Values 0, 1, 2, ... in C order (the last axis, an image's x, fastest), owning its memory."""
    return np.arange(int(np.prod(shape)), dtype=dtype).reshape(shape).copy()


def sphere(n=32, radius=8.0, center=None):
    """Binary ball, 1 inside and 0 outside, as float32 of shape (n, n, n) indexed [z, y, x];
    center is given as voxel indices x, y, z (default: the middle of the grid)."""
    cx, cy, cz = center if center is not None else [(n - 1) / 2.0] * 3
    z, y, x = np.mgrid[0:n, 0:n, 0:n]
    inside = (x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2 <= radius ** 2
    return inside.astype(np.float32)


@pytest.fixture
def small_image():
    """dims 2, 3, 4 (x, y, z) at the origin with unit spacing; voxel values 0 .. 23."""
    return zv.Image(ramp((4, 3, 2)))


@pytest.fixture
def sphere_image():
    """A 32^3 binary ball of radius 8 in the middle of the grid."""
    return zv.Image(sphere())
