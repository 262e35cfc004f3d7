"""The two surface reconstruction classes driven from Python on ellipsoid populations."""
import os
import shutil
import subprocess

import numpy as np
import pytest

import zorvane_py as zv
from conftest import ellipsoid_radii, fibonacci_sphere, write_particles

CLASSES = [zv.ReconstructSurface_ThinPlateSplineTransform, zv.ReconstructSurface_RBFSSparseTransform]
SHAPES, PARTICLES, GRID = 5, 64, 40
NAMES = ["a.v1", "b.v1", "c.v1", "d.v1", "e.v1"]


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """Signed distance transforms (40^3, spacing 1) of five ellipsoids about the grid's
    centre, with local particles on each surface and world particles moved by (5, -3, 2)."""
    folder = tmp_path_factory.mktemp("ellipsoids")
    center = np.full(3, (GRID - 1) / 2.0)
    z, y, x = np.mgrid[0:GRID, 0:GRID, 0:GRID]
    directions = fibonacci_sphere(PARTICLES)
    dts, local, world = [], [], []
    for name, radii in zip(NAMES, ellipsoid_radii(SHAPES)):
        inside = ((x - center[0]) / radii[0]) ** 2 + ((y - center[1]) / radii[1]) ** 2 + \
                 ((z - center[2]) / radii[2]) ** 2 <= 1.0
        dts.append(str(folder / (name + ".nrrd")))
        zv.Image(inside.astype(np.float32)).computeDT(0.5).write(dts[-1])
        points = center + directions * radii
        local.append(write_particles(folder / (name + ".particles"), points))
        world.append(write_particles(folder / (name + "_world.particles"), points + [5.0, -3.0, 2.0]))
    return dts, local, world


@pytest.mark.parametrize("cls", CLASSES)
def test_mean_surface_then_surfaces_then_samples_along_the_modes(tmp_path, inputs, cls):
    dts, local, world = inputs
    out = tmp_path / "out"
    out.mkdir()
    r = cls()
    r.setOutPath(path=str(out))
    r.setOutPrefix(prefix=str(out))
    r.setNumOfParticles(numOfParticles=PARTICLES)
    r.setNumOfClusters(numOfClusters=2)
    r.meanSurface(distanceTransformFiles=dts, localPointsFiles=local, worldPointsFiles=world)
    for name in ("_dense_rcout.vtk", " _sparse.particles", "_goodPoints.txt", "_good-sparse.particles",
                 "_bad-sparse.particles", "_meanDT.nrrd"):
        assert (out / name).is_file(), name
    for name in NAMES:
        assert (out / "global_particles" / (name + "_global.particles")).is_file()
        assert (out / "local_particles" / (name + "_local.particles")).is_file()
    # The sparse mean is the mean of the world particles.
    sparse = np.loadtxt(out / " _sparse.particles")
    np.testing.assert_allclose(sparse, np.mean([np.loadtxt(f) for f in world], axis=0), atol=1e-3)
    dense = zv.Mesh(str(out / "_dense_rcout.vtk"))
    assert dense.numPoints() > PARTICLES

    r.surface(localPointsFiles=world[:2])
    for name in NAMES[:2]:
        for suffix in ("_dense.vtk", "_dense.particles", "_sparse.particles"):
            assert (out / (name + "_world" + suffix)).is_file(), name + suffix

    modes = tmp_path / "modes"
    modes.mkdir()
    r.setOutPath(str(modes))
    r.setOutPrefix("")
    r.setNumOfModes(numOfModes=1)
    r.setMaxStdDev(maxStdDev=2.0)
    r.setNumOfSamplesPerMode(numOfSamplesPerMode=3)
    r.samplesAlongPCAModes(worldPointsFiles=world)
    assert sorted(os.listdir(modes)) == ["mode-00"]
    assert (modes / "mode-00" / "mode-00_stds.txt").read_text().split() == ["-2", "0", "2"]
    for k in ("000", "001", "002"):
        for suffix in ("_dense.vtk", "_dense.particles", "_sparse.particles"):
            assert (modes / "mode-00" / ("mode-00_sample-" + k + suffix)).is_file()
    np.testing.assert_allclose(np.loadtxt(modes / "mode-00" / "mode-00_sample-001_sparse.particles"), sparse,
                               atol=1e-3)

    # The mean files read back by the three-file constructor reconstruct the same surfaces.
    loaded = cls(str(out / "_dense_rcout.vtk"), str(out / " _sparse.particles"), str(out / "_goodPoints.txt"))
    again = tmp_path / "again"
    again.mkdir()
    loaded.setOutPrefix(str(again))
    loaded.surface(world[:1])
    np.testing.assert_allclose(np.loadtxt(again / "a.v1_world_dense.particles"),
                               np.loadtxt(out / "a.v1_world_dense.particles"), atol=1e-3)


