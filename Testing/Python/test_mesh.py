"""The Mesh class: construction, files, in-place operations, transforms, distances,
geodesics, curvature, fields exchanged with NumPy, images and queries."""
import gc
import math
import os
import re

import numpy as np
import pytest

import zorvane_py as zv
from conftest import box_mesh, icosphere_arrays, sphere_mesh

Mesh = zv.Mesh


def points_moved(m, matrix):
    """The mesh's points moved by a 4x4 matrix in homogeneous coordinates (M @ p)."""
    p = np.c_[m.points(), np.ones(m.numPoints())]
    return (p @ matrix.T)[:, :3]


@pytest.fixture
def bare(tmp_path, mesh):
    """The mesh read back from an .stl file: a mesh without point fields."""
    path = str(tmp_path / "bare.stl")
    mesh.write(path)
    return Mesh(path)


# ---- construction and files ------------------------------------------------------------

def test_construction_errors(tmp_path):
    missing = str(tmp_path / "missing.vtk")
    unknown = tmp_path / "mesh.txt"
    unknown.write_text("not a mesh\n")
    points, faces = icosphere_arrays(1)
    # Points that are not finite are refused at reading, with one message in every format.
    ply = tmp_path / "nan.ply"
    ply.write_text("ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                   "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                   "0 0 0\n1 0 0\n0 nan 0\n3 0 1 2\n")
    stl = tmp_path / "inf.stl"
    stl.write_text("solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 inf 0\n"
                   "endloop\nendfacet\nendsolid s\n")
    vtp = tmp_path / "nan.vtp"
    vtp.write_text('<?xml version="1.0"?>\n<VTKFile type="PolyData" version="0.1" byte_order="LittleEndian">\n'
                   '<PolyData><Piece NumberOfPoints="3" NumberOfPolys="1"><Points>'
                   '<DataArray type="Float32" NumberOfComponents="3" format="ascii">0 0 0 1 0 0 0 nan 0</DataArray>'
                   '</Points><Polys><DataArray type="Int64" Name="connectivity" format="ascii">0 1 2</DataArray>'
                   '<DataArray type="Int64" Name="offsets" format="ascii">3</DataArray></Polys>'
                   '</Piece></PolyData></VTKFile>\n')
    cases = [
        ((str(ply),), "a value is not a number: 'nan'"),
        ((str(stl),), "a value is not a number: 'inf'"),
        ((str(vtp),), "a value is not a number: 'nan'"),
        ((missing,), missing + " does not exist"),
        (("",), "Empty pathname"),
        ((str(unknown),), "Failed to read: " + str(unknown)),
        ((points[:, :2].copy(), faces), "Mesh points matrix must have 3 columns"),
        ((points, faces[:, :2].copy()), "Mesh faces matrix must have 3 columns"),
        ((points, np.array([[0, 1, len(points)]], np.int32)), "Mesh has invalid point ids"),
        ((np.where(np.arange(len(points))[:, None] == 3, np.nan, points), faces),
         "Mesh has non-finite point coordinates"),
    ]
    for args, message in cases:
        with pytest.raises(ValueError) as error:
            Mesh(*args)
        assert str(error.value) == message


def test_smoothing_an_empty_mesh_gives_an_empty_mesh():
    empty = Mesh(np.zeros((0, 3)), np.zeros((0, 3), np.int32))
    empty.smooth(10, 0.1)
    assert empty.numPoints() == 0 and empty.numFaces() == 0


def test_requests_that_leave_no_surface_are_refused(mesh):
    for call, message in [
        (lambda: mesh.remesh(0, 1.0), "Remeshing needs a target of at least 3 vertices, not 0"),
        (lambda: mesh.remeshPercent(-0.5, 1.0),
         f"Remeshing needs a target of at least 3 vertices, not -0.5 of {mesh.numPoints()} points"),
    ]:
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == message


