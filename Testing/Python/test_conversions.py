"""NumPy arrays in and out of images: checks, zero copies and who keeps the memory alive."""
import gc

import numpy as np
import pytest

import zorvane_py as zv
from conftest import ramp

C_ORDER = "array must be C_CONTIGUOUS; use numpy.transpose() to reorder"
IMAGE_DTYPE = "array must be same dtype as Image; convert using `np.array(arr, dtype=np.float32)`"
NOT_OWNER = "error: numpy array does not own data (see `arr.flags()`) to be transferred to Image"


def row_cut():
    """Shape (1, 3) cut from a row of a (4, 6) float32 array: flagged C-contiguous, row stride 24."""
    return np.zeros((4, 6), np.float32)[0:1, 0:3]


@pytest.mark.parametrize("make, message", [
    (lambda: ramp((4, 5, 6), np.float64), IMAGE_DTYPE),
    (lambda: ramp((5, 6)), "array must be 3d, but ndim = 2"),
    (lambda: ramp((4, 5, 6)).transpose(), C_ORDER),
    (lambda: ramp((4, 5, 12))[:, :, ::2], C_ORDER),
    (lambda: ramp((2, 4, 5, 6))[1], NOT_OWNER),
    (lambda: np.zeros((0, 8, 8), np.float32), "the array holds an empty image"),
    (lambda: np.zeros((8, 8, 0), np.float32), "the array holds an empty image"),
])
def test_image_from_array_is_refused(make, message):
    array = make()
    owner, base = array.flags.owndata, array.base
    with pytest.raises(ValueError) as error:
        zv.Image(array)
    assert str(error.value) == message
    assert array.flags.owndata == owner and array.base is base


@pytest.mark.parametrize("make, message", [
    (lambda: ramp((3, 4), np.float64).T, C_ORDER),
    (lambda: ramp((8,))[::2], C_ORDER),
    (row_cut, "array not densely packed in 0th dimension: expected 12 strides, not 24"),
    (lambda: ramp((5,), np.int32), "numpy dtype i not yet accepted (currently only float32 and float64) (i.e., f and d)"),
    (lambda: ramp((2, 3, 4)), "array must be either 1d or 2d, but ndim = 3"),
])
def test_field_array_is_refused(make, message):
    with pytest.raises(ValueError) as error:
        zv.mean(make())
    assert str(error.value) == message


def test_field_functions_accept_views():
    base = ramp((2, 5), np.float64)
    assert zv.mean(base[1]) == 7.0
    assert base.flags.owndata


def test_image_takes_over_the_buffer_without_copy():
    a = ramp((4, 5, 6))
    expected = a.copy()
    img = zv.Image(a)
    assert list(img.dims()) == [6, 5, 4]
    for i, j, k in [(0, 0, 0), (5, 0, 0), (1, 2, 3), (5, 4, 3)]:
        assert img.evaluate([i, j, k]) == expected[k, j, i]
    assert not a.flags.owndata
    assert a.ctypes.data == img.toArray().ctypes.data

    # One buffer, written from either side.
    a[3, 4, 5] = -1.0
    assert img.evaluate([5, 4, 3]) == -1.0
    img.toArray()[0, 0, 0] = 42.0
    assert a[0, 0, 0] == 42.0


def test_arrays_outlive_the_image_that_holds_their_buffer():
    a = ramp((4, 5, 6))
    expected = a.copy()
    img = zv.Image(a)
    view = img.toArray()
    del img
    gc.collect()
    np.testing.assert_array_equal(a, expected)
    np.testing.assert_array_equal(view, expected)
    view[1, 1, 1] = 5.0
    assert a[1, 1, 1] == 5.0


def test_view_keeps_the_buffer_an_operation_replaced():
    img = zv.Image(ramp((4, 5, 6)))
    before = img.toArray()
    img.binarize(10.0)
    assert before.ctypes.data != img.toArray().ctypes.data
    np.testing.assert_array_equal(before, ramp((4, 5, 6)))
    assert img.max() == 1.0


def test_copied_array_is_independent(small_image):
    copy = small_image.toArray(copy=True)
    assert copy.flags.owndata
    copy[:] = 100.0
    assert small_image.max() == 23.0

    view = small_image.toArray()
    assert not view.flags.owndata
    view[:] = 1.0
    assert small_image.mean() == 1.0


def test_assign_takes_over_the_buffer(small_image):
    a = ramp((4, 3, 2)) * 2
    assert small_image.assign(a) is small_image
    assert not a.flags.owndata
    assert a.ctypes.data == small_image.toArray().ctypes.data


def test_region_corner_view_outlives_the_region():
    corner = zv.PhysicalRegion([1, 2, 3], [4, 5, 6]).min
    assert isinstance(corner.base, zv.PhysicalRegion)
    gc.collect()
    np.testing.assert_array_equal(corner, [1.0, 2.0, 3.0])
