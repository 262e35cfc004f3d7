"""The configuration, the network, its training and its predictions."""

import ast
import json
import math
import os

import numpy as np

from QuillnetUtils.common import SEED, check_abort, progress, replace_write, torch_save, write_text

EXAMPLES = ("best", "median", "worst")


def prepareConfigFile(config_file, model_name, num_dims, out_dir, loader_dir, aug_dir, epochs=100,
                      learning_rate=0.001, decay_lr=True, fine_tune=True, fine_tune_epochs=2,
                      fine_tune_learning_rate=0.001):
    """Writes the JSON configuration that training and testing read."""
    config = {
        "model_name": str(model_name),
        "num_latent_dim": int(num_dims),
        "paths": {"out_dir": str(out_dir), "loader_dir": str(loader_dir), "aug_dir": str(aug_dir)},
        "trainer": {"epochs": int(epochs), "learning_rate": float(learning_rate), "decay_lr": bool(decay_lr)},
        "fine_tune": {"enabled": bool(fine_tune), "epochs": int(fine_tune_epochs),
                      "learning_rate": float(fine_tune_learning_rate)},
    }
    write_text(str(config_file), json.dumps(config, indent=2) + "\n")


def _read_config(config_file):
    with open(config_file) as source:
        config = json.load(source)
    model_dir = os.path.join(config["paths"]["out_dir"], config["model_name"])
    return config, model_dir


def _network(num_dims):
    import torch
    from torch import nn

    torch.manual_seed(SEED)
    return nn.Sequential(
        nn.Conv3d(1, 4, kernel_size=3, stride=2, padding=1),
        nn.ReLU(),
        nn.AdaptiveAvgPool3d(2),
        nn.Flatten(),
        nn.Linear(4 * 8, num_dims),
    )


def _pca(particles, num_dims):
    mean = particles.mean(axis=0)
    centred = particles - mean
    _, singular, components = np.linalg.svd(centred, full_matrices=False)
    available = max(1, int(np.count_nonzero(singular > 1e-9 * max(singular.max(initial=0.0), 1e-300))))
    dims = available if num_dims <= 0 else min(int(num_dims), available)
    basis = components[:dims]
    scores = centred @ basis.T
    scale = scores.std(axis=0)
    scale[scale <= 0] = 1.0
    return mean, basis, scale


def _to_particles(model, images, pca):
    import torch

    mean, basis, scale = pca
    with torch.no_grad():
        scores = model(images).double().numpy() * scale
    return mean + scores @ basis


def _write_particles(path, vector):
    replace_write(path, lambda temporary: np.savetxt(temporary, vector.reshape(-1, 3), fmt="%.8f"))


def _write_log(path, rows):
    lines = ["epoch,train_loss,val_loss"] + ["%d,%.6g,%s" % (e, t, "" if v is None else "%.6g" % v) for e, t, v in rows]
    write_text(path, "\n".join(lines) + "\n")


