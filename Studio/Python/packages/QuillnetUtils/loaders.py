"""The data loaders: images read through the product's own readers, downsampled, and
saved as tensors under the loader folder together with the particles they belong to."""

import csv
import os

import numpy as np

from QuillnetUtils.common import SEED, check_abort, progress, replace_write, torch_save


def _read_image(path):
    import zorvane_py

    return np.asarray(zorvane_py.Image(str(path)).toArray(copy=True), dtype=np.float32)


def _downsample(image, shape):
    from scipy import ndimage

    factors = [t / s for t, s in zip(shape, image.shape)]
    return ndimage.zoom(image, factors, order=1).astype(np.float32)


def _target_shape(image, down_factor):
    return tuple(max(2, int(round(s * float(down_factor)))) for s in image.shape)


def _downsampled_images(paths, down_factor, down_dir, shape=None, start=0.0, span=1.0):
    """Every image downsampled to one shape (the first image's when none is given), each
    also written as a NumPy file into ``down_dir``."""
    os.makedirs(down_dir, exist_ok=True)
    cache = {}
    images = []
    for count, path in enumerate(paths):
        check_abort()
        if path not in cache:
            image = _read_image(path)
            if shape is None:
                shape = _target_shape(image, down_factor)
            small = _downsample(image, shape)
            name = os.path.splitext(os.path.basename(path))[0]
            if name.endswith(".nii"):
                name = name[:-4]
            replace_write(os.path.join(down_dir, name + ".npy"), lambda temporary, small=small: _save_npy(temporary, small))
            cache[path] = small
        images.append(cache[path])
        progress(start + span * (count + 1) / max(len(paths), 1))
    return images, shape


def _save_npy(path, array):
    with open(path, "wb") as out:
        np.save(out, array)


def _read_particles(path):
    return np.loadtxt(path, dtype=np.float64, ndmin=2).reshape(-1)


def _tensor(images):
    import torch

    return torch.from_numpy(np.stack(images)[:, None].astype(np.float32))


def getTrainValLoaders(loader_dir, data_csv, batch_size=1, down_factor=1.0, down_dir=None, train_split=0.8):
    """Reads the augmented data table (image, particle file, scores per line), splits its
    lines at random (seed 42) into ``train_split`` for training and the rest for
    validation, and saves "train.torch" and "validation.torch" into ``loader_dir``."""
    import torch

    down_dir = down_dir or os.path.join(loader_dir, "DownsampledImages")
    images, particles = [], []
    with open(data_csv, newline="") as source:
        for row in csv.reader(source):
            if len(row) >= 2 and row[0].strip() and row[1].strip():
                images.append(row[0].strip())
                particles.append(row[1].strip())
    if not images:
        raise ValueError("%s lists no image with a particle file" % data_csv)

    progress(0.0)
    arrays, shape = _downsampled_images(images, down_factor, down_dir, span=0.9)
    vectors = np.vstack([_read_particles(path) for path in particles])
    stack = np.stack(arrays)
    mean, std = float(stack.mean()), float(stack.std()) or 1.0

    order = np.random.default_rng(SEED).permutation(len(images))
    cut = int(round(float(train_split) * len(images)))
    cut = min(max(cut, 1), len(images))
    parts = {"train": order[:cut], "validation": order[cut:]}
    os.makedirs(loader_dir, exist_ok=True)
    for name, rows in parts.items():
        torch_save({
            "images": _tensor([(arrays[i] - mean) / std for i in rows]) if len(rows) else torch.zeros((0, 1) + shape),
            "particles": torch.from_numpy(vectors[rows]) if len(rows) else torch.zeros((0, vectors.shape[1]),
                                                                                        dtype=torch.float64),
            "names": [particles[i] for i in rows],
            "batch_size": max(int(batch_size), 1),
            "shape": list(shape),
            "intensity": torch.tensor([mean, std], dtype=torch.float64),
        }, os.path.join(loader_dir, name + ".torch"))
    progress(1.0)


def getTestLoader(loader_dir, test_img_list, down_factor=1.0, down_dir=None):
    """Saves the test images, downsampled like the training images, as "test.torch"."""
    import torch

    down_dir = down_dir or os.path.join(loader_dir, "DownsampledImages")
    train_file = os.path.join(loader_dir, "train.torch")
    shape, intensity = None, (0.0, 1.0)
    if os.path.exists(train_file):
        train = torch.load(train_file, weights_only=True)
        shape, intensity = tuple(train["shape"]), tuple(float(v) for v in train["intensity"])
    paths = [str(path) for path in test_img_list]
    arrays, shape = _downsampled_images(paths, down_factor, down_dir, shape=shape)
    mean, std = intensity
    torch_save({
        "images": _tensor([(a - mean) / std for a in arrays]) if arrays else torch.zeros((0, 1) + tuple(shape or (2, 2, 2))),
        "names": paths,
    }, os.path.join(loader_dir, "test.torch"))
    progress(1.0)
