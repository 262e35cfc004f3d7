"""Times ShapeEvaluation.ComputeFullSpecificity on 30 shapes of 512 particles without a
progress callback and with a Python one, in alternating runs of the same script.

The library reports progress once per mode count on the calling thread; each report
enters the interpreter through pybind11's function wrapper. The line reports the best
time of each form and their difference as a share of the plain run (goal: under 1 %).
That difference is within the noise of a shared machine, so the cost of one report is
also measured where it is not drowned: ComputeFullCompactness of 30 shapes of 4
particles (microseconds of work, 29 reports) with and without the callback; the last
column is that cost times the reports of the large run, as a share of the plain run.
Arguments of the other benchmark programs are accepted: --benchmark_filter (a
regular expression on the measured name) and --benchmark_min_time (seconds per form).
"""
import argparse
import os
import re
import sys
import tempfile
import time
import timeit

import numpy as np

import zorvane_py as zv

SHAPES, PARTICLES = 30, 512
NAME = "ComputeFullSpecificity"


def particle_files(folder, particles=PARTICLES):
    """SHAPES ellipsoids whose radii vary mostly along one mode, corresponding particles on the
    same well-spread directions."""
    i = np.arange(particles) + 0.5
    polar = np.arccos(1.0 - 2.0 * i / particles)
    azimuth = np.pi * (1.0 + 5.0 ** 0.5) * i
    directions = np.stack([np.cos(azimuth) * np.sin(polar), np.sin(azimuth) * np.sin(polar), np.cos(polar)], axis=1)
    rng = np.random.default_rng(7)
    paths = []
    for s, t in enumerate(np.linspace(-1.0, 1.0, SHAPES)):
        radii = np.array([10.0, 8.0, 6.0]) + t * np.array([2.0, 1.0, 0.5]) + rng.normal(0.0, 0.05, 3)
        path = os.path.join(folder, "shape%02d_%d.particles" % (s, particles))
        np.savetxt(path, directions * radii, fmt="%.17g")
        paths.append(path)
    return paths


def best_times(call, forms, repeat, number):
    """Best time per call of each form, over alternating repeats after a warm-up."""
    best = {form: float("inf") for form in forms}
    for round_ in range(repeat + 1):
        for form, callback in forms.items():
            elapsed = timeit.timeit(lambda: call(callback), number=number) / number
            if round_ > 0:
                best[form] = min(best[form], elapsed)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--benchmark_filter", default=".")
    parser.add_argument("--benchmark_min_time", type=float, default=0.2)
    args, _ = parser.parse_known_args()
    if not re.search(args.benchmark_filter, NAME):
        return 0

    with tempfile.TemporaryDirectory() as folder:
        system = zv.ParticleSystem(particle_files(folder))
        tiny = zv.ParticleSystem(particle_files(folder, 4))
    reports = []
    forms = {"plain": None, "callback": reports.append}
    best = {form: float("inf") for form in forms}
    spent, rounds = 0.0, 0
    # Alternating runs, so that a change of load on the machine reaches both forms alike.
    while rounds < 5 or spent < 2 * args.benchmark_min_time:
        for form, callback in forms.items():
            start = time.perf_counter()
            zv.ShapeEvaluation.ComputeFullSpecificity(system, callback)
            elapsed = time.perf_counter() - start
            best[form] = min(best[form], elapsed)
            spent += elapsed
        rounds += 1
    calls = len(reports) // rounds
    overhead = 100.0 * (best["callback"] / best["plain"] - 1.0)

    def compact(callback):
        zv.ShapeEvaluation.ComputeFullCompactness(tiny, callback)

    repeat, number = 15, 2000
    del reports[:]
    per_call = best_times(compact, forms, repeat, number)
    per_report = max(0.0, per_call["callback"] - per_call["plain"]) / (len(reports) // ((repeat + 1) * number))
    share = 100.0 * calls * per_report / best["plain"]
    print(f"{'measure':<24}{'N x P':<10}{'reports':>8}{'plain (ms)':>12}{'callback (ms)':>15}{'added':>9}"
          f"{'per report (us)':>17}{'reports / plain':>17}")
    print(f"{NAME:<24}{f'{SHAPES} x {PARTICLES}':<10}{calls:>8}{best['plain'] * 1e3:>12.1f}"
          f"{best['callback'] * 1e3:>15.1f}{overhead:>8.2f}%{per_report * 1e6:>17.3f}{share:>16.4f}%")
    return 0


if __name__ == "__main__":
    sys.exit(main())
