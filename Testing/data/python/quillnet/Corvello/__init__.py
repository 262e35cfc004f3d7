"""Test stand-in of the augmentation package: records its calls."""

from quillnet_record import record, result


def runDataAugmentation(*args):
    record("runDataAugmentation", args)
    return result("dims", 5)


def visualizeAugmentation(*args):
    record("visualizeAugmentation", args)
