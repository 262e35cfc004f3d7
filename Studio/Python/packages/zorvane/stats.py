"""Group statistics of shape models: per-particle p-values of the difference between two
groups and the linear discriminant between them.

Everything here is deterministic: the permutations come from numpy.random.default_rng(42).
Long loops report their fraction done and stop with RuntimeError("aborted") when the
application asks them to (see utils).
"""

import numpy as np
import scipy.stats

from . import utils

_SEED = 42


def _points(group, name):
    """A group matrix (3P rows: x, y, z of every particle; one column per shape) as an
    array of shape (P, 3, shapes)."""
    array = np.asarray(group, dtype=np.float64)
    if array.ndim != 2:
        raise ValueError(f"{name} must be a two-dimensional array, not {array.ndim}-dimensional")
    if array.shape[0] % 3 != 0:
        raise ValueError(f"{name} must have 3 rows per particle, not {array.shape[0]} rows")
    return array.reshape(array.shape[0] // 3, 3, array.shape[1])


def hotelling_t2(points, first):
    """Two-sample Hotelling T-squared of every particle at once.

    points: (P, 3, N) positions of N shapes; first: boolean (N,), True for the shapes of
    the first group. Returns (P,) statistics. A particle whose pooled covariance is
    singular (for example all shapes agree on it) gets a tiny ridge, so its statistic
    stays finite.
    """
    a = points[:, :, first]
    b = points[:, :, ~first]
    na = a.shape[2]
    nb = b.shape[2]
    mean_a = a.mean(axis=2)
    mean_b = b.mean(axis=2)
    da = a - mean_a[:, :, None]
    db = b - mean_b[:, :, None]
    pooled = (np.einsum("pin,pjn->pij", da, da) + np.einsum("pin,pjn->pij", db, db)) / (na + nb - 2)
    ridge = 1e-9 * np.trace(pooled, axis1=1, axis2=2) / 3.0 + 1e-300
    pooled += ridge[:, None, None] * np.eye(3)
    difference = mean_a - mean_b
    solved = np.linalg.solve(pooled, difference[:, :, None])[:, :, 0]
    return (na * nb / (na + nb)) * np.einsum("pi,pi->p", difference, solved)


def compute_pvalues_for_group_difference_studio(group1, group2, n_perm):
    """Per particle, the permutation p-value of the two-sample Hotelling T-squared of its
    x, y and z between the two groups.

    group1, group2: one column per shape, 3P rows (x, y, z of every particle, particle
    after particle); each group needs at least 2 shapes. n_perm: the number of label
    shuffles. Returns a (P, 1) float64 array: (1 + shuffles whose statistic reaches the
    observed one) / (1 + n_perm).
    """
    a = _points(group1, "group1")
    b = _points(group2, "group2")
    if a.shape[0] != b.shape[0]:
        raise ValueError(f"the groups have different particle counts: {a.shape[0]} and {b.shape[0]}")
    if a.shape[2] < 2 or b.shape[2] < 2:
        raise ValueError("each group needs at least 2 shapes")
    n_perm = int(n_perm)
    if n_perm < 0:
        raise ValueError("the number of permutations must not be negative")

    points = np.concatenate([a, b], axis=2)
    labels = np.zeros(points.shape[2], dtype=bool)
    labels[: a.shape[2]] = True
    observed = hotelling_t2(points, labels)
    # Rounding may make a shuffle that reproduces the observed split differ in the last bits.
    reach = observed * (1.0 - 1e-12)

    rng = np.random.default_rng(_SEED)
    count = np.zeros(points.shape[0])
    for k in range(n_perm):
        utils.check_abort()
        shuffled = rng.permutation(labels)
        count += hotelling_t2(points, shuffled) >= reach
        utils.progress((k + 1) / n_perm)
    pvalues = (count + 1.0) / (n_perm + 1.0)
    return pvalues.reshape(-1, 1).astype(np.float64)


def _density(values, grid, fallback_sigma, min_width):
    """A Gaussian kernel density of the values on the grid (Scott's bandwidth, widened to
    at least `min_width` so that the grid resolves it); a normal density where no kernel
    density fits (fewer than 2 values, or all equal)."""
    spread = np.std(values, ddof=1) if values.size >= 2 else 0.0
    if spread > 0:
        try:
            factor = max(values.size ** -0.2, min_width / spread)
            return scipy.stats.gaussian_kde(values, bw_method=factor)(grid)
        except (np.linalg.LinAlgError, ValueError):
            pass
    sigma = spread if spread > 0 else fallback_sigma
    return scipy.stats.norm.pdf(grid, loc=values.mean(), scale=max(sigma, min_width))


def lda_loadings(group1_scores, group2_scores):
    """The Fisher discriminant between two groups of shapes in mode space.

    group1_scores, group2_scores: one column per shape, one row per principal mode. The
    direction is (S_w + 1e-6 I)^-1 (mu1 - mu2), normalised, with S_w the within-group
    scatter; every shape is projected onto it. Per group, the density of the projections
    on 100 points spanning both groups +- 3 sigma (sigma: the larger group standard
    deviation, at least a twentieth of the spread of all projections).

    Returns x1, x2, pdf1, pdf2, map1, map2 as two-dimensional (n, 1) arrays: the grid of
    each density, the densities and the projected shapes of each group.
    """
    a = np.asarray(group1_scores, dtype=np.float64)
    b = np.asarray(group2_scores, dtype=np.float64)
    if a.ndim != 2 or b.ndim != 2:
        raise ValueError("the scores must be two-dimensional arrays")
    if a.shape[0] != b.shape[0] or a.shape[0] == 0:
        raise ValueError(f"the groups need the same, non-zero number of modes: {a.shape[0]} and {b.shape[0]}")
    if a.shape[1] == 0 or b.shape[1] == 0:
        raise ValueError("each group needs at least one shape")

    mean_a = a.mean(axis=1)
    mean_b = b.mean(axis=1)
    ca = a - mean_a[:, None]
    cb = b - mean_b[:, None]
    within = ca @ ca.T + cb @ cb.T
    direction = np.linalg.solve(within + 1e-6 * np.eye(a.shape[0]), mean_a - mean_b)
    norm = np.linalg.norm(direction)
    if norm > 0:
        direction /= norm
    map1 = direction @ a
    map2 = direction @ b

    # With fewer shapes than modes the groups may project almost onto single points far
    # apart: sigma is kept at a twentieth of the whole spread at least, and no density is
    # narrower than two grid steps, so that each one still integrates to 1 on the grid.
    both = np.concatenate([map1, map2])
    spreads = [np.std(m, ddof=1) for m in (map1, map2) if m.size >= 2]
    sigma = max(spreads + [np.ptp(both) / 20.0])
    if not sigma > 0:
        sigma = 1.0
    grid = np.linspace(both.min() - 3.0 * sigma, both.max() + 3.0 * sigma, 100)
    min_width = 2.0 * (grid[1] - grid[0])
    pdf1 = _density(map1, grid, sigma, min_width)
    pdf2 = _density(map2, grid, sigma, min_width)

    column = lambda v: np.asarray(v, dtype=np.float64).reshape(-1, 1)  # noqa: E731
    return column(grid), column(grid.copy()), column(pdf1), column(pdf2), column(map1), column(map2)
