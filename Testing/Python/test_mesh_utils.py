"""MeshWarper and the static MeshUtils."""
import numpy as np
import pytest

import zorvane_py as zv
from conftest import box_mesh, icosphere_arrays, sphere_mesh

Mesh, MeshWarper, MeshUtils = zv.Mesh, zv.MeshWarper, zv.MeshUtils

LANDMARK_VERTICES = [3, 5, 7]


@pytest.fixture
def particles(mesh):
    """Every eighth vertex of the mesh."""
    return mesh.points()[::8].copy()


@pytest.fixture
def landmarks(mesh):
    return mesh.points()[LANDMARK_VERTICES].copy()


def without_fields(mesh, tmp_path, name="bare.stl"):
    path = str(tmp_path / name)
    mesh.write(path)
    return Mesh(path)


# ---- MeshWarper ---------------------------------------------------------------------------

def test_new_warper_has_nothing(particles):
    w = MeshWarper()
    assert w.hasBadParticles() is False
    assert w.getReferenceParticles().shape == (0, 0) and w.getWarpMatrix().shape == (0, 0)
    assert w.getLandmarksMap() == {} and w.getGoodParticlesIndices() == []
    for call in (w.getReferenceMesh, lambda: w.buildMesh(particles)):
        with pytest.raises(ValueError, match="^null meshPtr$"):
            call()


def test_warp_without_landmarks(mesh, particles):
    w = MeshWarper()
    assert w.generateWarp(mesh, particles) is True
    assert w.getLandmarksMap() == {}
    np.testing.assert_array_equal(w.getReferenceParticles(), particles)
    reference = w.getReferenceMesh()
    assert w.getWarpMatrix().shape == (reference.numPoints(), len(particles))

    built = w.buildMesh(particles)
    assert built.numPoints() == reference.numPoints()
    # The particles themselves are reproduced, the rest of the surface stays close; the
    # warp is linear in the particle positions.
    for p in particles:
        assert np.linalg.norm(built.points() - p, axis=1).min() < 1e-4
    np.testing.assert_allclose(built.points(), reference.points(), atol=0.1)
    np.testing.assert_allclose(w.buildMesh(particles * 2).points(), built.points() * 2, atol=1e-4)
    assert w.extractLandmarks(built).shape == (0, 3)
    assert w.buildMesh(particles[:5]).numPoints() == 0


def test_warp_with_landmarks(mesh, particles, landmarks):
    w = MeshWarper()
    assert w.generateWarp(mesh, particles, landmarks=landmarks)
    assert sorted(w.getLandmarksMap()) == [0, 1, 2]
    found = w.extractLandmarks(w.buildMesh(particles))
    assert found.shape == (3, 3)
    np.testing.assert_allclose(found, landmarks, atol=0.1)



def test_landmarks_of_a_surface_without_the_warper_vertices_are_refused(mesh, particles, landmarks):
    w = MeshWarper()
    w.generateWarp(mesh, particles, landmarks)
    assert max(w.getLandmarksMap().values()) >= 8
    with pytest.raises(ValueError, match="^Mesh does not contain the landmark vertices of this warper$"):
        w.extractLandmarks(box_mesh([0, 0, 0], [1, 1, 1]))


def test_bad_particles(mesh, particles):
    # Two particles nearest the same vertex cannot both steer the warp.
    crowded = np.vstack([particles, particles[:1] + 1e-4])
    for given, bad in [(particles, False), (crowded, True)]:
        w = MeshWarper()
        assert w.generateWarp(mesh, given)
        assert w.hasBadParticles() is bad
        assert (len(w.getGoodParticlesIndices()) != len(given)) is bad


def test_reference_mesh_is_shared_and_getters_copy(mesh, particles):
    w = MeshWarper()
    w.generateWarp(mesh, particles)
    a, b = w.getReferenceMesh(), w.getReferenceMesh()
    a.setField("f", np.zeros(a.numPoints()), Mesh.Point)
    a.setFieldValue("f", 0, 42.0)
    assert b.getFieldValue("f", 0) == 42.0

    copied = w.getReferenceParticles()
    copied[:] = 0
    np.testing.assert_array_equal(w.getReferenceParticles(), particles)
    w.getWarpMatrix()[:] = 0
    assert w.getWarpMatrix().any()


