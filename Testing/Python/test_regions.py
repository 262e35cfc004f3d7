"""PhysicalRegion and IndexRegion."""
import math

import numpy as np
import pytest

import zorvane_py as zv


def test_default_regions_print_and_are_empty():
    assert repr(zv.PhysicalRegion()) == "{\n\tmin: [1e+09, 1e+09, 1e+09],\n\tmax: [-1e+09, -1e+09, -1e+09]\n}"
    assert repr(zv.IndexRegion()) == ("{\n\tmin: [1000000000, 1000000000, 1000000000],\n"
                                      "\tmax: [-1000000000, -1000000000, -1000000000]\n}")
    assert not zv.PhysicalRegion().valid()
    assert not zv.IndexRegion().valid()
    size = zv.IndexRegion().size()
    assert size.dtype == np.uint64 and list(size) == [2 ** 64 - 1999999999] * 3


def test_physical_region_from_corners():
    region = zv.PhysicalRegion([0, 0, 0], [1, 2, 3.5, 99])
    assert region.valid()
    assert region.size().dtype == np.float64 and list(region.size()) == [1.0, 2.0, 3.5]
    assert repr(region) == "{\n\tmin: [0, 0, 0],\n\tmax: [1, 2, 3.5]\n}"
    assert repr(zv.PhysicalRegion([1234567, 0.5, 1e-5], [2, 2, 2])).startswith("{\n\tmin: [1.23457e+06, 0.5, 1e-05]")


@pytest.mark.parametrize("dims, max_corner, valid", [
    ([10, 20, 30], [9, 19, 29], True),
    ([0, 0, 0], [-1000000000] * 3, False),
    ([1, 1, 1], [0, 0, 0], False),
    ([4, 0, 2.7], [3, -1, 1], False),
])
def test_index_region_from_dims(dims, max_corner, valid):
    region = zv.IndexRegion(dims)
    assert list(region.min) == [0, 0, 0]
    assert list(region.max) == max_corner
    assert region.valid() is valid
    assert region.origin().dtype == np.int64 and list(region.origin()) == [0, 0, 0]
    if valid:
        assert region.size().dtype == np.uint64 and list(region.size()) == dims


def test_index_region_from_negative_dims_is_refused():
    with pytest.raises(ValueError, match="^cannot convert negative values to IndexRegion$"):
        zv.IndexRegion([5, -1, 5])


def test_index_corners_are_truncated_toward_zero():
    region = zv.IndexRegion([-1.5, 2.9, 3.0], [4.2, 5.0, 6.9])
    assert list(region.min) == [-1, 2, 3] and list(region.max) == [4, 5, 6]
    region.max = [7.9, -0.5, 8, 100]
    assert list(region.max) == [7, 0, 8]


@pytest.mark.parametrize("region", [zv.PhysicalRegion([0, 0, 0], [1, 1, 1]), zv.IndexRegion([0, 0, 0], [1, 1, 1])])
def test_corner_views_write_through_while_origin_is_a_copy(region):
    origin = region.origin()
    corner = region.min
    corner[0] = 5
    assert region.min[0] == 5 and region.origin()[0] == 5
    assert origin[0] == 0
    region.min = [2, 3, 4]
    assert list(corner) == [2, 3, 4]


def test_short_corner_lists_are_refused():
    for make in (lambda: zv.PhysicalRegion([0, 0], [1, 1, 1]), lambda: zv.IndexRegion([1, 2])):
        with pytest.raises(ValueError, match="^expected at least 3 values, got 2$"):
            make()
    region = zv.PhysicalRegion()
    with pytest.raises(ValueError, match="^expected at least 3 values, got 1$"):
        region.max = [1]


def test_in_place_operations_return_the_same_region():
    region = zv.PhysicalRegion([0, 0, 0], [1, 1, 1])
    assert region.pad(1.0) is region
    assert list(region.min) == [-1, -1, -1] and list(region.max) == [2, 2, 2]
    assert region.expand(zv.PhysicalRegion([0, 0, 0], [5, 1, 1])) is region
    assert list(region.max) == [5, 2, 2]
    assert region.expand([-3, 0, 9]) is region
    assert list(region.min) == [-3, -1, -1] and list(region.max) == [5, 2, 9]
    assert region.shrink(zv.PhysicalRegion([0, 0, 0], [1, 1, 1])) is region
    assert region == zv.PhysicalRegion([0, 0, 0], [1, 1, 1])

    index = zv.IndexRegion([10, 10, 10])
    assert index.pad(2) is index
    assert list(index.min) == [-2, -2, -2] and list(index.max) == [11, 11, 11]


def test_shrink_of_disjoint_regions_is_not_valid():
    region = zv.PhysicalRegion([0, 0, 0], [1, 1, 1]).shrink(zv.PhysicalRegion([2, 2, 2], [3, 3, 3]))
    assert not region.valid()


def test_equality_and_hashing():
    assert zv.IndexRegion([3, 3, 3]) == zv.IndexRegion([0, 0, 0], [2, 2, 2])
    assert zv.PhysicalRegion([0, 0, 0], [1, 1, 1]) != zv.PhysicalRegion([0, 0, 0], [1, 1, 2])
    nan = zv.PhysicalRegion([math.nan, 0, 0], [1, 1, 1])
    assert nan != nan
    assert (zv.PhysicalRegion() == 5) is False
    with pytest.raises(TypeError):
        hash(zv.IndexRegion())


def test_wrong_argument_types_are_refused():
    with pytest.raises(TypeError):
        zv.PhysicalRegion().expand(zv.IndexRegion())
    with pytest.raises(TypeError):
        zv.IndexRegion().pad(2 ** 31)
    with pytest.raises(TypeError):
        zv.PhysicalRegion().pad("1")
