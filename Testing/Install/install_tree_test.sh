#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs all three front ends from there:
#   install_tree_test.sh <build folder> <scratch folder> <python>
set -euo pipefail

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The application's part, on the display it is given:
#   install_tree_test.sh --run-studio <ZorvaneStudio> <work folder> <log>
# opens small.zvproj of the work folder, waits until it is loaded, checks that the
# application stays up, then ends it.
if [ "${1:-}" = --run-studio ]; then
  studio_program="$2"
  work="$3"
  log="$4"
  (cd "$work" && exec "$studio_program" "$work/small.zvproj") >"$log" 2>&1 &
  studio=$!
  loaded=0
  for _ in $(seq 1 240); do
    if grep -q "Project loaded: " "$log"; then
      loaded=1
      break
    fi
    kill -0 "$studio" 2>/dev/null || break
    sleep 0.5
  done
  [ "$loaded" -eq 1 ] || fail "the installed application did not open the project; its output: $(cat "$log")"
  # It keeps running, showing the project, until it is closed.
  sleep 2
  kill -0 "$studio" 2>/dev/null || fail "the installed application ended by itself; its output: $(cat "$log")"
  kill "$studio"
  wait "$studio" 2>/dev/null || true
  if grep "\[error\]" "$log"; then
    fail "the installed application reported errors"
  fi
  exit 0
fi

build="$1"
scratch="$2"
python="$3"
prefix="$(realpath -m "$scratch/prefix")"

rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/work"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install (see $scratch/install.log)"
for file in bin/zorvane bin/ZorvaneStudio bin/install_zorvane.sh lib/zorvane/packages/zorvane/utils.py; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
compgen -G "$prefix/lib/zorvane_py*.so" >/dev/null || fail "zorvane_py is not installed"

# Every library of ours resolves inside the prefix, never in the build tree.
for binary in "$prefix/bin/zorvane" "$prefix/bin/ZorvaneStudio" "$prefix"/lib/zorvane_py*.so; do
  if ldd "$binary" | grep "not found"; then
    fail "$(basename "$binary") misses a library"
  fi
  while read -r library; do
    case "$(realpath "$library")" in
      "$prefix/lib/"*) ;;
      *) fail "$(basename "$binary") loads $library from outside the prefix" ;;
    esac
  done < <(ldd "$binary" | sed -n 's/^[[:space:]]*libzorvane[^ ]* => \([^ ]*\) .*/\1/p')
done

# The command-line program.
version="$("$prefix/bin/zorvane" --version)"
[[ "$version" == *"6.5.0-dev"* ]] || fail "zorvane --version printed: $version"

# The module, imported from the installed folder.
(cd "$scratch/work" && PYTHONPATH="$prefix/lib" PYTHONDONTWRITEBYTECODE=1 "$python" - "$prefix" <<'PY'
import sys
import numpy as np
import zorvane_py as zv
assert zv.__file__.startswith(sys.argv[1] + "/lib/"), zv.__file__
mesh = zv.Image(np.pad(np.ones((6, 6, 6), np.float32), 4)).toMesh(0.5)
assert mesh.numPoints() > 0
PY
) || fail "zorvane_py does not import and run from $prefix/lib"

# The application's set-up files, written by the installed set-up script, name the
# installed packages and module; the interpreter finds both through them.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
ZORVANE_BUILD_DIR="$scratch/no-build" "$prefix/bin/install_zorvane.sh" --setup-files >/dev/null
path_file="$HOME/.zorvane/python_path_6.5.txt"
grep -qx "$prefix/lib/zorvane/packages" "$path_file" || fail "the module path names no installed packages: $(cat "$path_file")"
grep -qx "$prefix/lib" "$path_file" || fail "the module path names no installed module folder: $(cat "$path_file")"
(cd "$scratch/work" && PYTHONDONTWRITEBYTECODE=1 "$python" - "$path_file" "$prefix" <<'PY'
import sys
sys.path[:] = [line.rstrip("\n") for line in open(sys.argv[1]) if line.strip()]
import zorvane.utils, zorvane_py
assert zorvane.utils.get_api_version() == "6.5"
assert zorvane.utils.__file__.startswith(sys.argv[2]), zorvane.utils.__file__
assert zorvane_py.__file__.startswith(sys.argv[2]), zorvane_py.__file__
PY
) || fail "the installed set-up files do not lead to the installed packages"