def test_non_finite_results_are_not_written(tmp_path, mesh):
    """Operations that take points to infinity or NaN leave a mesh the writer refuses,
    naming the file and the first such point; the old file stays. An adaptivity outside
    0 to 2 is refused before the remesher runs."""
    path = str(tmp_path / "out.vtk")
    mesh.write(path)
    old = open(path, "rb").read()
    nan_transform = np.eye(4)
    nan_transform[0, 3] = np.nan
    for change in [
        lambda m: m.translate([np.inf, 0, 0]),
        lambda m: m.scale([np.nan, 1, 1]),
        lambda m: m.applyTransform(nan_transform),
        lambda m: m.scale([1e200] * 3).scale([1e200] * 3),
    ]:
        m = change(mesh.copy())
        with pytest.raises(ValueError, match=r"^Failed to write mesh to " + re.escape(path) +
                           r": point \d+ is not finite \("):
            m.write(path)
        assert open(path, "rb").read() == old
    # A field value the text file's reader cannot read back is refused too; a binary
    # file holds it.
    field = np.ones(mesh.numPoints())
    field[3] = np.inf
    m = mesh.copy().setField("f", field, Mesh.Point)
    with pytest.raises(ValueError, match="^Failed to write mesh to " + re.escape(path) +
                       r": the point field f holds inf at point 3, which a text file cannot hold \(a binary one can\)$"):
        m.write(path)
    assert open(path, "rb").read() == old
    m.write(path, True)
    assert Mesh(path).getField("f", Mesh.Point)[3] == np.inf
    for adaptivity, shown in [(1e9, "1e+09"), (-0.5, "-0.5"), (float("nan"), "nan")]:
        expected = "^Remeshing needs an adaptivity between 0 and 2, not " + re.escape(shown) + "$"
        with pytest.raises(ValueError, match=expected):
            mesh.copy().remesh(500, adaptivity)
    assert sorted(os.listdir(tmp_path)) == ["out.vtk"]


def test_construction_from_matrices_and_files(tmp_path, sphere_file):
    points, faces = icosphere_arrays(2)
    m = Mesh(points, faces)
    assert m.numPoints() == len(points) and m.numFaces() == len(faces)
    np.testing.assert_allclose(m.points(), points, atol=1e-5)  # stored as float32
    np.testing.assert_array_equal(m.faces(), faces)
    assert m.faces().dtype == np.int32 and m.points().dtype == np.float64
    # Other numeric arrays are converted.
    assert Mesh(points.astype(np.float32), faces.astype(np.int64)).numFaces() == len(faces)

    read = Mesh(sphere_file)
    assert read.numPoints() == 2562
    path = str(tmp_path / "copy.vtp")
    assert read.write(path) is read
    assert Mesh(path) == read
    unknown = str(tmp_path / "mesh.txt")
    with pytest.raises(ValueError) as error:
        read.write(unknown)
    assert str(error.value) == "Failed to write mesh to " + unknown


def test_surface_constructor_takes_no_python_object():
    with pytest.raises(TypeError):
        Mesh(None)
    assert "vtkSmartPointer<vtkPolyData>" in Mesh.__init__.__doc__


# ---- in-place operations, copies and operators ----------------------------------------------

def test_in_place_operations_return_self_and_copies_are_independent(mesh):
    before = mesh.points()
    assert mesh.smooth(10, 0.1) is mesh
    smoothed = mesh.points()
    assert not np.array_equal(smoothed, before)

    c = mesh.copy()
    assert c is not mesh and c == mesh
    assert c.smooth(20, 0.5).translate([1, 0, 0]) is c
    np.testing.assert_array_equal(mesh.points(), smoothed)

    bare_copy = mesh.copy().clip([0, 0, 0], [0, 0, 1])
    holes = bare_copy.numFaces()
    assert bare_copy.smooth().fillHoles().computeNormals() is bare_copy
    assert bare_copy.numFaces() > holes and "Normals" in bare_copy.getFieldNames()


