"""Sampling new shapes in the space of the principal components of the originals."""

import csv
import io
import os

import numpy as np

# Progress and abort go through the logger the application gave the statistics package.
from zorvane.utils import check_abort as _check_abort
from zorvane.utils import progress as _progress

SEED = 42
SAMPLERS = ("gaussian", "mixture", "kde")


def _replace_write(path, write):
    """Writes through ``write(temporary_path)`` and moves the file onto ``path``."""
    folder, name = os.path.split(path)
    temporary = os.path.join(folder, ".%s.%d.tmp" % (name, os.getpid()))
    try:
        write(temporary)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def _write_text(path, text):
    def write(temporary):
        with open(temporary, "w", newline="") as out:
            out.write(text)

    _replace_write(path, write)


def _read_particles(path):
    values = np.loadtxt(path, dtype=np.float64, ndmin=2)
    if values.shape[1] != 3:
        raise ValueError("%s: expected three coordinates per line" % path)
    return values.reshape(-1)


def _pca(matrix):
    """The mean, the components (rows) and the variance of each component."""
    mean = matrix.mean(axis=0)
    centred = matrix - mean
    _, singular, components = np.linalg.svd(centred, full_matrices=False)
    variance = singular ** 2 / max(matrix.shape[0] - 1, 1)
    return mean, components, variance


def _dimension_count(variance, num_dim, percent_variability):
    available = max(int(np.count_nonzero(variance > 1e-12 * max(variance.max(initial=0.0), 1e-300))), 1)
    if num_dim > 0:
        return min(int(num_dim), available)
    total = variance.sum()
    if total <= 0:
        return 1
    cumulative = np.cumsum(variance) / total
    reached = int(np.searchsorted(cumulative, float(percent_variability) - 1e-12) + 1)
    return max(1, min(reached, available))


def _sample_scores(scores, count, sampler, mixture_num):
    rng = np.random.default_rng(SEED)
    if count <= 0:
        return np.zeros((0, scores.shape[1]))
    if sampler == "gaussian":
        mean = scores.mean(axis=0)
        cov = np.atleast_2d(np.cov(scores, rowvar=False)) if scores.shape[0] > 1 else np.eye(scores.shape[1])
        return rng.multivariate_normal(mean, cov, size=count, method="eigh")
    if sampler == "mixture":
        from sklearn.mixture import GaussianMixture

        limit = max(1, min(4, scores.shape[0]))
        if mixture_num and mixture_num > 0:
            candidates = [min(int(mixture_num), limit)]
        else:
            candidates = range(1, limit + 1)
        best = None
        for components in candidates:
            model = GaussianMixture(n_components=components, covariance_type="full", reg_covar=1e-6,
                                    random_state=SEED).fit(scores)
            bic = model.bic(scores)
            if best is None or bic < best[0]:
                best = (bic, model)
        samples, _ = best[1].sample(count)
        # The mixture returns its samples grouped by component: mix them back, reproducibly.
        return samples[rng.permutation(count)]
    if sampler == "kde":
        from sklearn.neighbors import KernelDensity

        spread = float(np.mean(scores.std(axis=0))) or 1.0
        bandwidth = spread * scores.shape[0] ** (-1.0 / (scores.shape[1] + 4))
        model = KernelDensity(kernel="gaussian", bandwidth=bandwidth).fit(scores)
        return model.sample(count, random_state=SEED)
    raise ValueError("unknown sampler type: %r (expected one of %s)" % (sampler, ", ".join(SAMPLERS)))