@pytest.mark.parametrize("cls", CLASSES)
def test_refusals(tmp_path, inputs, cls):
    dts, local, world = inputs
    r = cls()
    r.setOutPath(str(tmp_path))
    r.setNumOfParticles(-1)
    with pytest.raises(ValueError, match=r"^numOfParticles must lie between 0 and 64 \(-1 given\)$"):
        r.meanSurface(dts, local, world)
    with pytest.raises(RuntimeError, match="^No dense mean: run meanSurface or load a mean first$"):
        cls().surface(local)
    with pytest.raises(RuntimeError, match=r"^Invalid input for reconstruction!$"):
        cls().meanSurface(dts, local, world[:3])
    assert os.listdir(tmp_path) == []
    for call in (lambda: cls(denseFile="a", sparseFile="b", goodPointsFile="c"),
                 lambda: cls("a", "b"),
                 lambda: cls().setNumOfClusters(clusters=2),
                 lambda: cls().surface("a.particles")):
        with pytest.raises(TypeError):
            call()


def test_both_classes_offer_the_same_calls():
    def members(cls):
        return {name: getattr(cls, name).__doc__.replace(cls.__name__, "R")
                for name in dir(cls) if name == "__init__" or not name.startswith("__")}

    assert members(CLASSES[0]) == members(CLASSES[1])
    assert len(members(CLASSES[0])) == 18  # the constructor, 14 settings and 3 computations


def ellipsoid_distance(points, radii):
    """Signed distance from each point (n x 3, about the ellipsoid's centre) to the
    ellipsoid's surface, negative inside: the closest surface point is
    radii^2 p / (radii^2 + t) for the root t of the surface equation, found by bisection."""
    p = np.abs(np.asarray(points, np.float64))
    r2 = np.asarray(radii, np.float64) ** 2
    inside = ((p ** 2) / r2).sum(axis=1) < 1.0
    low = np.where(inside, -r2.min(), 0.0)
    high = np.where(inside, 0.0, np.linalg.norm(p, axis=1) * np.sqrt(r2.max()) + r2.max())
    for _ in range(100):
        t = 0.5 * (low + high)
        beyond = ((np.sqrt(r2) * p / (r2 + t[:, None])) ** 2).sum(axis=1) > 1.0
        low, high = np.where(beyond, t, low), np.where(beyond, high, t)
    closest = r2 * p / (r2 + 0.5 * (low + high)[:, None])
    return np.where(inside, -1.0, 1.0) * np.linalg.norm(p - closest, axis=1)


def closed_components(faces):
    """(edges used by other than two faces, connected pieces) of a triangle list."""
    edges = np.sort(np.concatenate([faces[:, [0, 1]], faces[:, [1, 2]], faces[:, [2, 0]]]), axis=1)
    _, uses = np.unique(edges, axis=0, return_counts=True)
    parent = list(range(int(faces.max()) + 1))

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for a, b, c in faces:
        parent[root(b)] = parent[root(c)] = root(a)
    return int((uses != 2).sum()), len({root(int(i)) for i in np.unique(faces)})


