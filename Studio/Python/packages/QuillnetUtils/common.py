"""Reporting to the embedding application and safe file replacement."""

import os

# Progress and abort go through the logger the application gave the statistics package.
from zorvane.utils import check_abort, progress  # noqa: F401 (re-exported)

SEED = 42


def replace_write(path, write):
    """Writes through ``write(temporary_path)`` in the target's folder, then moves the
    file onto ``path``; a failed write leaves the old file as it was."""
    folder, name = os.path.split(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    temporary = os.path.join(folder, ".%s.%d.tmp" % (name, os.getpid()))
    try:
        write(temporary)
        os.replace(temporary, path)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def write_text(path, text):
    def write(temporary):
        with open(temporary, "w", newline="") as out:
            out.write(text)

    replace_write(path, write)


def torch_save(obj, path):
    import torch

    replace_write(path, lambda temporary: torch.save(obj, temporary))
