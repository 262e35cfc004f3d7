"""Loaders, configuration, training and testing of the image-to-shape network: a tiny 3-D
convolutional network on the CPU that predicts a shape's PCA scores from its image.

Deterministic (seeded with 42). Progress and abort go through the logger that
``zorvane.utils`` keeps for the embedding application; every file is written under a
temporary name in its folder and moved into place with ``os.replace``.
"""

from QuillnetUtils.loaders import getTestLoader, getTrainValLoaders
from QuillnetUtils.network import prepareConfigFile, testQuillnet, trainQuillnet

__all__ = ["getTrainValLoaders", "getTestLoader", "prepareConfigFile", "trainQuillnet", "testQuillnet"]
