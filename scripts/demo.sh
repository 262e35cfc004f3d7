#!/usr/bin/env bash
# The demo pipeline: runs the command-line program on a small example made here.
#   demo.sh <zorvane> <work folder> [<ZorvaneStudio>]
set -euo pipefail
ZV="$1"
WORK="$(cd "$2" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
STUDIO="${3:-}"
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

echo "== grooming chain: segmentation -> smooth distance transform -> surface mesh"
"$ZV" read-image --name s.nrrd isolate resample --isospacing 0.5 pad --padding 6 \
  antialias --iterations 30 compute-dt --isovalue 0 blur --sigma 1 write-image --name groomed_dt.nrrd \
  image-to-mesh --isovalue 0 mesh-info --vertices --faces \
  remesh --target 800 smooth --iterations 5 --relaxation 0.1 mesh-info write-mesh --name shape.vtk
echo "mean curvature range and mean:"
"$ZV" read-mesh --name shape.vtk mesh-curvature --type mean set-field --name mean_curvature --type point \
  field-range --name mean_curvature --type point field-mean --name mean_curvature --type point \
  compute-normals write-mesh --name shape_curvature.vtp

echo "== project file: JSON <-> spreadsheet"
cat > demo.zvproj <<'JSON'
{
    "data": [
        {
            "name": "s",
            "shape_file": "shape.vtk"
        }
    ],
    "groom": {},
    "optimize": {
        "number_of_particles": "128"
    },
    "project": {
        "version": "2"
    }
}
JSON
"$ZV" convert-project --name demo.zvproj --output demo.xlsx
"$ZV" convert-project --name demo.xlsx --output demo_roundtrip.zvproj
cat demo_roundtrip.zvproj; echo

echo "== grooming a small population: three ellipsoid segmentations of different radii"
/usr/bin/python3 "$HERE/demo_population.py" population
"$ZV" groom --name population/ellipsoids.zvproj --progress
echo "groomed distance transforms:"
ls population/groomed
"$ZV" read-image --name population/groomed/ellipsoid_00_DT.nrrd image-info --dims --spacing
echo "groomed files and alignment transforms recorded in population/ellipsoids.zvproj:"
grep -E '"(groomed|alignment)_' population/ellipsoids.zvproj

echo "== optimizing correspondence: 32 particles on each groomed shape"
"$ZV" optimize --name population/ellipsoids.zvproj --progress
echo "particle files (local and world) in $WORK/population/ellipsoids_particles:"
ls population/ellipsoids_particles
echo "particle files recorded in population/ellipsoids.zvproj:"
grep -E '"(local|world)_particles_' population/ellipsoids.zvproj
echo "== offline analysis of the optimized population"
mkdir -p analysis
"$ZV" analyze --name population/ellipsoids.zvproj --output analysis/analysis.json
/usr/bin/python3 -c 'import json; m = json.load(open("analysis/analysis.json"))["modes"][0]; print("mode 1 explains %.2f%% of the variance" % m["explained_variance"])'
echo "== the same analysis from Python through the module zorvane_py"
# The module sits beside the shared libraries of the build; it is built for the system interpreter.
PYTHONPATH="$(cd "$(dirname "$ZV")/../../lib" && pwd)" /usr/bin/python3 - <<'PY'
import os
import zorvane_py as zv

os.chdir("population")  # the project names its files relative to its own folder
project = zv.Project()
project.load("ellipsoids.zvproj")
analyze = zv.Analyze(project)
world = [name for subject in project.get_subjects() for name in subject.get_world_particle_filenames()]
stats = zv.ParticleShapeStatistics()
stats.PCA(zv.ParticleSystem(world))
print("Analyze: %d subjects, %d particles, %d modes" % (analyze.get_num_subjects(), analyze.get_num_particles(),
                                                        analyze.get_num_modes()))
print("the first mode holds %.2f%% of the variance" % (100.0 * stats.percentVarByMode()[0]))
PY
echo "== demo outputs in $WORK:"
echo "   groomed population:  $WORK/population/groomed"
echo "   particles:           $WORK/population/ellipsoids_particles"
echo "   analysis (mean, modes, charts, meshes): $WORK/analysis/analysis.json and the files beside it"
if [ -n "$STUDIO" ]; then
  echo "== open the optimized population in the desktop application:"
  printf '   %q %q\n' "$STUDIO" "$WORK/population/ellipsoids.zvproj"
fi
