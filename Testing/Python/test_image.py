"""The Image class: result kinds, arrays, operators, header, files, transforms and errors."""
import numpy as np
import pytest

import zorvane_py as zv
from conftest import ramp, sphere

SELF, COPY, NEW = "self", "new copy", "new"

# (method, arguments, what comes back); every case starts from a fresh 32^3 binary ball.
RESULT_KINDS = [
    ("binarize", (), SELF), ("extractLabel", (), SELF), ("closeHoles", (), SELF), ("isolate", (), SELF),
    ("computeDT", (0.5,), SELF), ("gaussianBlur", (1.0,), SELF), ("applyCurvatureFilter", (1,), SELF),
    ("applyGradientFilter", (), SELF), ("applySigmoidFilter", (), SELF), ("applyIntensityFilter", (0.0, 1.0), SELF),
    ("antialias", (2,), SELF), ("topologyPreservingSmooth", (), SELF),
    ("applyTPLevelSetFilter", (zv.Image(sphere()),), SELF), ("recenter", (), SELF), ("pad", (1,), SELF), ("pad", (1, 0, 2), SELF),
    ("pad", (zv.IndexRegion([-1, 0, 0], [31, 31, 33]),), SELF), ("translate", ([1, 0, 0],), SELF),
    ("scale", ([1, 1, 2],), SELF), ("rotate", (0.1, zv.Z), SELF), ("rotate", (0.1, [0, 1, 1]), SELF),
    ("reflect", (zv.X,), SELF), ("resample", (2.0,), SELF), ("resample", ([1, 2, 1],), SELF),
    ("resample", (np.eye(4), [0, 0, 0], [8, 8, 8], [1, 1, 1], np.eye(3)), SELF), ("resize", ([16, 16, 0],), SELF),
    ("applyTransform", (np.eye(4),), SELF), ("crop", (zv.PhysicalRegion([4, 4, 4], [20, 20, 20]),), SELF),
    ("setSpacing", ([1, 2, 3],), SELF),
    ("setOrigin", ([1, 2, 3],), COPY), ("setCoordsys", (-np.eye(3),), COPY),
    ("clip", ([16, 0, 0], [16, 1, 0], [16, 0, 1]), COPY), ("clip", ([1, 0, 0], [16, 0, 0]), COPY),
    ("applyTransform", (np.eye(4), [0, 0, 0], [8, 8, 8], [2, 2, 2], np.eye(3)), COPY),
    ("copy", (), NEW), ("__add__", (1.0,), NEW), ("__mul__", (2.0,), NEW),
]


@pytest.mark.parametrize("name, args, kind", RESULT_KINDS, ids=[f"{c[0]}-{i}" for i, c in enumerate(RESULT_KINDS)])
def test_result_kinds(sphere_image, name, args, kind):
    result = getattr(sphere_image, name)(*args)
    assert isinstance(result, zv.Image)
    if kind == SELF:
        assert result is sphere_image
    else:
        assert result is not sphere_image
    if kind == COPY:
        # A copy of the changed image, independent of it.
        assert result == sphere_image
        result.toArray()[:] = 7.0
        assert sphere_image.max() != 7.0


@pytest.mark.parametrize("copy, for_viewing, shape, strides, order", [
    (False, False, (4, 3, 2), (24, 8, 4), "C"),
    (False, True, (2, 3, 4), (4, 8, 24), "F"),
    (True, False, (4, 3, 2), (24, 8, 4), "C"),
    (True, True, (2, 3, 4), (4, 8, 24), "F"),
])
def test_toArray_layouts(small_image, copy, for_viewing, shape, strides, order):
    array = small_image.toArray(copy=copy, for_viewing=for_viewing)
    assert array.dtype == np.float32
    assert array.shape == shape and array.strides == strides
    assert array.flags.c_contiguous == (order == "C") and array.flags.f_contiguous == (order == "F")
    assert array.flags.owndata == copy and array.flags.writeable
    c_order = small_image.toArray()
    for i, j, k in [(1, 2, 3), (0, 1, 2), (1, 0, 0)]:
        index = (i, j, k) if for_viewing else (k, j, i)
        assert array[index] == c_order[k, j, i] == small_image.evaluate([i, j, k])


