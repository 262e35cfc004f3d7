"""Data augmentation for the image-to-shape network: new training shapes sampled from the
principal components of the original shapes' particles.

Deterministic (every draw is seeded with 42). Progress and abort go through the logger
that ``zorvane.utils`` keeps for the embedding application; every file is written under a
temporary name in its folder and moved into place with ``os.replace``.
"""

from Corvello.augmentation import runDataAugmentation, visualizeAugmentation

__all__ = ["runDataAugmentation", "visualizeAugmentation"]