def test_filters_reach_the_library_with_their_arguments(bare, sphere_image):
    n, faces = bare.numPoints(), bare.numFaces()
    outer = bare.copy().scale([1.1, 1.1, 1.1])
    # The ball of the image has radius 8 about (15.5, 15.5, 15.5).
    inside = [0.5, 0.5, 0.5], [15.5, 15.5, 15.5]
    cases = [
        (lambda m: m.remesh(200, 1.0), lambda m: m.numPoints() == 200),
        (lambda m: m.remeshPercent(0.5, adaptivity=1.0), lambda m: abs(m.numPoints() - n / 2) < n / 10),
        (lambda m: m.smoothSinc(10, 0.05), lambda m: not np.allclose(m.points(), bare.points())),
        (lambda m: m.invertNormals(), lambda m: np.array_equal(m.faces(), bare.faces()[:, ::-1])),
        (lambda m: m.fixElement(), lambda m: m.numFaces() == faces),
        (lambda m: m.applySubdivisionFilter(), lambda m: m.numFaces() == 4 * faces),
        (lambda m: m.applySubdivisionFilter(Mesh.Loop, subdivision=2), lambda m: m.numFaces() == 16 * faces),
        (lambda m: m.coverage(outer), lambda m: np.all(m.getField("ScalarData", Mesh.Point) == 1)),
        (lambda m: m.coverage(outer.copy().clip([0, 0, 0], [0, 0, 1]), True, 0, 0),
         lambda m: 0.3 < m.getField("ScalarData", Mesh.Point).mean() < 0.7),
        (lambda m: m.scale(inside[0]).translate(inside[1]).probeVolume(sphere_image),
         lambda m: m.getFieldNames()[0] == "default"),
        (lambda m: m.scale(inside[0]).translate(inside[1]).computeThickness(sphere_image),
         lambda m: "thickness" in m.getFieldNames()),
        (lambda m: m.scale(inside[0]).translate(inside[1]).computeThickness(
            sphere_image, sphere_image.copy().computeDT(0.5), maxDist=5),
         lambda m: "thickness" in m.getFieldNames()),
    ]
    for change, check in cases:
        m = bare.copy()
        assert change(m) is m
        assert check(m)


def test_equality_hashing_and_in_place_addition(mesh):
    assert mesh == mesh.copy() and not (mesh != mesh.copy())
    assert (mesh == 5) is False and mesh != 5
    assert mesh != mesh.copy().translate([0, 0, 1])
    with pytest.raises(TypeError):
        hash(mesh)

    m = mesh
    count = m.numPoints()
    m += mesh.copy().translate([5, 0, 0])
    assert m is mesh
    assert count < m.numPoints() <= 2 * count
    m += mesh.copy()
    assert m is mesh


def test_enumerations_are_nested_and_exported():
    assert Mesh.Rigid is Mesh.AlignmentType.Rigid and Mesh.Affine is Mesh.AlignmentType.Affine
    assert Mesh.Point is Mesh.FieldType.Point and Mesh.Face == 1
    members = {
        Mesh.FieldType: ["Point", "Face"],
        Mesh.AlignmentType: ["Rigid", "Similarity", "Affine"],
        Mesh.DistanceMethod: ["PointToPoint", "PointToCell"],
        Mesh.CurvatureType: ["Principal", "Gaussian", "Mean"],
        Mesh.SubdivisionType: ["Butterfly", "Loop"],
    }
    for enum, names in members.items():
        assert list(enum.__members__) == names
        assert [int(v) for v in enum.__members__.values()] == list(range(len(names)))
    # Registered before the methods, so the signatures use their Python names.
    assert "align: zorvane_py.Mesh.AlignmentType = <AlignmentType.Similarity: 1>" in Mesh.createTransform.__doc__
    assert "type: zorvane_py.Mesh.SubdivisionType = <SubdivisionType.Butterfly: 0>" in \
        Mesh.applySubdivisionFilter.__doc__


def test_enumeration_parameters_refuse_plain_integers(mesh):
    with pytest.raises(TypeError):
        mesh.getField("Normals", 0)
    with pytest.raises(TypeError):
        mesh.curvature(1)


