"""Times what a no-op Python iteration callback adds to an optimization run (goal: under
5 us per iteration).

The tiny run (three sphere meshes of radii 10, 11 and 12 to 32 particles, 10 iterations
per split, 20 optimization iterations: 70 iterations) runs with and without the callback,
alternately, in this one process. The report gives the best run time of each and the
callback's cost per iteration: the median of the paired differences divided by the
iteration count. Whole runs are noisy on a shared machine, so the pairs also bound the
noise: "spread" is the median absolute difference between two runs without the callback.
Arguments of the other benchmark programs are accepted: --benchmark_min_time (seconds
spent per variant, at least 7 pairs).
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

import zorvane_py as zv

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Testing", "Python"))
from optimize_inputs import RUN_ITERATIONS, groomed_spheres, parameter_file  # noqa: E402


def timed_run(params, callback):
    optimize = zv.Optimize()
    if not optimize.LoadParameterFile(params):
        raise RuntimeError("the parameter file did not load")
    if callback is not None:
        optimize.SetIterationCallbackFunction(callback)
    start = time.perf_counter()
    optimize.Run()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--benchmark_filter", default=".")
    parser.add_argument("--benchmark_min_time", type=float, default=2.0)
    args, _ = parser.parse_known_args()

    calls = []
    noop = lambda: None  # noqa: E731
    with tempfile.TemporaryDirectory() as folder:
        params = parameter_file(os.path.join(folder, "run.xml"), groomed_spheres(folder), os.path.join(folder, "out"))
        timed_run(params, None)  # warm-up: libraries, caches
        timed_run(params, lambda: calls.append(1))
        if len(calls) != RUN_ITERATIONS:
            raise RuntimeError(f"{len(calls)} callback calls, {RUN_ITERATIONS} iterations expected")

        without, with_callback, spread = [], [], []
        spent = 0.0
        while len(with_callback) < 7 or spent < args.benchmark_min_time:
            a = timed_run(params, None)
            b = timed_run(params, noop)
            c = timed_run(params, None)
            without += [a, c]
            with_callback.append(b)
            spread.append(abs(a - c))
            spent += a + b + c

    pairs = [b - (a + c) / 2 for a, b, c in zip(without[0::2], with_callback, without[1::2])]
    per_iteration = statistics.median(pairs) / RUN_ITERATIONS
    print(f"{'run':<24}{'best (ms)':>12}")
    print(f"{'without callback':<24}{min(without) * 1e3:>12.2f}")
    print(f"{'no-op callback':<24}{min(with_callback) * 1e3:>12.2f}")
    print(f"callback cost per iteration: {per_iteration * 1e6:.2f} us (median of {len(pairs)} pairs; "
          f"spread between runs without it {statistics.median(spread) / RUN_ITERATIONS * 1e6:.2f} us per iteration)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
