#!/usr/bin/env bash
# Sets up Python for Zorvane Studio's embedded interpreter, in two steps:
#   ./install_zorvane.sh              both steps
#   ./install_zorvane.sh --packages   only the Debian packages the statistics and network
#                                     packages need (numpy, scipy, matplotlib, scikit-learn, torch)
#   ./install_zorvane.sh --setup-files  only the two set-up files the application reads:
#       ~/.zorvane/python_home_6.5.txt  the interpreter home ("/usr", Debian's Python)
#       ~/.zorvane/python_path_6.5.txt  the module path, one folder a line: Debian's standard
#                                       library, lib-dynload and dist-packages folders, the
#                                       application's own packages and the folder of the
#                                       zorvane_py module
#   ./install_zorvane.sh --setup-files --if-absent   the same, but only when neither file
#                                       exists: a user's own files are never overwritten
#                                       (the build step of ./run.sh runs this)
# The application's packages are Studio/Python/packages beside this script in a source
# tree, lib/zorvane/packages in an installed tree (where this script is in bin/). The
# folder of zorvane_py is $ZORVANE_PY_DIR when set, else the "lib" folder of the build
# ($ZORVANE_BUILD_DIR, default ./build) when it holds the module, else the installed
# tree's lib/ when it does.
# The set-up files are read when the application starts its interpreter (once per run):
# a running application sees new ones after a restart.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
API_VERSION="6.5"
PYTHON=/usr/bin/python3
PYTHON_PACKAGES=(python3-numpy python3-scipy python3-matplotlib python3-sklearn python3-torch)

install_python_packages() {
  local missing=()
  for p in "${PYTHON_PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zorvane_py_folder() {
  if [ -n "${ZORVANE_PY_DIR:-}" ]; then
    echo "$ZORVANE_PY_DIR"
    return 0
  fi
  local lib candidates=("${ZORVANE_BUILD_DIR:-$ROOT/build}/lib")
  # An installed tree: this script in bin/, the module in lib/ beside the packages.
  [ -d "$ROOT/../lib/zorvane/packages" ] && candidates+=("$ROOT/../lib")
  for lib in "${candidates[@]}"; do
    if compgen -G "$lib/zorvane_py*.so" >/dev/null; then
      echo "$lib"
      return 0
    fi
  done
}

# The application's own Python packages: the source tree's, else the installed tree's.
packages_folder() {
  local folder
  for folder in "$ROOT/Studio/Python/packages" "$ROOT/../lib/zorvane/packages"; do
    if [ -d "$folder" ]; then
      (cd "$folder" && pwd)
      return 0
    fi
  done
}

write_setup_files() {
  local if_absent="${1:-}"
  if [ -z "${HOME:-}" ] || [ "${HOME:0:1}" != "/" ]; then
    echo "HOME must be an absolute folder" >&2
    return 1
  fi
  local folder="$HOME/.zorvane"
  local home_file="$folder/python_home_$API_VERSION.txt" path_file="$folder/python_path_$API_VERSION.txt"
  if [ -n "$if_absent" ] && { [ -e "$home_file" ] || [ -e "$path_file" ]; }; then
    if [ -e "$home_file" ] && [ -e "$path_file" ]; then
      echo "== kept the Python set-up files in $folder (./install_zorvane.sh --setup-files rewrites them)"
    else
      echo "warning: $folder holds only one of $(basename "$home_file") and $(basename "$path_file");" \
           "it is left as it is: ./install_zorvane.sh --setup-files writes both" >&2
    fi
    return 0
  fi
  local stdlib
  stdlib="$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_path("stdlib"))')"
  local module packages
  module="$(zorvane_py_folder)"
  packages="$(packages_folder)"
  if [ -z "$packages" ]; then
    echo "the application's Python packages are not beside $0" >&2
    return 1
  fi
  local lines=("$stdlib" "$stdlib/lib-dynload" "/usr/lib/python3/dist-packages" "$packages")
  if [ -n "$module" ]; then
    module="$(cd "$module" && pwd)"
    lines+=("$module")
  else
    echo "warning: zorvane_py was not found (build it, or set ZORVANE_PY_DIR); the network analysis needs it" >&2
  fi
  mkdir -p "$folder"
  printf '%s\n' "/usr" >"$home_file"
  printf '%s\n' "${lines[@]}" >"$path_file"
  echo "== wrote the Python set-up files of ZorvaneStudio: $home_file and $path_file" \
       "(a ZorvaneStudio already running reads them after a restart)"
}

case "${1:-} ${2:-}" in
  " ") install_python_packages; write_setup_files ;;
  "--packages ") install_python_packages ;;
  "--setup-files ") write_setup_files ;;
  "--setup-files --if-absent") write_setup_files if-absent ;;
  *) echo "usage: $0 [--packages|--setup-files [--if-absent]]" >&2; exit 2 ;;
esac
