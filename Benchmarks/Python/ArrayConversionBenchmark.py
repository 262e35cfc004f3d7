"""Times Image(a), toArray() and assign(a) for a 256^3 and an 8^3 float32 array, and
Mesh.setField(a) and Mesh.getField() for 10^6 and 10^3 float64 values.

The conversions hand a buffer over or view it, so their cost must not grow with the
data: each line reports the time per call for both sizes and their ratio (goal: under 2).
Arguments of the other benchmark programs are accepted: --benchmark_filter (a regular
expression on the conversion names) and --benchmark_min_time (seconds per measurement).
"""
import argparse
import functools
import re
import sys
import time

import numpy as np

import zorvane_py as zv

IMAGE_SIZES = (8, 8, 8), (256, 256, 256)
FIELD_SIZES = (1000,), (1000000,)


def arrays(shape, count):
    # Untouched memory: a conversion that copied would have to read every page.
    return [np.empty(shape, np.float32) for _ in range(count)]


def image_from_array(shape, count):
    inputs = arrays(shape, count)
    return inputs, lambda: [zv.Image(a) for a in inputs]


def to_array(shape, count):
    image = zv.Image(np.empty(shape, np.float32))
    return image, lambda: [image.toArray() for _ in range(count)]


def assign(shape, count):
    image = zv.Image(np.empty(shape, np.float32))
    inputs = arrays(shape, count)
    # The arrays keep the buffers they gave away, so no memory is released while timed.
    return (image, inputs), lambda: [image.assign(a) for a in inputs]


@functools.lru_cache(maxsize=None)
def points_only_mesh(count):
    # One point per field value, so that setting a field prints no size warning.
    return zv.Mesh(np.zeros((count, 3)), np.array([[0, 1, 2]], np.int32))


def set_field(shape, count):
    mesh = points_only_mesh(shape[0]).copy()
    inputs = [np.empty(shape, np.float64) for _ in range(count)]
    names = [f"f{i}" for i in range(count)]
    return (mesh, inputs), lambda: [mesh.setField(n, a, zv.Mesh.Point) for n, a in zip(names, inputs)]


def get_field(shape, count):
    mesh = points_only_mesh(shape[0]).copy()
    mesh.setField("f", np.empty(shape, np.float64), zv.Mesh.Point)
    return mesh, lambda: [mesh.getField("f", zv.Mesh.Point) for _ in range(count)]


CONVERSIONS = [("Image(a)", image_from_array, 20, IMAGE_SIZES), ("toArray()", to_array, 2000, IMAGE_SIZES),
               ("assign(a)", assign, 20, IMAGE_SIZES), ("setField(a)", set_field, 50, FIELD_SIZES),
               ("getField()", get_field, 2000, FIELD_SIZES)]


def seconds_per_call(prepare, shape, count, min_time):
    best = float("inf")
    spent = 0.0
    rounds = 0
    while rounds < 5 or spent < min_time:
        kept, run = prepare(shape, count)
        start = time.perf_counter()
        results = run()
        elapsed = time.perf_counter() - start
        del results, kept
        best = min(best, elapsed / count)
        spent += elapsed
        rounds += 1
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--benchmark_filter", default=".")
    parser.add_argument("--benchmark_min_time", type=float, default=0.2)
    args, _ = parser.parse_known_args()
    pattern = re.compile(args.benchmark_filter)

    print(f"{'conversion':<13}{'sizes':<22}{'small (us)':>12}{'large (us)':>12}{'ratio':>8}")
    for name, prepare, count, (small_shape, large_shape) in CONVERSIONS:
        if not pattern.search(name):
            continue
        small = seconds_per_call(prepare, small_shape, count, args.benchmark_min_time)
        large = seconds_per_call(prepare, large_shape, count, args.benchmark_min_time)
        ratio = large / small
        sizes = f"{np.prod(small_shape)} / {np.prod(large_shape)}"
        print(f"{name:<13}{sizes:<22}{small * 1e6:>12.2f}{large * 1e6:>12.2f}{ratio:>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