@pytest.mark.parametrize("method, text", [
    (Mesh.fillHoles, "hole_size: float = 1000)"),
    (Mesh.computeThickness, "dt: zorvane_py.Image = None, maxDist: float = 10000, medianRadius: float = 5.0, "
                            "distanceMesh: str = ''"),
    (Mesh.coverage, "allowBackIntersections: bool = True, angleThreshold: float = 0, backSearchRadius: float = 0)"),
    (Mesh.toDistanceTransform, "spacing: List[float] = [1.0, 1.0, 1.0], padding: List[int] = [1, 1, 1]"),
    (Mesh.reflect, "origin: List[float] = [0.0, 0.0, 0.0]"),
    (Mesh.compareField, "name2: str = '', eps: float = -1.0"),
])
def test_defaults_keep_their_python_types(method, text):
    assert text in method.__doc__


# ---- transforms and clipping -----------------------------------------------------------

def test_createTransform_is_in_the_layout_applyTransform_takes(mesh):
    before = mesh.points()
    identity = mesh.createTransform(mesh.copy())
    assert identity.shape == (4, 4) and identity.dtype == np.float64
    np.testing.assert_allclose(identity, np.eye(4), atol=1e-6)
    np.testing.assert_array_equal(mesh.points(), before)

    target = mesh.copy().translate([1, 2, 3])
    t = mesh.createTransform(target, Mesh.Rigid, iterations=20)
    np.testing.assert_allclose(t[:3, 3], [1, 2, 3], atol=1e-4)
    np.testing.assert_allclose(mesh.copy().applyTransform(t).points(), target.points(), atol=1e-4)


def test_applyTransform(mesh):
    t = np.array([[2.0, 0, 0, 1], [0, 1, 0, -2], [0, 0, 0.5, 3], [0, 0, 0, 1]])
    moved = mesh.copy()
    assert moved.applyTransform(t) is moved
    np.testing.assert_allclose(moved.points(), points_moved(mesh, t), atol=1e-12)
    np.testing.assert_allclose(mesh.copy().applyTransform(t, True).points(),
                               mesh.copy().applyTransform(np.linalg.inv(t)).points(), atol=1e-12)
    with pytest.raises(TypeError):
        mesh.applyTransform(np.eye(3))


def test_transforms_read_the_first_three_values(mesh):
    p = mesh.points()
    mirrored = p.copy()
    mirrored[:, 0] = 2.0 - p[:, 0]
    quarter_turn = np.c_[-p[:, 1], p[:, 0], p[:, 2]]
    cases = [
        (lambda m: m.translate([1, 2, 3, 99]), p + [1, 2, 3]),
        (lambda m: m.scale((2, 3, 4)), p * [2, 3, 4]),
        (lambda m: m.reflect(zv.X, [1, 0, 0]), mirrored),
        (lambda m: m.reflect(zv.X, origin=np.array([1.0, 0, 0]).tolist()), mirrored),
        (lambda m: m.rotate(90, zv.Z), quarter_turn),
    ]
    for change, expected in cases:
        m = mesh.copy()
        assert change(m) is m
        np.testing.assert_allclose(m.points(), expected, atol=1e-9)


def test_clipping_keeps_the_side_the_normal_points_to(mesh):
    by_normal = mesh.copy().clip([0, 0, 1], [0, 0, 1])
    by_points = mesh.copy().clip([0, 0, 1], [1, 0, 1], [0, 1, 1])
    assert by_normal.points()[:, 2].min() >= 1 - 1e-9
    assert by_normal == by_points
    with pytest.raises(ValueError, match="^Mesh has no boundary loop$"):
        zv.MeshUtils.boundaryLoopExtractor(mesh.copy().clipClosedSurface([0, 0, 1], [0, 0, 1]))