def test_assign_keeps_the_header(small_image):
    small_image.setSpacing([2, 2, 2])
    small_image.setOrigin([1, 2, 3])
    small_image.setCoordsys(np.diag([1.0, -1.0, -1.0]))
    assert small_image.assign(-ramp((4, 3, 2))) is small_image
    assert small_image.min() == -23.0
    assert list(small_image.spacing()) == [2, 2, 2] and list(small_image.origin()) == [1, 2, 3]
    np.testing.assert_array_equal(small_image.coordsys(), np.diag([1.0, -1.0, -1.0]))


def test_assign_of_other_dims_is_refused_and_leaves_the_image(small_image, capfd):
    before = small_image.copy()
    with pytest.raises(ValueError, match=r"^dims of new image are not the same as old image\.$"):
        small_image.assign(ramp((2, 3, 4)))
    assert capfd.readouterr().err == "curr_dims: 2 3 4\nnew_dims: 4 3 2\n"
    assert small_image == before
    with pytest.raises(ValueError, match="^array must be 3d, but ndim = 2$"):
        small_image.assign(ramp((3, 2)))


def test_operators(small_image):
    assert -small_image is small_image
    assert small_image.max() == 0.0 and small_image.min() == -23.0
    total = small_image + 1.0
    assert total is not small_image and total.min() == -22.0 and small_image.min() == -23.0
    same = small_image
    same += 3.0
    assert same is small_image and small_image.min() == -20.0
    same *= 2.0
    assert same is small_image and small_image.min() == -40.0
    assert (small_image / 4.0).min() == -10.0
    difference = small_image - small_image.copy()
    assert difference.min() == difference.max() == 0.0
    assert (small_image + small_image).min() == -80.0
    with pytest.raises(TypeError):
        2 * small_image
    with pytest.raises(TypeError):
        small_image + "1"
    with pytest.raises(ValueError, match="^images must have same logical dims$"):
        small_image + zv.Image(ramp((2, 3, 4)))


def test_equality_and_hashing(small_image):
    assert small_image == small_image.copy()
    assert zv.Image(small_image) == small_image
    assert (small_image == 5) is False
    assert small_image != small_image + 1.0
    assert small_image != small_image.copy().setSpacing([2, 2, 2])
    with pytest.raises(TypeError):
        hash(small_image)


def test_chain_after_a_copy_acts_on_the_copy(small_image):
    chained = small_image.setOrigin([1, 2, 3]).setSpacing([2, 2, 2])
    assert list(small_image.origin()) == [1, 2, 3] and list(small_image.spacing()) == [1, 1, 1]
    assert list(chained.origin()) == [1, 2, 3] and list(chained.spacing()) == [2, 2, 2]


def test_header_setters_without_arguments_restore_the_defaults(small_image):
    small_image.setSpacing([2, 3, 4]).setOrigin([5, 6, 7])
    small_image.setCoordsys(np.array([[0.0, 1, 0], [1, 0, 0], [0, 0, 1]]))
    small_image.setSpacing()
    small_image.setOrigin()
    small_image.setCoordsys()
    assert list(small_image.spacing()) == [1, 1, 1] and list(small_image.origin()) == [0, 0, 0]
    np.testing.assert_array_equal(small_image.coordsys(), np.eye(3))


def test_header_queries(small_image):
    small_image.setSpacing([0.5, 1, 2]).setOrigin([1, 1, 1])
    dims = small_image.dims()
    assert dims.dtype == np.uint64 and list(dims) == [2, 3, 4]
    assert list(small_image.size()) == [1, 3, 8]
    assert list(small_image.center()) == [1.5, 2.5, 5]
    assert small_image.coordsys().shape == (3, 3)
    assert repr(small_image) == ("{\n\tdims: [2, 3, 4],\n\torigin: [1, 1, 1],\n\tsize: [1, 3, 8],\n"
                                 "\tspacing: [0.5, 1, 2]\n}")
    assert list(small_image.logicalToPhysical([1, 2, 3, 9])) == [1.5, 3, 7]
    index = small_image.physicalToLogical([1.5, 3, 7])
    assert index.dtype == np.int64 and list(index) == [1, 2, 3]
    assert small_image.logicalBoundingBox() == zv.IndexRegion([2, 3, 4])
    assert small_image.physicalToLogical(small_image.logicalToPhysical(zv.IndexRegion([2, 3, 4]))) == \
        zv.IndexRegion([2, 3, 4])


