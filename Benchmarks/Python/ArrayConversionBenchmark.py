"""Times Image(a), toArray() and assign(a) for a 256^3 and an 8^3 float32 array.

The conversions hand a buffer over or view it, so their cost must not grow with the
data: each line reports the time per call for both sizes and their ratio (goal: under 2).
Arguments of the other benchmark programs are accepted: --benchmark_filter (a regular
expression on the conversion names) and --benchmark_min_time (seconds per measurement).
"""
import argparse
import re
import sys
import time

import numpy as np

import zorvane_py as zv

SMALL, LARGE = (8, 8, 8), (256, 256, 256)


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


CONVERSIONS = [("Image(a)", image_from_array, 20), ("toArray()", to_array, 2000), ("assign(a)", assign, 20)]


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

    print(f"{'conversion':<12}{'8^3 (us)':>12}{'256^3 (us)':>14}{'ratio':>8}")
    for name, prepare, count in CONVERSIONS:
        if not pattern.search(name):
            continue
        small = seconds_per_call(prepare, SMALL, count, args.benchmark_min_time)
        large = seconds_per_call(prepare, LARGE, count, args.benchmark_min_time)
        ratio = large / small
        print(f"{name:<12}{small * 1e6:>12.2f}{large * 1e6:>14.2f}{ratio:>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