@pytest.mark.parametrize("resized", [False, True], ids=["equal grids", "grids of different sizes"])
@pytest.mark.parametrize("cls", CLASSES)
def test_a_world_frame_centred_away_from_the_distance_transforms(tmp_path, cls, resized):
    """The world particles centred on the origin, as the groom's centring leaves them, while
    the distance transforms (positive inside, 48^3 or larger grids that start elsewhere) and
    the local particles stay where the ellipsoids are: every surface comes back closed, in
    one piece and within a voxel of its ellipsoid."""
    center = np.full(3, 23.5)
    directions = fibonacci_sphere(128)
    dts, local, world = [], [], []
    radii_list = ellipsoid_radii(4) * 1.2
    for s, radii in enumerate(radii_list):
        dims = np.array([48, 48, 48]) + (s * np.array([4, 2, 8]) if resized else 0)
        origin = -s * np.array([2.0, 0.0, 1.0]) if resized else np.zeros(3)
        z, y, x = np.mgrid[0:dims[2], 0:dims[1], 0:dims[0]]
        q = np.stack([x, y, z], axis=-1) + origin - center
        distance = (1.0 - np.sqrt(((q / radii) ** 2).sum(axis=-1))) * radii.min()
        image = zv.Image(distance.astype(np.float32))
        image.setOrigin(origin)
        dts.append(str(tmp_path / ("shape%d.nrrd" % s)))
        image.write(dts[-1])
        points = center + directions * radii
        local.append(write_particles(tmp_path / ("shape%d.particles" % s), points))
        world.append(write_particles(tmp_path / ("shape%d_world.particles" % s), points - center))
    out = tmp_path / "out"
    out.mkdir()
    r = cls()
    r.setOutPath(str(out))
    r.setOutPrefix(str(out))
    r.setNumOfParticles(128)
    r.meanSurface(dts, local, world)
    r.surface(local)
    for s, radii in enumerate(radii_list):
        mesh = zv.Mesh(str(out / ("shape%d_dense.vtk" % s)))
        assert mesh.numPoints() > 100
        assert closed_components(mesh.faces()) == (0, 1), s
        assert np.abs(ellipsoid_distance(mesh.points() - center, radii)).max() < 1.0, s


POPULATION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "dense-mean-population")


def segmentation_ellipsoid(path):
    """Centre and semi-axes of the ellipsoid a binary segmentation was drawn from, by its
    moments: the mean of the voxel centres inside, and sqrt(5 (variance - 1/12)) along
    each axis (a solid ellipsoid has variance a^2 / 5; the voxel lattice adds 1/12)."""
    image = zv.Image(path)
    z, y, x = np.nonzero(image.toArray() > 0.5)
    points = np.stack([x, y, z], axis=1) * image.spacing() + image.origin()
    center = points.mean(axis=0)
    return center, np.sqrt(5.0 * (points.var(axis=0) - 1.0 / 12.0))


@pytest.fixture(scope="module")
def groomed_population(tmp_path_factory):
    """The ten segmentations of Testing/data/dense-mean-population groomed again by the
    command line with the project's settings, beside the particle files that a desktop run
    of Groom and Optimize made on them (three neighbouring pairs of particles trade places
    there from the smaller shapes to the larger ones)."""
    folder = tmp_path_factory.mktemp("population") / "ellipsoids"
    shutil.copytree(POPULATION, folder)
    subprocess.run([os.environ["ZORVANE"], "groom", "--name=ellipsoids.zvproj"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    names = ["e%d" % i for i in range(10)]
    return ([str(folder / "groomed" / (n + "_DT.nrrd")) for n in names],
            [str(folder / "ellipsoids_particles" / (n + "_DT_local.particles")) for n in names],
            [str(folder / "ellipsoids_particles" / (n + "_DT_world.particles")) for n in names],
            [segmentation_ellipsoid(str(folder / (n + ".nrrd"))) for n in names])


@pytest.mark.parametrize("cls", CLASSES)
def test_the_shapes_of_an_optimized_population_come_back_whole(tmp_path, groomed_population, cls):
    """Every shape of the population rebuilt from its particles: one closed piece with every
    face turned outwards, within a voxel of its groomed surface and so within two of the
    ellipsoid it was drawn from (the groom's blur, sigma 2, leaves the groomed surfaces of
    these small ellipsoids up to 1.6 voxels inside them). The pairs that trade places are
    left out of the warps."""
    dts, local, world, ellipsoids = groomed_population
    r = cls()
    r.setOutPath(str(tmp_path))
    r.setOutPrefix(str(tmp_path))
    r.setNumOfParticles(128)
    r.meanSurface(dts, local, world)
    assert np.loadtxt(tmp_path / "_goodPoints.txt").sum() == 122
    r.surface(local)
    for s, (center, radii) in enumerate(ellipsoids):
        mesh = zv.Mesh(str(tmp_path / ("e%d_DT_local_dense.vtk" % s)))
        points, faces = mesh.points(), mesh.faces()
        assert mesh.numPoints() > 100
        assert closed_components(faces) == (0, 1), s
        a, b, c = (points[faces[:, k]] for k in range(3))
        outward = (a + b + c) / 3.0 - center
        assert (np.einsum("ij,ij->i", np.cross(b - a, c - a), outward / radii ** 2) > 0).all(), s
        groomed = zv.Image(dts[s]).toMesh(0.0)
        assert np.abs(mesh.distance(groomed)[0]).max() < 1.0, s
        assert np.abs(ellipsoid_distance(points - center, radii)).max() < 2.0, s
