"""ParticleSystem, ShapeEvaluation and ParticleShapeStatistics over particle files."""
import os
import threading

import numpy as np
import pytest

import zorvane_py as zv
from conftest import ellipsoid_particle_files, fibonacci_sphere, write_particles


@pytest.fixture
def files(tmp_path):
    return ellipsoid_particle_files(tmp_path, shapes=6, particles=100)


@pytest.fixture
def system(files):
    return zv.ParticleSystem(files)


def raises(error, message, call):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_particle_system_matrix_paths_and_point_sets(tmp_path):
    paths = ellipsoid_particle_files(tmp_path, shapes=2, particles=100)
    ps = zv.ParticleSystem(paths)
    assert (ps.N(), ps.D()) == (2, 300)
    assert ps.Paths() == paths
    particles = ps.Particles()
    assert particles.shape == (300, 2) and particles.dtype == np.float64
    particles[:] = 0.0
    assert ps.Particles()[0, 0] != 0.0
    points = ps.ShapeAsPointSet(1)
    assert points.shape == (100, 3)
    np.testing.assert_array_equal(points, ps.Particles()[:, 1].reshape(100, 3))
    np.testing.assert_array_equal(ps.ShapeAsPointSet(id_shape=0), np.loadtxt(paths[0]))
    # Outside the shapes: refused instead of reading past the matrix.
    for bad in (2, -1):
        raises(IndexError, "id_shape must lie between 0 and 1", lambda: ps.ShapeAsPointSet(bad))


def test_particle_system_comparisons(tmp_path, system, files):
    assert system.ExactCompare(system) and system.ExactCompare(zv.ParticleSystem(files))
    moved = [write_particles(tmp_path / ("moved%d.particles" % i), np.loadtxt(f) + 0.5) for i, f in enumerate(files)]
    assert not system.ExactCompare(zv.ParticleSystem(moved))
    assert system.EvaluationCompare(zv.ParticleSystem(moved))  # a translation keeps the model
    with pytest.raises(TypeError):
        system.ExactCompare(other=system)


def test_particle_system_refusals(tmp_path):
    full = write_particles(tmp_path / "full.particles", fibonacci_sphere(100))
    short = write_particles(tmp_path / "short.particles", fibonacci_sphere(99))
    missing = str(tmp_path / "missing.particles")
    # A coordinate the statistics could not square and sum (PCA aborted the interpreter),
    # and a line that is no numbers (it ended the shape there).
    huge = tmp_path / "huge.particles"
    huge.write_text("0 0 0\n1e154 0 0\n")
    commas = tmp_path / "commas.particles"
    commas.write_text("1 2 3\n7,5 8,5 9,5\n")
    range_text = "particle coordinates must lie between -1e+30 and 1e+30"
    for message, paths in [
        ("No filenames passed to readParticleSystemEvaluation", []),
        ("ParticleSystemEvaluation files must have the same number of particles", [full, short]),
        ("Unable to read file: " + missing, [full, missing]),
        ("Unable to read file: %s (line 2: \"1e154\" is too large: %s)" % (huge, range_text), [full, str(huge)]),
        ("Unable to read file: %s (line 2: \"7,5\" is not a number)" % commas, [str(commas), full]),
    ]:
        raises(RuntimeError, message, lambda: zv.ParticleSystem(paths))
    with pytest.raises(TypeError):
        zv.ParticleSystem(paths=[full])


def test_single_values_by_keyword_and_their_mode_range(tmp_path, system, monkeypatch):
    monkeypatch.chdir(tmp_path)
    before = sorted(os.listdir(tmp_path))
    value = zv.ShapeEvaluation.ComputeCompactness(particleSystem=system, nModes=1)
    assert type(value) is float and 0.9 < value <= 1.0  # one dominant mode
    assert sorted(os.listdir(tmp_path)) == before
    curve = tmp_path / "compactness.txt"
    zv.ShapeEvaluation.ComputeCompactness(system, 2, str(curve))
    assert len(curve.read_text().split()) == system.N() - 1
    for compute in (zv.ShapeEvaluation.ComputeCompactness, zv.ShapeEvaluation.ComputeGeneralization,
                    zv.ShapeEvaluation.ComputeSpecificity):
        for n_modes in (system.N(), 0, -1):
            raises(ValueError, "Invalid mode of variation specified", lambda: compute(system, n_modes))
    for call in (lambda: zv.ShapeEvaluation(), lambda: zv.ShapeEvaluation.ComputeCompactness(system, "1")):
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("name", ["Compactness", "Generalization", "Specificity"])
def test_full_curves_and_their_progress_reports(system, name):
    full = getattr(zv.ShapeEvaluation, "ComputeFull" + name)
    single = getattr(zv.ShapeEvaluation, "Compute" + name)
    curve = full(system)
    assert curve.shape == (system.N() - 1,) and curve.dtype == np.float64
    np.testing.assert_array_equal(full(system, None), curve)
    assert single(system, 2) == pytest.approx(curve[1], rel=1e-12)

    # The library's loops run on several threads; reports arrive on the calling thread.
    reports, threads = [], set()

    def progress(value):
        reports.append(value)
        threads.add(threading.get_ident())

    np.testing.assert_array_equal(full(system, progress_callback=progress), curve)
    assert reports and all(type(v) is float and 0.0 <= v < 1.0 for v in reports)
    assert threads == {threading.get_ident()}
    with pytest.raises(TypeError):
        full(system, progress_callback=3)


