"""The module's namespace, its functions and its enumerations, and the one Python
runtime of a process that imports it."""
import json
import math
import subprocess
import sys

import numpy as np
import pytest

import zorvane_py as zv

# Every module-level name in registration order (exported enumeration members right
# after their enumeration), including the classes that later bindings add.
REGISTRATION_ORDER = [
    "Pi", "seed", "Axis", "invalid", "X", "Y", "Z", "axis_is_valid", "degToRad", "toAxis",
    "WarpTransform", "InterpolationType", "Linear", "NearestNeighbor", "mean", "stddev", "range",
    "Image", "PhysicalRegion", "IndexRegion", "VectorImage", "ImageUtils", "Mesh", "MeshWarper",
    "MeshUtils", "ParticleSystem", "ShapeEvaluation", "ParticleShapeStatistics", "Analyze",
    "ReconstructSurface_ThinPlateSplineTransform", "ReconstructSurface_RBFSSparseTransform",
    "Optimize", "DomainType", "MeshDomain", "ImageDomain", "ContourDomain", "Project", "Subject",
    "Parameters", "Variant",
]
IMPORT_DUNDERS = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def test_namespace_holds_the_registered_names_in_order_and_nothing_else():
    names = list(vars(zv))
    dunders = [n for n in names if n.startswith("__") and n.endswith("__")]
    public = [n for n in names if n not in dunders]
    assert set(dunders) <= IMPORT_DUNDERS
    assert set(public) <= set(REGISTRATION_ORDER), set(public) - set(REGISTRATION_ORDER)
    assert public == sorted(public, key=REGISTRATION_ORDER.index)
    built_here = {"Pi", "seed", "Axis", "X", "axis_is_valid", "degToRad", "toAxis", "WarpTransform",
                  "InterpolationType", "mean", "stddev", "range", "Image", "PhysicalRegion",
                  "IndexRegion", "VectorImage", "ImageUtils", "Mesh", "MeshWarper", "MeshUtils", "ParticleSystem",
                  "ShapeEvaluation", "ParticleShapeStatistics", "Analyze", "ReconstructSurface_ThinPlateSplineTransform",
                  "ReconstructSurface_RBFSSparseTransform", "Optimize", "DomainType", "MeshDomain", "Project",
                  "Subject", "Parameters", "Variant"}
    assert built_here <= set(public)
    assert zv.__doc__ == "Zorvane Python API"
    assert zv.Pi == 3.141592653589793


def test_signatures_name_types_registered_later_by_their_library_names():
    assert "region: zorvane::PhysicalRegion" in zv.Image.crop.__doc__
    assert "interp: zorvane_py.InterpolationType" in zv.Image.resize.__doc__
    assert "-> zorvane_py.PhysicalRegion" in zv.ImageUtils.boundingBox.__doc__
    assert "arg0: zorvane::Project" in zv.Analyze.__init__.__doc__


@pytest.mark.parametrize("text, axis", [
    ("X", zv.X), ("x", zv.X), ("y", zv.Y), ("Z", zv.Z), ("z", zv.Z),
    ("XY", zv.invalid), ("w", zv.invalid), ("", zv.invalid),
])
def test_toAxis(text, axis):
    assert zv.toAxis(text) == axis and repr(zv.toAxis(text)) == repr(axis)


@pytest.mark.parametrize("axis, valid", [
    ([0, 0, 0], False), ([0, 0, 0.0005], False), ([0, 0, 0.01], True), ([0, 0, 0.01, 99], True),
    ((1, 0, 0), True), (np.array([0.0, 2.0, 0.0]), True),
])
def test_axis_is_valid(axis, valid):
    assert zv.axis_is_valid(axis) is valid


def test_short_lists_are_refused_instead_of_read_past_their_end():
    with pytest.raises(ValueError, match="^expected at least 3 values, got 2$"):
        zv.axis_is_valid([1, 0])


def test_degToRad():
    assert zv.degToRad(180) == zv.Pi
    assert zv.degToRad(-90.0) == pytest.approx(-math.pi / 2)


def test_seed_takes_an_unsigned_32_bit_value():
    zv.seed(42)
    zv.seed()
    zv.seed(2 ** 32 - 1)
    for bad in (-1, 2 ** 32, 1.5):
        with pytest.raises(TypeError):
            zv.seed(bad)


@pytest.mark.parametrize("array, mean, stddev, value_range", [
    (np.array([1, 2, 3], np.float32), 2.0, math.sqrt(2 / 3), [1.0, 3.0]),
    (np.array([[1, 10, 10], [3, 10, 10], [5, 0, 0], [7, 0, 0]], np.float64), 4.0, math.sqrt(5), [1.0, 7.0]),
])
def test_field_statistics_use_the_first_column(array, mean, stddev, value_range):
    assert zv.mean(array) == pytest.approx(mean)
    assert zv.stddev(array) == pytest.approx(stddev)
    assert zv.range(array) == pytest.approx(value_range)


def test_field_statistics_of_an_empty_array():
    empty = np.array([], np.float64)
    assert zv.mean(empty) == 0.0
    assert math.isnan(zv.stddev(empty))


def test_field_statistics_refuse_other_types():
    with pytest.raises(ValueError, match=r"^numpy dtype l not yet accepted \(currently only float32 and float64\) "
                                         r"\(i\.e\., f and d\)$"):
        zv.mean(np.array([1, 2, 3], np.int64))
    with pytest.raises(TypeError):
        zv.mean([1.0, 2.0, 3.0])


def test_enumerations():
    assert zv.X is zv.Axis.X and zv.Linear is zv.InterpolationType.Linear
    assert zv.X == 0 and zv.NearestNeighbor == 1 and zv.invalid == -1
    assert zv.MeshDomain != 77 and zv.MeshDomain == zv.DomainType.MeshDomain
    assert [int(d) for d in (zv.MeshDomain, zv.ImageDomain, zv.ContourDomain)] == [77, 73, 67]
    assert repr(zv.X) == "<Axis.X: 0>" and str(zv.X) == "Axis.X"
    assert zv.Axis(2) == zv.Z
    assert list(zv.Axis.__members__) == ["invalid", "X", "Y", "Z"]


def test_importing_the_module_maps_no_second_python_runtime():
    # A fresh interpreter lists the Python runtime libraries mapped before and after the
    # import: Debian's statically linked interpreter maps none, a shared one its own.
    script = ("import json\n"
              "def runtimes():\n"
              "    with open('/proc/self/maps') as f:\n"
              "        return sorted({l.split()[-1] for l in f if '/libpython' in l.split()[-1]})\n"
              "before = runtimes()\n"
              "import zorvane_py\n"
              "print(json.dumps([before, runtimes()]))\n")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    before, after = json.loads(result.stdout.strip().splitlines()[-1])
    assert len(before) <= 1
    assert after == before