# The application, off-screen, on a small project: one tetrahedron.
cat >"$scratch/work/tetra.vtk" <<'VTK'
# vtk DataFile Version 3.0
tetrahedron
ASCII
DATASET POLYDATA
POINTS 4 float
0 0 0
10 0 0
0 10 0
0 0 10
POLYGONS 4 16
3 0 2 1
3 0 1 3
3 0 3 2
3 1 2 3
VTK
cat >"$scratch/work/small.zvproj" <<'JSON'
{"data": [{"name": "tetra", "shape_file": "tetra.vtk"}], "project": {"version": "2"}}
JSON
# Off-screen: on a virtual display when there is none (the render window needs OpenGL).
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || fail "no display and no xvfb-run"
  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$0" --run-studio "$prefix/bin/ZorvaneStudio" "$scratch/work" "$scratch/studio.log"
else
  bash "$0" --run-studio "$prefix/bin/ZorvaneStudio" "$scratch/work" "$scratch/studio.log"
fi
# A compute node: no display, and no OpenGL, X11 or Qt GUI library. Unreadable stand-ins
# for every such library the application loads (on the loader's path before the system's)
# make any load of one fail. The program and the module link none of them: both still run,
# and a parameter file that asks for the visualizer still optimizes and says why it runs
# without the window, whose library cannot be loaded.
[ -e "$prefix/lib/libzorvane_optimize_view.so" ] || fail "the visualizer's library is not installed"
stand_ins="$scratch/no-display-libraries"
mkdir -p "$stand_ins"
while read -r library; do
  : >"$stand_ins/$library"
done < <(ldd "$prefix/bin/ZorvaneStudio" | awk '{print $1}' |
         grep -E '^lib(GL|GLX|OpenGL|GLEW|X11|xcb|Qt5Gui|Qt5Widgets|vtkRendering[A-Za-z0-9]*OpenGL[0-9]*|vtkGUISupportQt)[.-]')
[ -e "$stand_ins/libX11.so.6" ] || fail "no stand-in for libX11: $(ls "$stand_ins")"
cp "$scratch/work/tetra.vtk" "$scratch/work/tetra2.vtk"
cat >"$scratch/work/params.xml" <<'XML'
<verbosity>0</verbosity><domain_type>mesh</domain_type><number_of_particles>4</number_of_particles>
<inputs>tetra.vtk tetra2.vtk</inputs><iterations_per_split>2</iterations_per_split>
<optimization_iterations>2</optimization_iterations><output_dir>.</output_dir><visualizer_enable>1</visualizer_enable>
XML
node_output="$(cd "$scratch/work" && env -u DISPLAY LD_LIBRARY_PATH="$stand_ins" \
               "$prefix/bin/zorvane" optimize --name params.xml 2>&1)" ||
  fail "optimize on a machine without display libraries failed: $node_output"
[[ "$node_output" == *"libzorvane_optimize_view.so cannot be loaded"*"the optimization runs without the visualizer"* ]] ||
  fail "optimize did not say why it runs without the visualizer: $node_output"
[ -e "$scratch/work/tetra_local.particles" ] || fail "optimize without display libraries wrote no particles"
(cd "$scratch/work" && env -u DISPLAY LD_LIBRARY_PATH="$stand_ins" PYTHONPATH="$prefix/lib" PYTHONDONTWRITEBYTECODE=1 \
   "$python" -c "import zorvane_py as zv; assert zv.Mesh is not None") ||
  fail "zorvane_py does not import on a machine without display libraries"

echo "the installed tree in $prefix runs"