def test_an_exception_in_the_progress_callback_ends_the_computation(system):
    calls = []

    def progress(value):
        calls.append(value)
        raise KeyError("stop")

    with pytest.raises(KeyError, match="stop"):
        zv.ShapeEvaluation.ComputeFullSpecificity(system, progress)
    assert len(calls) == 1


def test_statistics_before_any_pca():
    stats = zv.ParticleShapeStatistics()
    assert (stats.sampleSize(), stats.numDims()) == (0, 0)
    assert stats.eigenValues() == [] and stats.percentVarByMode() == []
    assert stats.eigenVectors().shape == (0, 0)
    assert stats.principalComponentProjections() == 0
    assert stats.pcaLoadings().shape == (0, 0)


def test_pca_against_an_independent_decomposition(system):
    stats = zv.ParticleShapeStatistics()
    assert stats.PCA(system) == 0
    n, d = system.N(), system.D()
    assert (stats.sampleSize(), stats.numDims()) == (n, d)

    x = system.Particles()
    centred = x - x.mean(axis=1, keepdims=True)
    expected = np.linalg.eigvalsh(centred.T @ centred / (n - 1))  # ascending
    values = stats.eigenValues()
    assert len(values) == n
    np.testing.assert_allclose(values, expected, rtol=1e-9, atol=1e-9 * expected[-1])
    variance = stats.percentVarByMode()
    assert len(variance) == n
    assert variance[0] > 0.9 and variance[-1] == pytest.approx(1.0)

    vectors = stats.eigenVectors()
    assert vectors.shape == (d, n)
    vectors[:] = 0.0
    assert np.abs(stats.eigenVectors()).max() > 0.0

    assert stats.principalComponentProjections() == 0
    loadings = stats.pcaLoadings()
    assert loadings.shape == (n, n)
    largest = stats.eigenVectors()[:, -1]
    np.testing.assert_allclose(loadings[:, 0], centred.T @ largest, atol=1e-9)

    # A second analysis replaces the results instead of extending them.
    stats.PCA(particleSystem=system, domainsPerShape=1)
    assert len(stats.eigenValues()) == n and len(stats.percentVarByMode()) == n


def test_pca_with_two_domains_per_shape(system):
    stats = zv.ParticleShapeStatistics()
    stats.PCA(system, 2)
    assert (stats.sampleSize(), stats.numDims()) == (system.N() // 2, 2 * system.D())
    with pytest.raises(ValueError):
        zv.ParticleShapeStatistics().PCA(system, 0)


@pytest.mark.parametrize("member, text", [
    (zv.ParticleSystem.ShapeAsPointSet, "Return the particle pointset [Nx3] of the specified shape"),
    (zv.ShapeEvaluation.ComputeCompactness, "Computes the compactness measure for a particle system"),
    (zv.ShapeEvaluation.ComputeGeneralization, "Computes the generalization measure for a particle system"),
    (zv.ShapeEvaluation.ComputeSpecificity, "Computes the specificity measure for a particle system"),
    (zv.ShapeEvaluation.ComputeFullCompactness, "Computes the compactness measure for a particle system, all modes"),
    (zv.ShapeEvaluation.ComputeFullGeneralization,
     "Computes the generalization measure for a particle system, all modes"),
    (zv.ShapeEvaluation.ComputeFullSpecificity, "Computes the specificity measure for a particle system, all modes"),
    (zv.ParticleShapeStatistics.PCA, "calculates the eigen values and eigen vectors of the data"),
    (zv.ParticleShapeStatistics.principalComponentProjections,
     "projects the original data on the calculated principal components"),
    (zv.ParticleShapeStatistics.sampleSize, "returns the sample size of the particle system"),
    (zv.ParticleShapeStatistics.numDims, "returns the number of features of the particle system"),
    (zv.ParticleShapeStatistics.eigenVectors, "returns the eigenvectors"),
    (zv.ParticleShapeStatistics.eigenValues, "return the eigen values"),
    (zv.ParticleShapeStatistics.pcaLoadings, "returns the  coefficients of the linear combination of" + " " * 8 +
     "the original variables from which the principal" + " " * 8 + "components are constructed"),
    (zv.ParticleShapeStatistics.percentVarByMode, "return the variance accounted for by the principal components"),
])
def test_docstrings(member, text):
    # pybind11 puts the signature first, then a blank line and the text.
    assert member.__doc__.split("\n\n", 1)[1] == text + "\n"
