"""The network panel's packages on a tiny study: augmentation (dimension count, samplers,
data table, violin plot), loaders reading NRRD images through zorvane_py, training for
two epochs and testing; determinism, progress and abort through the logger, and no
temporary file left behind."""
import ast
import os

import numpy as np
import pytest

import Corvello
import QuillnetUtils
import zorvane_py as zv
from zorvane import utils

SUBJECTS = 6


class Logger:
    """Stands in for the application's logger; asks for an abort after `abort_after` checks."""

    def __init__(self, abort_after=None):
        self.fractions = []
        self.checks = 0
        self.abort_after = abort_after

    def log(self, text):
        pass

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


@pytest.fixture
def study(tmp_path, monkeypatch):
    """Six subjects: a 12^3 NRRD ellipsoid and 16 particles on a matching ellipsoid each,
    the scale growing mostly along x."""
    monkeypatch.chdir(tmp_path)
    rng = np.random.default_rng(3)
    grid = np.indices((12, 12, 12)).astype(np.float32) - 5.5
    directions = rng.normal(size=(16, 3))
    directions /= np.linalg.norm(directions, axis=1, keepdims=True)
    images, particles = [], []
    for s in range(SUBJECTS):
        radii = np.array([3.0 + 0.3 * s, 3.0, 3.0 - 0.1 * s])
        inside = ((grid / radii[:, None, None, None]) ** 2).sum(axis=0) <= 1.0
        zv.Image(np.ascontiguousarray(inside.astype(np.float32))).write("s%d.nrrd" % s)
        np.savetxt("s%d.particles" % s, directions * radii + rng.normal(scale=0.01, size=(16, 3)))
        images.append("s%d.nrrd" % s)
        particles.append("s%d.particles" % s)
    return images, particles


def leftovers(folder):
    return [name for _, _, files in os.walk(folder) for name in files if name.endswith(".tmp")]


def test_augmentation_writes_the_table_and_returns_the_dimensions(study, logger):
    images, particles = study
    dims = Corvello.runDataAugmentation("aug/", images[:5], particles, 4, 0, 0.9, "gaussian", 0, 2, None)
    assert isinstance(dims, int) and dims >= 1
    lines = open("aug/TotalData.csv").read().splitlines()
    assert len(lines) == len(particles) + 4
    fields = [line.split(",") for line in lines]
    assert all(len(f) == 2 + dims for f in fields)
    assert [f[1] for f in fields[:6]] == particles
    # The subject without an image keeps an empty image field; generated shapes take the
    # image of their nearest original.
    assert fields[5][0] == "" and fields[0][0] == "s0.nrrd"
    for f in fields[6:]:
        assert "Generated" in f[1] and f[0] in images[:5]
        assert np.loadtxt(f[1]).shape == (16, 3)
    assert logger.fractions[0] == 0.0 and logger.fractions[-1] == 1.0
    assert Corvello.runDataAugmentation("aug2/", images, particles, 4, 2, 0.9, "gaussian", 0, 2, None) == 2
    Corvello.visualizeAugmentation("aug/TotalData.csv", "violin", False)
    assert open("aug/violin.png", "rb").read(8) == b"\x89PNG\r\n\x1a\n"
    assert leftovers(".") == []


@pytest.mark.parametrize("sampler", ["gaussian", "mixture", "kde"])
def test_every_sampler_is_deterministic(study, sampler):
    images, particles = study
    Corvello.runDataAugmentation("a/", images, particles, 3, 2, 0.95, sampler, 0, 1, None)
    Corvello.runDataAugmentation("b/", images, particles, 3, 2, 0.95, sampler, 0, 1, None)
    first = [line.split(",", 2)[2] for line in open("a/TotalData.csv")]
    assert first == [line.split(",", 2)[2] for line in open("b/TotalData.csv")]


def test_bad_sampler_and_abort_raise(study):
    images, particles = study
    with pytest.raises(ValueError, match="sampler"):
        Corvello.runDataAugmentation("a/", images, particles, 3, 2, 0.95, "uniform", 0, 1, None)
    utils.set_zv_logger(Logger(abort_after=2))
    try:
        with pytest.raises(RuntimeError, match="aborted"):
            Corvello.runDataAugmentation("a/", images, particles, 3, 2, 0.95, "gaussian", 0, 1, None)
    finally:
        utils.set_zv_logger(None)


def run_all(images, particles, epochs=2):
    dims = Corvello.runDataAugmentation("quillnet/Augmentation/", images[:4], particles[:4], 3, 2, 0.95,
                                        "gaussian", 0, 1, None)
    QuillnetUtils.getTrainValLoaders("quillnet/TorchDataLoaders/", "quillnet/Augmentation/TotalData.csv", 2, 0.75,
                                     "quillnet/DownsampledImages/", 0.8)
    QuillnetUtils.getTestLoader("quillnet/TorchDataLoaders/", images[4:], 0.75, "quillnet/DownsampledImages/")
    QuillnetUtils.prepareConfigFile("quillnet/configuration.json", "model", dims, "quillnet/",
                                    "quillnet/TorchDataLoaders/", "quillnet/Augmentation/", epochs, 0.01, True, True,
                                    1, 0.001)
    QuillnetUtils.trainQuillnet("quillnet/configuration.json")
    with open("quillnet/TorchDataLoaders/test_names.txt", "w") as out:
        out.write("['4', '5']")
    QuillnetUtils.testQuillnet("quillnet/configuration.json")


def test_training_and_testing_write_the_panels_files(study, logger):
    images, particles = study
    run_all(images, particles)
    model = "quillnet/model/"
    log = open(model + "train_log.csv").read().splitlines()
    assert log[0] == "epoch,train_loss,val_loss"
    assert [line.split(",")[0] for line in log[1:]] == ["1", "2", "3"]
    assert open(model + "training_plot.png", "rb").read(8) == b"\x89PNG\r\n\x1a\n"
    for part in ("validation", "train"):
        for rank in ("best", "median", "worst"):
            assert np.loadtxt("%sexamples/%s_%s.particles" % (model, part, rank)).shape == (16, 3)
            assert np.loadtxt("%sexamples/%s_%s.scalars" % (model, part, rank)).shape == (16,)
    predictions = sorted(os.listdir(model + "test_predictions/FT_Predictions"))
    assert predictions == ["predicted_ft_4.particles", "predicted_ft_5.particles"]
    assert os.listdir("quillnet/DownsampledImages")
    assert ast.literal_eval(open("quillnet/TorchDataLoaders/test_names.txt").read()) == ["4", "5"]
    assert logger.fractions[-1] == 1.0
    assert leftovers(".") == []

    first = open(model + "test_predictions/FT_Predictions/predicted_ft_4.particles").read()
    run_all(images, particles)
    assert open(model + "test_predictions/FT_Predictions/predicted_ft_4.particles").read() == first


def test_testing_takes_only_subject_indices_as_names(study):
    images, particles = study
    run_all(images, particles, epochs=1)
    with open("quillnet/TorchDataLoaders/test_names.txt", "w") as out:
        out.write("['../../escape']")
    with pytest.raises(ValueError, match="subject index"):
        QuillnetUtils.testQuillnet("quillnet/configuration.json")
    assert not os.path.exists("escape.particles")