@pytest.mark.parametrize("call", [
    lambda m: m.reflect(zv.invalid),
    lambda m: m.rotate(90, zv.Axis.invalid),
], ids=["reflect", "rotate"])
def test_invalid_axis_is_refused(mesh, call):
    with pytest.raises(ValueError, match="^Invalid axis$"):
        call(mesh)
    assert mesh == sphere_mesh()


@pytest.mark.parametrize("call", [
    lambda m: m.translate([1, 2]),
    lambda m: m.scale([1, 2]),
    lambda m: m.clip([0, 0, 0], [0, 1]),
    lambda m: m.closestPointId([0, 0]),
    lambda m: m.geodesicDistance([0, 10]),
    lambda m: m.geodesicDistance([[0, 0, 10], [0, 10]]),
    lambda m: m.toImage(spacing=[1, 1]),
    lambda m: m.toDistanceTransform(padding=[1, 1]),
], ids=["translate", "scale", "clip", "closestPointId", "landmark", "curve", "spacing", "padding"])
def test_short_lists_are_refused(mesh, call):
    with pytest.raises(ValueError, match="^expected at least 3 values, got 2$"):
        call(mesh)
    assert mesh == sphere_mesh()


def test_singular_image_transform_is_refused(mesh):
    with pytest.raises(ValueError, match="^transform matrix is not invertible$"):
        mesh.applyTransform(np.zeros((4, 4)), imageTransform=True)
    assert mesh == sphere_mesh()


# ---- distances, closest points, geodesics and curvature ----------------------------------

def test_distance(mesh):
    outer = sphere_mesh(3, 12.0)
    distances, ids = mesh.distance(outer)
    for a in (distances, ids):
        assert a.dtype == np.float64 and a.shape == (mesh.numPoints(),)
    assert 1.9 < distances.min() <= distances.max() <= 2.0
    assert ids.max() < outer.numFaces()
    np.testing.assert_array_equal(distances, mesh.distance(outer, Mesh.PointToCell)[0])

    # The vertices of the two spheres lie on the same rays: the closest vertex is the same one.
    distances, ids = mesh.distance(outer, method=Mesh.PointToPoint)
    np.testing.assert_allclose(distances, 2.0, rtol=1e-6)  # points are stored as float32
    np.testing.assert_array_equal(ids, np.arange(mesh.numPoints()))

    empty = Mesh(np.zeros((0, 3)), np.zeros((0, 3), np.int32))
    for a, b in ((mesh, empty), (empty, mesh)):
        with pytest.raises(ValueError, match="^meshes must have points$"):
            a.distance(b)


def test_closest_point_and_vertex(mesh):
    point, face = mesh.closestPoint(mesh.getPoint(0))
    np.testing.assert_allclose(point, mesh.getPoint(0), atol=1e-9)
    assert isinstance(face, int) and 0 in mesh.getFace(face)
    point, face = mesh.closestPoint([0, 0, 20])
    assert np.linalg.norm(point) == pytest.approx(10, rel=0.02) and point[2] > 9
    assert mesh.closestPointId(mesh.getPoint(5) * 1.1) == 5


def test_geodesic_distance_overloads(mesh):
    top, bottom = mesh.getPoint(0), -mesh.getPoint(0)
    # Vertex 0 and its antipode: half a great circle.
    far = mesh.closestPointId(bottom)
    assert mesh.geodesicDistance(0, far) == pytest.approx(math.pi * 10, rel=0.05)

    single = mesh.geodesicDistance(top.tolist())
    assert single.dtype == np.float64 and single.shape == (mesh.numPoints(),)
    assert single[0] == pytest.approx(0, abs=1e-6)
    np.testing.assert_array_equal(mesh.geodesicDistance([top.tolist()]), single)

    other = mesh.geodesicDistance(list(bottom))
    both = mesh.geodesicDistance([list(top), list(bottom)])
    np.testing.assert_allclose(both, np.minimum(single, other), rtol=1e-12)


