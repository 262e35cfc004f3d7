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


def icosphere_arrays(subdivisions=3, radius=10.0):
    """Points (float64, n x 3) and faces (int32, m x 3, outward winding) of an icosahedron
    whose faces are split in four `subdivisions` times, projected onto the sphere of that
    radius about the origin: 12, 42, 162, 642, 2562 ... vertices."""
    t = (1.0 + 5.0 ** 0.5) / 2.0
    points = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
              (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    points = [np.array(p, np.float64) / np.linalg.norm(p) for p in points]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        middle = {}

        def midpoint(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                p = points[a] + points[b]
                points.append(p / np.linalg.norm(p))
                middle[key] = len(points) - 1
            return middle[key]

        split = []
        for a, b, c in faces:
            ab, bc, ca = midpoint(a, b), midpoint(b, c), midpoint(c, a)
            split += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = split
    return np.array(points) * radius, np.array(faces, np.int32)


def sphere_mesh(subdivisions=3, radius=10.0):
    return zv.Mesh(*icosphere_arrays(subdivisions, radius))


def box_mesh(lo, hi):
    """The box [lo, hi] as 8 corners and 12 outward triangles; corner i + 2j + 4k sits at
    x of lo or hi by i, y by j, z by k."""
    corners = np.array([[(lo, hi)[i][0], (lo, hi)[j][1], (lo, hi)[k][2]]
                        for k in (0, 1) for j in (0, 1) for i in (0, 1)], np.float64)
    faces = np.array([[0, 4, 6], [0, 6, 2], [1, 3, 7], [1, 7, 5], [0, 1, 5], [0, 5, 4],
                      [2, 6, 7], [2, 7, 3], [0, 2, 3], [0, 3, 1], [4, 5, 7], [4, 7, 6]], np.int32)
    return zv.Mesh(corners, faces)


@pytest.fixture
def mesh():
    """An icosphere of radius 10 about the origin with 642 vertices."""
    return sphere_mesh()


@pytest.fixture(scope="session")
def sphere_file(tmp_path_factory):
    """A legacy .vtk file of an icosphere of radius 10 with 2562 vertices."""
    path = str(tmp_path_factory.mktemp("meshes") / "sphere.vtk")
    sphere_mesh(4).write(path)
    return path


def fibonacci_sphere(count):
    """count well-spread unit vectors (n x 3); point i of one call matches point i of another."""
    i = np.arange(count) + 0.5
    polar = np.arccos(1.0 - 2.0 * i / count)
    azimuth = np.pi * (1.0 + 5.0 ** 0.5) * i
    return np.stack([np.cos(azimuth) * np.sin(polar), np.sin(azimuth) * np.sin(polar), np.cos(polar)], axis=1)


def write_particles(path, points):
    """A text particle file: one "x y z" line per particle, at full precision."""
    with open(path, "w") as f:
        for p in points:
            f.write("%.17g %.17g %.17g\n" % tuple(p))
    return str(path)


def ellipsoid_radii(shapes):
    """Radii of a population whose variation is mostly one mode: all three radii grow
    together from (10, 8, 6), with a small independent wobble."""
    t = np.linspace(-1.0, 1.0, shapes)
    wobble = 0.05 * np.sin(np.arange(shapes)[:, None] * [1.3, 2.1, 3.7])
    return np.array([10.0, 8.0, 6.0]) + t[:, None] * [2.0, 1.0, 0.5] + wobble


def ellipsoid_particle_files(folder, shapes=6, particles=100):
    """One particle file per ellipsoid of ellipsoid_radii, corresponding particles on the
    same Fibonacci directions; returns the paths in shape order."""
    directions = fibonacci_sphere(particles)
    return [write_particles(folder / ("shape%02d.particles" % s), directions * radii)
            for s, radii in enumerate(ellipsoid_radii(shapes))]
