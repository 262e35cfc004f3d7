"""The application's statistics package: result shapes and types, determinism, the
statistics on made-up groups, progress and abort through the logger, and the network
analysis on a zorvane_py.Project."""
import numpy as np
import pytest

import zorvane
import zorvane_py as zv
from zorvane import stats, utils


class Logger:
    """Stands in for the application's logger; asks for an abort after `abort_after` checks."""

    def __init__(self, abort_after=None):
        self.fractions = []
        self.lines = []
        self.checks = 0
        self.abort_after = abort_after

    def log(self, text):
        self.lines.append(text)

    def progress(self, fraction):
        self.fractions.append(fraction)

    def check_abort(self):
        self.checks += 1
        return self.abort_after is not None and self.checks > self.abort_after


@pytest.fixture
def logger():
    log = Logger()
    utils.set_zv_logger(log)
    yield log
    utils.set_zv_logger(None)


def noisy_groups(particles=10, shapes=6, shifted=3, seed=1):
    """Two groups of `shapes` noisy copies (sigma 0.1) of one shape (3P x shapes); the
    second group's particle `shifted` moved by 2 along x."""
    rng = np.random.default_rng(seed)
    base = rng.uniform(-5, 5, size=(3 * particles, 1))
    a = base + rng.normal(0, 0.1, size=(3 * particles, shapes))
    b = base + rng.normal(0, 0.1, size=(3 * particles, shapes))
    b[3 * shifted] += 2.0
    return a, b


def test_api_version_and_exports():
    assert utils.get_api_version() == "6.5"
    assert zorvane.NetworkAnalysis is not None and zorvane.stats is stats
    assert zorvane.zorvane_py is zv  # imported so that Project is registered


def test_pvalues_find_the_shifted_particle(logger):
    a, b = noisy_groups()
    p = stats.compute_pvalues_for_group_difference_studio(a, b, 100)
    assert p.shape == (10, 1) and p.dtype == np.float64
    assert p[3, 0] < 0.05
    assert np.median(np.delete(p[:, 0], 3)) > 0.2
    assert np.all((p > 0) & (p <= 1))
    # Same input, same output.
    assert np.array_equal(p, stats.compute_pvalues_for_group_difference_studio(a, b, 100))
    # One report per permutation, ending with the whole.
    assert len(logger.fractions) == 200 and logger.fractions[99] == 1.0


def test_pvalues_accept_groups_of_different_sizes_and_no_permutation():
    a, _ = noisy_groups(shapes=3)
    _, b = noisy_groups(shapes=4)
    assert stats.compute_pvalues_for_group_difference_studio(a, b, 20).shape == (10, 1)
    assert np.all(stats.compute_pvalues_for_group_difference_studio(a, b, 0) == 1.0)


@pytest.mark.parametrize("g1, g2", [
    (np.zeros((6, 3)), np.zeros((9, 3))),   # different particle counts
    (np.zeros((5, 3)), np.zeros((5, 3))),   # not 3 rows per particle
    (np.zeros((6, 1)), np.zeros((6, 3))),   # a group of one shape
    (np.zeros(6), np.zeros((6, 3))),        # not a matrix
])
def test_pvalues_refuse_malformed_groups(g1, g2):
    with pytest.raises(ValueError):
        stats.compute_pvalues_for_group_difference_studio(g1, g2, 10)


def test_an_abort_stops_the_permutations():
    utils.set_zv_logger(Logger(abort_after=5))
    try:
        a, b = noisy_groups()
        with pytest.raises(RuntimeError, match="aborted"):
            stats.compute_pvalues_for_group_difference_studio(a, b, 100)
    finally:
        utils.set_zv_logger(None)


def integral(x, y):
    return np.trapz(y.ravel(), x.ravel())


@pytest.mark.parametrize("n1, n2, separation", [(8, 9, 3.0), (5, 5, 0.0), (2, 3, 10.0), (1, 4, 2.0)])
def test_lda_densities_and_mappings(n1, n2, separation):
    rng = np.random.default_rng(7)
    s1 = rng.normal(0, 1, size=(4, n1)) + separation
    s2 = rng.normal(0, 1, size=(4, n2))
    result = stats.lda_loadings(s1, s2)
    assert len(result) == 6
    x1, x2, pdf1, pdf2, map1, map2 = result
    assert all(r.ndim == 2 and r.dtype == np.float64 for r in result)
    assert x1.shape == x2.shape == pdf1.shape == pdf2.shape == (100, 1)
    assert map1.shape == (n1, 1) and map2.shape == (n2, 1)
    assert abs(integral(x1, pdf1) - 1) < 0.02 and abs(integral(x2, pdf2) - 1) < 0.02
    # Every mapped shape lies inside the grid.
    assert x1.min() < min(map1.min(), map2.min()) and x1.max() > max(map1.max(), map2.max())
    if separation > 0:
        assert map1.mean() > map2.mean()
    again = stats.lda_loadings(s1, s2)
    assert all(np.array_equal(r, s) for r, s in zip(result, again))


