"""Records the calls of the network packages' test stand-ins, in order, as JSON in
"quillnet_calls.json" of the current folder: per call its name and per argument its
Python type ("list" also names the types of its items) and its value."""

import json
import os

RECORD = "quillnet_calls.json"
RESULT = "quillnet_fake_result.json"


def _describe(value):
    if isinstance(value, list):
        return {"type": "list", "items": [type(item).__name__ for item in value], "value": value}
    return {"type": type(value).__name__, "value": value}


def record(name, args):
    calls = []
    if os.path.exists(RECORD):
        with open(RECORD) as source:
            calls = json.load(source)
    calls.append({"call": name, "args": [_describe(arg) for arg in args]})
    with open(RECORD, "w") as out:
        json.dump(calls, out)


def result(key, default):
    """What the test asked this call to return ("quillnet_fake_result.json"), else the default."""
    if os.path.exists(RESULT):
        with open(RESULT) as source:
            return json.load(source).get(key, default)
    return default