def test_prepareMesh_is_static_and_leaves_the_mesh(mesh):
    before = mesh.copy()
    doubled = mesh.copy()
    doubled += mesh.copy().translate([50, 0, 0])
    prepared = MeshWarper.prepareMesh(doubled)
    # Only the largest connected part is kept.
    assert prepared.numPoints() == mesh.numPoints()
    assert MeshWarper.prepareMesh(mesh).numFaces() == mesh.numFaces()
    assert mesh == before


def test_prepareMesh_keeps_short_edges():
    # The preparation triangulates, keeps the largest part, cleans and mends non-manifold
    # spots; an edge a hundredth of the others' length is no reason to change the surface.
    points, faces = icosphere_arrays(3, 10.0)
    neighbour = next(v for v in faces[np.any(faces == 0, axis=1)].ravel() if v != 0)
    points[0] = points[neighbour] + 0.01 * (points[0] - points[neighbour])
    mesh = Mesh(points, faces)
    prepared = MeshWarper.prepareMesh(mesh)
    assert (prepared.numPoints(), prepared.numFaces()) == (mesh.numPoints(), mesh.numFaces())
    # The moved point is still there.
    assert np.linalg.norm(prepared.points() - points[0], axis=1).min() < 1e-5


# ---- MeshUtils ----------------------------------------------------------------------------

def test_utils_has_no_constructor():
    with pytest.raises(TypeError):
        MeshUtils()