def test_repr_of_a_new_image(small_image):
    assert repr(small_image) == "{\n\tdims: [2, 3, 4],\n\torigin: [0, 0, 0],\n\tsize: [2, 3, 4],\n\tspacing: [1, 1, 1]\n}"


def test_bounding_boxes_and_center_of_mass():
    a = np.zeros((8, 8, 8), np.float32)
    a[2:4, 3:6, 1:5] = 1.0  # z 2..3, y 3..5, x 1..4
    a[7, 7, 7] = 3.0
    img = zv.Image(a)
    box = img.physicalBoundingBox()
    assert list(box.min) == [1, 3, 2] and list(box.max) == [7, 7, 7]
    assert img.physicalBoundingBox(2.0) == zv.PhysicalRegion([7, 7, 7], [7, 7, 7])
    assert img.physicalboundingBox() == zv.PhysicalRegion([0, 0, 0], [7, 7, 7])
    assert list(img.centerOfMass()) == [2.5, 4, 2.5]
    assert list(img.centerOfMass(0.5, 2.0)) == [2.5, 4, 2.5]
    assert list(img.centerOfMass(1.0, 5.0)) == [7, 7, 7]
    assert list(img.centerOfMass(5.0, 9.0)) == list(img.center())


def test_statistics_follow_writes_into_the_view(small_image):
    assert small_image.mean() == pytest.approx(11.5)
    small_image.toArray()[:] = 2.0
    assert small_image.mean() == 2.0 and small_image.std() == 0.0
    small_image.toArray(copy=True)[:] = 9.0
    assert small_image.mean() == 2.0


def test_nrrd_round_trip(tmp_path, small_image):
    small_image.setSpacing([0.5, 1, 2]).setOrigin([1, 2, 3])
    path = str(tmp_path / "ramp.nrrd")
    assert small_image.write(path) is small_image
    read = zv.Image(path)
    assert read == small_image
    assert list(read.origin()) == [1, 2, 3] and list(read.spacing()) == [0.5, 1, 2]


def rigid(angle, translation):
    """Rotation about z and a translation, translation in the bottom row."""
    c, s = np.cos(angle), np.sin(angle)
    m = np.eye(4)
    m[:3, :3] = [[c, -s, 0], [s, c, 0], [0, 0, 1]]
    m[3, :3] = translation
    return m


def test_mesh_transform_is_the_inverse_matrix(sphere_image):
    t = rigid(0.3, [2, -1, 3])
    expected = sphere_image.copy().applyTransform(np.linalg.inv(t))
    assert sphere_image.applyTransform(t, meshTransform=True).compare(expected, tolerance=0.0, precision=1e-4)
    grid = (np.eye(4), [0, 0, 0], [32, 32, 32], [1, 1, 1], np.eye(3))
    assert sphere_image.copy().applyTransform(*grid, zv.Linear, True).compare(sphere_image, precision=1e-5)


def test_rotation_by_axis_or_vector_is_the_same(sphere_image):
    by_vector = sphere_image.copy().rotate(0.4, [0, 0, 1])
    assert sphere_image.rotate(0.4, zv.Z) == by_vector


def test_extra_list_values_are_ignored(sphere_image):
    moved = sphere_image.copy().translate([1, 2, 3])
    assert sphere_image.translate([1, 2, 3, 4]) == moved


def test_center_of_mass_transform_moves_the_mass_to_the_center():
    img = zv.Image(sphere(center=[11, 14, 19]))
    assert np.linalg.norm(img.centerOfMass() - img.center()) > 5
    transform = img.createCenterOfMassTransform()
    assert transform.shape == (4, 4) and transform.dtype == np.float64
    np.testing.assert_array_equal(transform[:, 3], [0, 0, 0, 1])
    img.applyTransform(transform)
    assert np.linalg.norm(img.centerOfMass() - img.center()) < 1.0


def test_rigid_registration_of_an_image_onto_itself_is_the_identity():
    dt = zv.Image(sphere(center=[13, 15, 17])).computeDT(0.5)
    matrix = dt.createRigidRegistrationTransform(dt.copy(), 0.0, 5)
    assert matrix.shape == (4, 4)
    np.testing.assert_allclose(matrix, np.eye(4), atol=1e-3)


