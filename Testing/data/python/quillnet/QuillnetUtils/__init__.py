"""Test stand-in of the network package: records its calls."""

from quillnet_record import record


def getTrainValLoaders(*args):
    record("getTrainValLoaders", args)


def getTestLoader(*args):
    record("getTestLoader", args)


def prepareConfigFile(*args):
    record("prepareConfigFile", args)


def trainQuillnet(*args):
    record("trainQuillnet", args)


def testQuillnet(*args):
    record("testQuillnet", args)