def _write_plot(path, rows):
    import matplotlib

    matplotlib.use("agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(5, 4), dpi=80)
    epochs = [row[0] for row in rows]
    axes.plot(epochs, [row[1] for row in rows], label="training", color="#1f77b4")
    validation = [(row[0], row[2]) for row in rows if row[2] is not None]
    if validation:
        axes.plot([v[0] for v in validation], [v[1] for v in validation], label="validation", color="#ff7f0e")
    axes.set_xlabel("epoch")
    axes.set_ylabel("loss")
    axes.set_title("Training")
    axes.legend()
    figure.tight_layout()
    replace_write(path, lambda temporary: figure.savefig(temporary, format="png"))
    plt.close(figure)


def _write_examples(folder, prefix, predicted, truth):
    """The best, median and worst prediction of a set, with the error of each particle."""
    if len(truth) == 0:
        return
    errors = np.linalg.norm((predicted - truth).reshape(len(truth), -1, 3), axis=2)
    order = np.argsort(errors.mean(axis=1), kind="stable")
    for name, position in zip(EXAMPLES, (0, len(order) // 2, len(order) - 1)):
        index = order[position]
        _write_particles(os.path.join(folder, "%s_%s.particles" % (prefix, name)), predicted[index])
        write_text(os.path.join(folder, "%s_%s.scalars" % (prefix, name)),
                   "\n".join("%.8f" % value for value in errors[index]) + "\n")


def trainQuillnet(config_file):
    """Fits the network from image to PCA scores and writes, under the model folder,
    "train_log.csv", "training_plot.png", the model and the six examples."""
    import torch

    config, model_dir = _read_config(config_file)
    loader_dir = config["paths"]["loader_dir"]
    train = torch.load(os.path.join(loader_dir, "train.torch"), weights_only=True)
    validation = torch.load(os.path.join(loader_dir, "validation.torch"), weights_only=True)
    particles = train["particles"].numpy()
    if len(particles) == 0:
        raise ValueError("the training loader holds no samples")
    pca = _pca(particles, int(config["num_latent_dim"]))
    mean, basis, scale = pca
    targets = torch.from_numpy(((particles - mean) @ basis.T) / scale).float()
    val_targets = torch.from_numpy(((validation["particles"].numpy() - mean) @ basis.T) / scale).float()

    model = _network(basis.shape[0])
    trainer, fine = config["trainer"], config["fine_tune"]
    epochs = max(int(trainer["epochs"]), 0)
    fine_epochs = max(int(fine["epochs"]), 0) if fine["enabled"] else 0
    total = max(epochs + fine_epochs, 1)
    batch = int(train.get("batch_size", 1))
    generator = torch.Generator().manual_seed(SEED)
    loss_function = torch.nn.MSELoss()
    images, val_images = train["images"], validation["images"]
    os.makedirs(os.path.join(model_dir, "examples"), exist_ok=True)
    log_path = os.path.join(model_dir, "train_log.csv")

    rows = []
    phases = [(epochs, float(trainer["learning_rate"]), bool(trainer["decay_lr"])),
              (fine_epochs, float(fine["learning_rate"]), False)]
    for phase_epochs, rate, decay in phases:
        if phase_epochs == 0:
            continue
        optimizer = torch.optim.Adam(model.parameters(), lr=rate)
        scheduler = torch.optim.lr_scheduler.ExponentialLR(optimizer, gamma=0.95) if decay else None
        for _ in range(phase_epochs):
            check_abort()
            model.train()
            order = torch.randperm(len(images), generator=generator)
            summed = 0.0
            for start in range(0, len(order), batch):
                rows_of_batch = order[start:start + batch]
                optimizer.zero_grad()
                loss = loss_function(model(images[rows_of_batch]), targets[rows_of_batch])
                loss.backward()
                optimizer.step()
                summed += float(loss) * len(rows_of_batch)
            if scheduler is not None:
                scheduler.step()
            model.eval()
            val_loss = None
            if len(val_images):
                with torch.no_grad():
                    val_loss = float(loss_function(model(val_images), val_targets))
            train_loss = summed / len(order)
            if not math.isfinite(train_loss):
                raise RuntimeError("training diverged")
            rows.append((len(rows) + 1, train_loss, val_loss))
            _write_log(log_path, rows)
            progress(len(rows) / total)

    torch_save({"state": model.state_dict(), "pca": [torch.from_numpy(a) for a in (mean, basis, scale)],
                "dims": int(basis.shape[0])},
               os.path.join(model_dir, "best_model.torch"))
    _write_plot(os.path.join(model_dir, "training_plot.png"), rows or [(0, 0.0, None)])
    model.eval()
    examples = os.path.join(model_dir, "examples")
    _write_examples(examples, "validation", _to_particles(model, val_images, pca) if len(val_images) else [],
                    validation["particles"].numpy())
    _write_examples(examples, "train", _to_particles(model, images, pca), particles)
    progress(1.0)


def testQuillnet(config_file):
    """Predicts the particles of every test subject named in "test_names.txt" of the
    loader folder, as "test_predictions/FT_Predictions/predicted_ft_<index>.particles"
    under the model folder."""
    import torch

    config, model_dir = _read_config(config_file)
    loader_dir = config["paths"]["loader_dir"]
    saved = torch.load(os.path.join(model_dir, "best_model.torch"), weights_only=True)
    model = _network(int(saved["dims"]))
    model.load_state_dict(saved["state"])
    model.eval()
    pca = tuple(array.numpy() for array in saved["pca"])
    test = torch.load(os.path.join(loader_dir, "test.torch"), weights_only=True)
    with open(os.path.join(loader_dir, "test_names.txt")) as source:
        names = ast.literal_eval(source.read())
    if not isinstance(names, list):
        raise ValueError("test_names.txt holds no list")
    names = [str(name) for name in names]
    for name in names:
        # The names become file names: subject indices only.
        if not name.isdigit():
            raise ValueError("test_names.txt: %r is not a subject index" % name)
    folder = os.path.join(model_dir, "test_predictions", "FT_Predictions")
    os.makedirs(folder, exist_ok=True)
    images = test["images"]
    count = min(len(names), len(images))
    for position in range(count):
        check_abort()
        predicted = _to_particles(model, images[position:position + 1], pca)[0]
        _write_particles(os.path.join(folder, "predicted_ft_%s.particles" % names[position]), predicted)
        progress((position + 1) / count)
    progress(1.0)
