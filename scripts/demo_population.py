#!/usr/bin/env python3
"""The demo's population: three ellipsoid segmentations of different radii (40^3 voxels,
spacing 1) and their project, written into a folder.

    demo_population.py <folder> [particles]

The optimization runs enough iterations for the particles to settle: with 50 per split
and 50 at the end, at 64 particles a particle of one shape stayed across the line of
two neighbours, and the first mode at 2 standard deviations turned three triangles of
particles over; its surfaces (warped or from distance transforms) then showed a slit.
"""
import json
import os
import struct
import sys

folder = sys.argv[1]
particles = sys.argv[2] if len(sys.argv) > 2 else "32"
os.makedirs(folder, exist_ok=True)
n = 40
subjects = []
for index, (rx, ry, rz) in enumerate([(12, 9, 7), (13, 9, 6.5), (11, 10, 7.5)]):
    voxels = []
    for k in range(n):
        for j in range(n):
            for i in range(n):
                r = ((i - 19.5) / rx) ** 2 + ((j - 19.5) / ry) ** 2 + ((k - 19.5) / rz) ** 2
                voxels.append(1.0 if r <= 1.0 else 0.0)
    header = (
        "NRRD0004\ntype: float\ndimension: 3\nspace: left-posterior-superior\n"
        f"sizes: {n} {n} {n}\nspace directions: (1,0,0) (0,1,0) (0,0,1)\n"
        "kinds: domain domain domain\nendian: little\nencoding: raw\nspace origin: (0,0,0)\n\n"
    )
    name = f"ellipsoid_{index:02d}.nrrd"
    with open(os.path.join(folder, name), "wb") as f:
        f.write(header.encode("ascii"))
        f.write(struct.pack("<%df" % len(voxels), *voxels))
    subjects.append({"name": f"ellipsoid_{index:02d}", "shape_ellipsoid": name})
# Few particles: the demo shows the steps in seconds, and its first model is sound.
optimize = {"number_of_particles": particles, "iterations_per_split": "300", "optimization_iterations": "300"}
project = {"data": subjects, "groom": {}, "optimize": optimize, "project": {"version": "2"}}
with open(os.path.join(folder, "ellipsoids.zvproj"), "w") as f:
    json.dump(project, f, indent=4)
