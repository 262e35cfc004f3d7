#!/usr/bin/env bash
# The demo pipeline: runs the command-line program on a small example made here.
set -euo pipefail
ZV="$1"
WORK="$2"
cd "$WORK"
echo "== zorvane --version"
"$ZV" --version
echo "== zorvane --help"
"$ZV" --help

echo "== image commands on a synthetic segmentation"
# A 20 x 16 x 12 ellipsoid segmentation at spacing (1, 1, 2), written as a raw NRRD.
python3 - <<'PY'
import struct
nx, ny, nz = 20, 16, 12
voxels = []
for k in range(nz):
    for j in range(ny):
        for i in range(nx):
            r = ((i - 9.5) / 7) ** 2 + ((j - 7.5) / 5) ** 2 + ((k - 5.5) / 4) ** 2
            voxels.append(1.0 if r <= 1.0 else 0.0)
header = (
    "NRRD0004\ntype: float\ndimension: 3\nspace: left-posterior-superior\n"
    f"sizes: {nx} {ny} {nz}\nspace directions: (1,0,0) (0,1,0) (0,0,2)\n"
    "kinds: domain domain domain\nendian: little\nencoding: raw\nspace origin: (0,0,0)\n\n"
)
with open("s.nrrd", "wb") as f:
    f.write(header.encode("ascii"))
    f.write(struct.pack("<%df" % len(voxels), *voxels))
PY
"$ZV" read-image --name s.nrrd image-info --dims --spacing --centerofmass \
  resample --isospacing 0.5 pad --padding 2 image-info write-image --name out.nrrd
"$ZV" read-image --name out.nrrd rotate --degrees 30 translate-image --centerofmass \
  image-info --dims --center --centerofmass write-image --name rotated.nii.gz