def test_curvature_of_a_sphere():
    mesh = sphere_mesh(4)
    names = mesh.getFieldNames()
    for kind in (Mesh.Principal, Mesh.Mean, Mesh.Gaussian):
        values = mesh.curvature(kind)
        assert values.dtype == np.float64 and values.shape == (mesh.numPoints(),)
        if kind == Mesh.Gaussian:
            # Angle defects, which add up to 4 pi over a closed surface of genus 0.
            assert values.sum() == pytest.approx(4 * math.pi)
        else:
            np.testing.assert_allclose(values, 0.1, rtol=0.05)
    np.testing.assert_array_equal(mesh.curvature(), mesh.curvature(Mesh.Principal))
    assert mesh.getFieldNames() == names


# ---- fields ----------------------------------------------------------------------------

def test_setField_hands_the_buffer_over(mesh):
    n = mesh.numPoints()
    a = np.arange(n, dtype=np.float64) + 0.5
    first, address = a[0], a.ctypes.data
    assert mesh.setField("f", a, Mesh.Point) is mesh
    assert not a.flags.owndata
    assert mesh.getFieldValue("f", 0) == first
    view = mesh.getField("f", Mesh.Point)
    assert view.ctypes.data == address and mesh.getField("f", Mesh.Point).ctypes.data == address
    assert mesh.getFieldNames()[-1] == "f"

    view[0] = 7.0
    assert mesh.getFieldValue("f", 0) == 7.0
    mesh.setFieldValue("f", 1, 2.5)
    mesh.setFieldValue(name="f", idx=2, value=2.5)
    assert view[1] == view[2] == mesh.getFieldValue(idx=2, name="f") == 2.5


def test_setField_refuses_arrays_it_cannot_take_over(mesh):
    b = np.zeros(2 * mesh.numPoints())
    with pytest.raises(ValueError, match="^array must be C_CONTIGUOUS"):
        mesh.setField("g", b[::2], Mesh.Point)
    assert "g" not in mesh.getFieldNames() and b.flags.owndata
    with pytest.raises(ValueError, match=r"^numpy array must own the data"):
        mesh.setField("g", b[:mesh.numPoints()], Mesh.Point)
    with pytest.raises(TypeError):
        mesh.setField("g", [0.0] * mesh.numPoints(), Mesh.Point)
    mesh.setField("g", b[::2].copy(), Mesh.Point)
    assert "g" in mesh.getFieldNames()


def test_multi_component_and_face_fields(mesh):
    vectors = np.arange(3 * mesh.numPoints(), dtype=np.float32).reshape(-1, 3)
    mesh.setField("v", vectors.copy(), Mesh.Point)
    got = mesh.getField("v", Mesh.Point)
    assert got.dtype == np.float32 and got.shape == vectors.shape
    np.testing.assert_array_equal(mesh.getMultiFieldValue("v", 4), vectors[4])

    faces = np.ones(mesh.numFaces())
    mesh.setField("area", faces, Mesh.Face)
    assert mesh.getField("area", Mesh.Face).shape == (mesh.numFaces(),)
    assert "area" not in mesh.getFieldNames()

    other = mesh.copy()
    assert mesh.compareField(other, "v") and mesh.compareField(other, "v", "v", eps=0.5)
    other.setFieldValue("v", 0, 0.25)
    assert not mesh.compareField(other, "v") and mesh.compareField(other, "v", eps=0.5)