def test_lda_with_identical_shapes_falls_back_to_a_normal_density():
    s1 = np.ones((3, 4))
    s2 = np.zeros((3, 4))
    x1, _, pdf1, pdf2, map1, map2 = stats.lda_loadings(s1, s2)
    assert np.all(np.isfinite(pdf1)) and abs(integral(x1, pdf1) - 1) < 0.02
    assert map1.mean() > map2.mean()


@pytest.mark.parametrize("s1, s2", [(np.zeros((3, 2)), np.zeros((4, 2))), (np.zeros((3, 0)), np.zeros((3, 2))),
                                    (np.zeros((0, 2)), np.zeros((0, 2)))])
def test_lda_refuses_malformed_scores(s1, s2):
    with pytest.raises(ValueError):
        stats.lda_loadings(s1, s2)


def network_project(tmp_path, spread=2.0, particles=8, per_group=8, with_other=True):
    """Subjects in groups "A" and "B" (plus one "C" that the analysis leaves out) whose
    particles are noisy copies of one cloud (sigma 0.05); particle 2 of group B scatters
    with sigma `spread`, so it lies further from the mean position."""
    rng = np.random.default_rng(3)
    base = rng.uniform(-5, 5, size=(particles, 3))
    subjects = []
    groups = ["A"] * per_group + ["B"] * per_group + (["C"] if with_other else [])
    for i, group in enumerate(groups):
        points = base + rng.normal(0, 0.05, size=base.shape)
        if group == "B":
            points[2] += rng.normal(0, spread, size=3)
        name = f"s{i}_world.particles"
        np.savetxt(tmp_path / name, points)
        s = zv.Subject()
        s.set_display_name(f"s{i}")
        s.set_number_of_domains(1)
        s.set_world_particle_filenames([name])
        s.set_group_values({"side": group})
        s.set_feature_filenames({"thickness": f"s{i}.nrrd"})
        subjects.append(s)
    project = zv.Project()
    project.set_subjects(subjects)
    project.set_filename(str(tmp_path / "project.xlsx"))
    return project


def test_network_analysis_on_a_project(tmp_path, logger):
    analysis = zorvane.NetworkAnalysis(network_project(tmp_path))
    analysis.set_target_group("side")
    analysis.set_target_feature("thickness")
    analysis.set_pvalue_of_interest(0.05)
    analysis.set_pvalue_threshold(0.01)
    analysis.set_num_iterations(50)
    analysis.run()
    t = analysis.particle_network_values
    spm = analysis.particle_spm_values
    assert t.shape == spm.shape == (8, 1)
    assert t[2, 0] < -3 and np.argmax(np.abs(t[:, 0])) == 2
    assert spm[2, 0] == t[2, 0]
    # SPM values are t or 0.
    assert np.all((spm == 0) | (spm == t))
    assert len(logger.fractions) == 50 and logger.fractions[-1] == 1.0

    # Same project, same result.
    again = zorvane.NetworkAnalysis(network_project(tmp_path))
    for setter, value in [("set_target_group", "side"), ("set_target_feature", "thickness"),
                          ("set_pvalue_of_interest", 0.05), ("set_num_iterations", 50)]:
        getattr(again, setter)(value)
    again.run()
    assert np.array_equal(again.particle_network_values, t) and np.array_equal(again.particle_spm_values, spm)


def test_network_analysis_without_iterations_keeps_no_spm_value(tmp_path):
    analysis = zorvane.NetworkAnalysis(network_project(tmp_path, with_other=False))
    analysis.set_target_group("side")
    analysis.set_target_feature("thickness")
    analysis.set_pvalue_of_interest(0.05)
    analysis.run()
    assert np.all(analysis.particle_spm_values == 0)
    assert analysis.particle_network_values[2, 0] < -3


@pytest.mark.parametrize("group, feature, message", [
    ("side", "density", "unknown feature"),
    ("missing", "thickness", "needs two values"),
])
def test_network_analysis_refusals(tmp_path, group, feature, message):
    analysis = zorvane.NetworkAnalysis(network_project(tmp_path))
    analysis.set_target_group(group)
    analysis.set_target_feature(feature)
    with pytest.raises(ValueError, match=message):
        analysis.run()