def test_empty_lists_reach_the_file_name_overloads():
    cases = [
        (lambda: MeshUtils.boundingBox([]), "No filenames provided to compute a bounding box"),
        (lambda: MeshUtils.computeMeanNormals([]), "No filenames provided to compute mean normals"),
        (lambda: MeshUtils.generateNormals([]), "No meshes provided to compute average normals"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == message


def test_bounding_box_of_meshes_and_files(tmp_path):
    meshes = [sphere_mesh(1), sphere_mesh(1).translate([30, 0, 0]), sphere_mesh(1, 2.0).translate([0, 0, -15])]
    box = MeshUtils.boundingBox(meshes)
    np.testing.assert_allclose([box.min, box.max], [[-10, -10, -17], [40, 10, 10]], atol=1e-5)
    assert MeshUtils.boundingBox(meshes, center=True) == box
    paths = [str(tmp_path / f"m{i}.vtk") for i in range(len(meshes))]
    for m, path in zip(meshes, paths):
        m.write(path)
    assert MeshUtils.boundingBox(paths) == box
    missing = str(tmp_path / "missing.vtk")
    with pytest.raises(ValueError) as error:
        MeshUtils.boundingBox([missing])
    assert str(error.value) == missing + " does not exist"
    with pytest.raises(TypeError):
        MeshUtils.boundingBox([meshes[0], None])


def test_findReferenceMesh():
    assert MeshUtils.findReferenceMesh([]) == 0
    assert MeshUtils.findReferenceMesh([sphere_mesh(2)]) == 0
    # Concentric spheres: the middle radius is closest to the others on average.
    meshes = [sphere_mesh(2, 9.0), sphere_mesh(2, 11.5), sphere_mesh(2, 10.0)]
    before = [m.points() for m in meshes]
    assert MeshUtils.findReferenceMesh(meshes) == 2
    for m, points in zip(meshes, before):
        np.testing.assert_array_equal(m.points(), points)


def test_generateNormals_changes_the_meshes_in_place(mesh, tmp_path):
    bare = without_fields(mesh, tmp_path)
    stale = mesh.copy()
    stale.getField("Normals", Mesh.Point)[:] = 0
    MeshUtils.generateNormals([bare, stale])
    assert "Normals" in bare.getFieldNames()
    assert not stale.getField("Normals", Mesh.Point).any()
    MeshUtils.generateNormals([stale], forceRegen=True)
    np.testing.assert_allclose(np.linalg.norm(stale.getField("Normals", Mesh.Point), axis=1), 1, rtol=1e-5)


def test_mean_normals(mesh, tmp_path):
    turned = mesh.copy().rotate(10, zv.Z).computeNormals()
    mean = MeshUtils.computeMeanNormals([mesh, turned])
    assert mean.shape == (mesh.numPoints(), 3) and mean.dtype == np.float64
    np.testing.assert_allclose(np.linalg.norm(mean, axis=1), 1, rtol=1e-6)
    halfway = mesh.copy().rotate(5, zv.Z).computeNormals().getField("Normals", Mesh.Point)
    np.testing.assert_allclose(mean, halfway, atol=1e-3)

    paths = [str(tmp_path / "a.vtk"), str(tmp_path / "b.vtk")]
    mesh.write(paths[0])
    turned.write(paths[1])
    np.testing.assert_allclose(MeshUtils.computeMeanNormals(paths), mean, atol=1e-6)

    # Files without normals get them first (their vertex order is the file's own).
    bare = [str(tmp_path / "a.stl"), str(tmp_path / "b.stl")]
    mesh.write(bare[0])
    turned.write(bare[1])
    read = [Mesh(path) for path in bare]
    MeshUtils.generateNormals(read)
    np.testing.assert_allclose(MeshUtils.computeMeanNormals(bare, autoGenerateNormals=True),
                               MeshUtils.computeMeanNormals(read), atol=1e-12)
    short = mesh.copy().setField("Normals", np.ones((mesh.numPoints() - 1, 3)), Mesh.Point)
    cases = [
        # A mesh without any normals gets the error of the missing field.
        (lambda: MeshUtils.computeMeanNormals(bare, False), "Mesh has no fields."),
        (lambda: MeshUtils.computeMeanNormals([mesh, short]),
         "Expected a normal for every point in mesh. Please call generateNormals to accomplish this"),
        (lambda: MeshUtils.computeMeanNormals([mesh, sphere_mesh(2)]),
         "Input meshes do not all have the same number of points"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == message


def test_sharedBoundaryExtractor():
    left, right = box_mesh([-1, 0, 0], [0, 1, 1]), box_mesh([0, 0, 0], [1, 1, 1])
    pieces = MeshUtils.sharedBoundaryExtractor(left, right)
    assert isinstance(pieces, tuple) and len(pieces) == 3
    left_rest, right_rest, shared = pieces
    assert left_rest.numFaces() == right_rest.numFaces() == 10
    assert shared.numFaces() == 2
    np.testing.assert_allclose(shared.points()[:, 0], 0, atol=1e-12)
    assert MeshUtils.sharedBoundaryExtractor.__doc__.count("tol: float = 0.0010000000474974513") == 1

    far = box_mesh([5, 0, 0], [6, 1, 1])
    with pytest.raises(RuntimeError, match="^No shared surface detected. Please check the input meshes and/or "
                                           "increase the tolerance$"):
        MeshUtils.sharedBoundaryExtractor(left, far, tol=0.01)


def test_boundaryLoopExtractor(mesh):
    hemisphere = mesh.copy().clip([0, 0, 0], [0, 0, 1])
    loop = MeshUtils.boundaryLoopExtractor(hemisphere)
    # A closed polyline: one line cell per point, all on the cut circle.
    assert loop.numPoints() == loop.numFaces() > 10
    points = loop.points()
    np.testing.assert_allclose(points[:, 2], 0, atol=1e-5)
    np.testing.assert_allclose(np.linalg.norm(points, axis=1), 10, rtol=0.02)
    assert hemisphere.numFaces() > loop.numFaces()
    with pytest.raises(ValueError, match="^Mesh has no boundary loop$"):
        MeshUtils.boundaryLoopExtractor(mesh)