def raises(error, message, call):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_library_errors(tmp_path, sphere_image):
    img = sphere_image
    # A compressed image cut short was read with its missing voxels 0.
    whole = tmp_path / "whole.nii.gz"
    zv.Image(np.random.default_rng(0).random((16, 16, 16), np.float32)).write(str(whole))
    cut = tmp_path / "cut.nii.gz"
    cut.write_bytes(whole.read_bytes()[:whole.stat().st_size // 2])
    for message, call in [
        ("the compressed voxel data in 'cut.nii.gz' ends early", lambda: zv.Image(str(cut))),
        ("Empty pathname", lambda: zv.Image("")),
        ("Empty pathname", lambda: img.write("")),
        ("layers must be >= 0", lambda: img.antialias(layers=-1)),
        ("images must have same logical dims", lambda: img.__isub__(zv.Image(ramp((2, 3, 4))))),
        ("Invalid scale point", lambda: img.scale([1, 0, 1])),
        ("Unknown axis.", lambda: img.rotate(0.1, zv.invalid)),
        ("Invalid axis", lambda: img.rotate(0.1, [0, 0, 0.0001])),
        ("Invalid axis", lambda: img.reflect(zv.invalid)),
        ("Invalid region specified (it may lie outside physical bounds of image).",
         lambda: img.crop(zv.PhysicalRegion([100, 100, 100], [200, 200, 200]))),
        ("Invalid clipping plane (zero length normal)", lambda: img.clip([0, 0, 0], [1, 1, 1], [2, 2, 2])),
        ("Invalid clipping plane (zero length normal)", lambda: img.clip([0, 0, 0], [5, 5, 5])),
        ("Spacing cannot b <= 0", lambda: img.setSpacing([1, 0, 1])),
        ("tolerance value must be between 0 and 1 (inclusive)", lambda: img.compare(img, tolerance=1.5)),
        ("Point is outside the image", lambda: img.evaluate([-5, 0, 0])),
        ("expected at least 3 values, got 2", lambda: img.translate([1, 2])),
        ("expected at least 3 values, got 0", lambda: img.resize([])),
        ("transform matrix is not invertible", lambda: img.applyTransform(np.zeros((4, 4)), meshTransform=True)),
        ("sigma must be a finite number", lambda: img.gaussianBlur(float("nan"))),
        ("Unable to compute the distance transform: the image holds NaN voxels",
         lambda: zv.Image(np.full((4, 4, 4), np.nan, np.float32)).computeDT()),
        ("sigma 1e+300 is too large for this image's spacing (the blurred voxels are not finite)",
         lambda: img.gaussianBlur(1e300)),
        ("Unable to compute the distance transform: the isovalue is not a finite number",
         lambda: img.computeDT(isovalue=float("nan"))),
        ("Unable to compute the distance transform: the image holds infinite voxels",
         lambda: zv.Image(np.where(sphere() > 0, np.float32(np.inf), np.float32(0))).computeDT(0.5)),
        ("Unable to compute the distance transform: no voxel crosses the isovalue 2: there is no surface",
         lambda: img.computeDT(2.0)),
        ("Unable to convert the image to a mesh: the isovalue is not a finite number",
         lambda: img.toMesh(float("nan"))),
    ]:
        raises(ValueError, message, call)
    assert img == zv.Image(sphere())

    with pytest.raises(RuntimeError):
        zv.Image(str(tmp_path / "missing.nrrd"))


def test_damaged_minc_files_leave_no_temporary_files(tmp_path, monkeypatch):
    """Every read of a damaged MINC file left the MINC library's empty temporary files
    in the temporary folder."""
    temporary = tmp_path / "temporary"
    temporary.mkdir()
    monkeypatch.setenv("TMPDIR", str(temporary))
    junk = tmp_path / "junk.mnc"
    junk.write_bytes(b"j" * 3000)
    with pytest.raises(RuntimeError):
        zv.Image(str(junk))
    assert list(temporary.iterdir()) == []


@pytest.mark.parametrize("call", [
    lambda img: zv.Image(),
    lambda img: zv.Image([[[1.0]]]),
    lambda img: img.rotate(0.1),
    lambda img: img.rotate(0.1, 2),
    lambda img: img.applyTransform(np.eye(3)),
    lambda img: img.applyCurvatureFilter(-1),
    lambda img: img.resize([4, -1, 4]),
    lambda img: img.logicalToPhysical([1.5, 2, 3]),
    lambda img: img.applyTransform(np.eye(4), 1),
    lambda img: zv.WarpTransform(),
])
def test_arguments_without_a_matching_overload(small_image, call):
    with pytest.raises(TypeError):
        call(small_image)
