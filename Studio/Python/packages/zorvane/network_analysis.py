"""The network analysis of a project: how the particles' distance to the mean shape
differs between the two groups of a group column."""

import os

import numpy as np

from . import utils

_SEED = 42


def _read_particles(project, subject):
    """A subject's world particles of every domain, one after another, as (P, 3)."""
    folder = os.path.dirname(project.get_filename() or "")
    parts = []
    for name in subject.get_world_particle_filenames():
        path = name
        if not os.path.isabs(path) and folder and os.path.exists(os.path.join(folder, path)):
            path = os.path.join(folder, path)
        points = np.loadtxt(path, ndmin=2)
        if points.shape[1] < 3:
            raise ValueError(f"{name}: a particle needs 3 coordinates")
        parts.append(points[:, :3])
    if not parts:
        raise ValueError(f"subject {subject.get_display_name()!r} has no particle files")
    return np.concatenate(parts, axis=0)


def _welch_t(distances, first):
    """Per particle, Welch's t of the distances of the first group against the others;
    0 where both groups have no spread."""
    a = distances[:, first]
    b = distances[:, ~first]
    spread = np.sqrt(a.var(axis=1, ddof=1) / a.shape[1] + b.var(axis=1, ddof=1) / b.shape[1])
    difference = a.mean(axis=1) - b.mean(axis=1)
    return np.divide(difference, spread, out=np.zeros_like(difference), where=spread > 0)


class NetworkAnalysis:
    """Per particle, Welch's t of the distance to the mean position between the first
    two values (sorted) of the target group column; subjects with other values are left
    out.

    After run():
    - particle_network_values: (P, 1) the t-values;
    - particle_spm_values: (P, 1) the t-values whose permutation p-value (two-sided,
      num_iterations label shuffles) is below the p-value of interest, 0 elsewhere.

    The target feature must be one of the project's feature names; the analysis itself
    does not use its values. The p-value threshold is kept but not used.
    """

    def __init__(self, project):
        self.project = project
        self.target_group = ""
        self.target_feature = ""
        self.pvalue_of_interest = 0.0
        self.pvalue_threshold = 0.0
        self.num_iterations = 0
        self.particle_network_values = np.zeros((0, 1))
        self.particle_spm_values = np.zeros((0, 1))

    def set_target_group(self, group):
        self.target_group = str(group)

    def set_target_feature(self, feature):
        self.target_feature = str(feature)

    def set_pvalue_of_interest(self, value):
        self.pvalue_of_interest = float(value)

    def set_pvalue_threshold(self, value):
        self.pvalue_threshold = float(value)

    def set_num_iterations(self, count):
        self.num_iterations = int(count)

    def run(self):
        features = list(self.project.get_feature_names())
        if self.target_feature not in features:
            raise ValueError(f"unknown feature {self.target_feature!r}; the project has {features}")
        if self.num_iterations < 0:
            raise ValueError("the number of iterations must not be negative")

        subjects = self.project.get_subjects()
        values = [s.get_group_value(self.target_group) for s in subjects]
        levels = sorted({v for v in values if v != ""})
        if len(levels) < 2:
            raise ValueError(f"group {self.target_group!r} needs two values, found {levels}")
        chosen = [i for i, v in enumerate(values) if v in levels[:2]]
        first = np.array([values[i] == levels[0] for i in chosen])
        if first.sum() < 2 or (~first).sum() < 2:
            raise ValueError(f"each of {levels[0]!r} and {levels[1]!r} needs at least 2 subjects")

        positions = [_read_particles(self.project, subjects[i]) for i in chosen]
        counts = {p.shape[0] for p in positions}
        if len(counts) != 1:
            raise ValueError(f"the subjects have different particle counts: {sorted(counts)}")
        positions = np.stack(positions, axis=2)  # (P, 3, N)
        mean = positions.mean(axis=2, keepdims=True)
        distances = np.linalg.norm(positions - mean, axis=1)  # (P, N)

        observed = _welch_t(distances, first)
        reach = np.abs(observed) * (1.0 - 1e-12)
        rng = np.random.default_rng(_SEED)
        count = np.zeros(distances.shape[0])
        for k in range(self.num_iterations):
            utils.check_abort()
            count += np.abs(_welch_t(distances, rng.permutation(first))) >= reach
            utils.progress((k + 1) / self.num_iterations)
        pvalues = (count + 1.0) / (self.num_iterations + 1.0)

        self.particle_network_values = observed.reshape(-1, 1)
        self.particle_spm_values = np.where(pvalues < self.pvalue_of_interest, observed, 0.0).reshape(-1, 1)