def runDataAugmentation(out_dir, img_list, point_list, num_samples=3, num_dim=0, percent_variability=0.95,
                        sampler_type="kde", mixture_num=0, processes=1, world_point_list=None):
    """Samples ``num_samples`` new shapes from the PCA scores of the shapes in ``point_list``.

    Writes the new particle files into "Generated-Particles/" of ``out_dir`` and the table
    "TotalData.csv" there (no title line; per line the image, the particle file and the PCA
    scores; the originals first, then each generated shape with the image of its nearest
    original). Returns the number of PCA dimensions used: ``num_dim``, or when 0 the fewest
    reaching ``percent_variability``.
    """
    sampler = str(sampler_type).lower()
    if sampler not in SAMPLERS:
        raise ValueError("unknown sampler type: %r (expected one of %s)" % (sampler_type, ", ".join(SAMPLERS)))
    point_list = [str(p) for p in point_list]
    img_list = [str(i) for i in img_list]
    if not point_list:
        raise ValueError("no particle files to augment")
    os.makedirs(out_dir, exist_ok=True)
    generated_dir = os.path.join(out_dir, "Generated-Particles")
    os.makedirs(generated_dir, exist_ok=True)

    _progress(0.0)
    shapes = []
    for path in point_list:
        _check_abort()
        shapes.append(_read_particles(path))
    if len({shape.size for shape in shapes}) != 1:
        raise ValueError("the particle files hold different numbers of particles")
    matrix = np.vstack(shapes)
    mean, components, variance = _pca(matrix)
    dims = _dimension_count(variance, int(num_dim), float(percent_variability))
    basis = components[:dims]
    scores = (matrix - mean) @ basis.T
    _progress(0.2)

    _check_abort()
    generated = _sample_scores(scores, int(num_samples), sampler, int(mixture_num or 0))
    _progress(0.4)

    lines = []
    for index, path in enumerate(point_list):
        image = img_list[index] if index < len(img_list) else ""
        lines.append([image, path] + list(scores[index]))
    for index, sample in enumerate(generated):
        _check_abort()
        particles = (mean + sample @ basis).reshape(-1, 3)
        path = os.path.join(generated_dir, "Generated_sample_%d.particles" % index)
        _replace_write(path, lambda temporary: np.savetxt(temporary, particles, fmt="%.8f"))
        nearest = int(np.argmin(np.linalg.norm(scores - sample, axis=1)))
        image = img_list[nearest] if nearest < len(img_list) else ""
        lines.append([image, path] + list(sample))
        _progress(0.4 + 0.5 * (index + 1) / len(generated))

    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    for line in lines:
        writer.writerow(line[:2] + ["%.8g" % value for value in line[2:]])
    _write_text(os.path.join(out_dir, "TotalData.csv"), text.getvalue())
    _progress(1.0)
    return int(dims)


def _read_total_data(data_csv):
    originals, generated = [], []
    with open(data_csv, newline="") as source:
        for row in csv.reader(source):
            if len(row) < 3:
                continue
            value = float(row[2])
            (generated if "Generated" in ",".join(row) else originals).append(value)
    return originals, generated


def visualizeAugmentation(data_csv, viz_type="violin", show=False):
    """Plots the first PCA score of the original and of the generated shapes as
    "violin.png" beside ``data_csv``. ``show`` is accepted and ignored: there is no window."""
    if str(viz_type) != "violin":
        raise ValueError("unknown visualization type: %r" % (viz_type,))
    import matplotlib

    matplotlib.use("agg")
    import matplotlib.pyplot as plt

    originals, generated = _read_total_data(data_csv)
    figure, axes = plt.subplots(figsize=(5, 4), dpi=80)
    groups = [("Original", originals, "#1f77b4"), ("Generated", generated, "#ff7f0e")]
    for position, (name, values, colour) in enumerate(groups, start=1):
        if len(values) > 1 and np.ptp(values) > 0:
            parts = axes.violinplot([values], positions=[position], showmeans=True)
            for body in parts["bodies"]:
                body.set_facecolor(colour)
                body.set_alpha(0.7)
        elif values:
            axes.scatter([position] * len(values), values, color=colour)
    axes.set_xticks([1, 2])
    axes.set_xticklabels([name for name, _, _ in groups])
    axes.set_ylabel("PCA score 1")
    axes.set_title("Original and generated data")
    figure.tight_layout()
    target = os.path.join(os.path.dirname(data_csv), "violin.png")
    _replace_write(target, lambda temporary: figure.savefig(temporary, format="png"))
    plt.close(figure)