def test_field_errors(mesh, tmp_path):
    cases = [
        (lambda: mesh.setFieldValue("nope", 0, 1.0), "Field does not exist."),
        (lambda: mesh.getFieldValue("nope", 0), "Field does not exist."),
        (lambda: mesh.getField("nope", Mesh.Point), "Mesh does not contain a point field called nope"),
        (lambda: mesh.setField("", np.zeros(3), Mesh.Point), "Provide name for the new field"),
        (lambda: mesh.getPoint(mesh.numPoints()), "mesh has fewer indices than requested"),
        (lambda: mesh.getFace(mesh.numFaces()), "mesh has fewer indices than requested"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == message

    legacy = tmp_path / "labels.vtk"
    legacy.write_text("# vtk DataFile Version 4.2\nlabels\nASCII\nDATASET POLYDATA\n"
                      "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\nPOLYGONS 1 4\n3 0 1 2\n"
                      "POINT_DATA 3\nSCALARS labels int 1\nLOOKUP_TABLE default\n1 2 3\n")
    labelled = Mesh(str(legacy))
    assert labelled.getFieldValue("labels", 2) == 3.0
    with pytest.raises(ValueError, match="^arrToPy passed currently unhandled array type$"):
        labelled.getField("labels", Mesh.Point)


def test_arrays_outlive_the_mesh_and_replaced_fields(capfd):
    m = sphere_mesh(2)
    m.setField("f", np.full(m.numPoints(), 3.0), Mesh.Point)
    old = m.getField("f", Mesh.Point)
    m.setField("f", np.full(m.numPoints(), 4.0), Mesh.Point)
    np.testing.assert_array_equal(old, 3.0)
    new = m.getField("f", Mesh.Point)
    distances, ids = m.distance(sphere_mesh(2, 11.0))
    curvature = m.curvature()
    del m
    gc.collect()
    np.testing.assert_array_equal(new, 4.0)
    np.testing.assert_allclose(distances, 1.0, rtol=0.1)
    assert ids.shape == curvature.shape == new.shape
    # Computed arrays had no other holder: NumPy took them over without the sharing note.
    assert "NOTE" not in capfd.readouterr().err


# ---- images, queries and text ---------------------------------------------------------------

def test_images_cover_the_mesh(mesh):
    image = mesh.toImage()
    np.testing.assert_allclose(image.origin(), [-10, -10, -10])
    np.testing.assert_allclose(image.spacing(), [1, 1, 1])
    assert np.all(image.dims() * image.spacing() >= 20)
    assert image.evaluate([0, 0, 0]) == 1.0 and image.evaluate([-9.5, -9.5, -9.5]) == 0.0
    fine = mesh.toImage(zv.PhysicalRegion([0, 0, 0], [5, 5, 5]), [0.5, 0.5, 0.5])
    np.testing.assert_array_equal(fine.dims(), [10, 10, 10])

    padded = mesh.toDistanceTransform(padding=[2, 2, 2])
    tight = mesh.toDistanceTransform(padding=[0, 0, 0])
    np.testing.assert_array_equal(padded.dims(), tight.dims() + 4)
    assert padded.evaluate([0, 0, 0]) == pytest.approx(10, abs=0.5)
    with pytest.raises(TypeError):
        mesh.toDistanceTransform(padding=[-1, 0, 0])


def test_queries(mesh):
    center, com = mesh.center(), mesh.centerOfMass()
    assert center.shape == com.shape == (3,) and center.dtype == np.float64
    np.testing.assert_allclose(center, 0, atol=1e-12)
    np.testing.assert_allclose(com, 0, atol=1e-12)
    box = mesh.boundingBox()
    np.testing.assert_allclose([box.min, box.max], [[-10] * 3, [10] * 3])
    assert mesh.getFace(0).dtype == np.int32
    np.testing.assert_array_equal(mesh.getFace(3), mesh.faces()[3])
    np.testing.assert_array_equal(mesh.getPoint(3), mesh.points()[3])


def test_text_form(bare):
    text = repr(bare)
    assert text.startswith("{\nnumber of points: 642,\nnumber of faces: 1280,\ncenter: [")
    assert text.endswith(",\nfield names: \n") and "center or mass: " in text
    bare.setField("f", np.zeros(bare.numPoints()), Mesh.Point)
    assert repr(bare).endswith(",\nfield names: \n\tf\n")


def test_image_toMesh_gives_a_mesh(sphere_image):
    m = sphere_image.toMesh(0.5)
    assert isinstance(m, Mesh) and m.numPoints() > 0
    # Its unnamed point array is listed as "default" and found by that name.
    assert "default" in m.getFieldNames()
    assert len(m.getField("default", Mesh.Point)) == m.numPoints()
    assert m == m.copy()
