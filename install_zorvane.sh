#!/usr/bin/env bash
# Sets up Python for Zorvane Studio's embedded interpreter, in two steps:
#   ./install_zorvane.sh              both steps
#   ./install_zorvane.sh --packages   only the Debian packages the statistics and network
#                                     packages need (numpy, scipy, matplotlib, scikit-learn, torch)
#   ./install_zorvane.sh --setup-files  only the two set-up files the application reads:
#       ~/.zorvane/python_home_6.5.txt  the interpreter home ("/usr", Debian's Python)
#       ~/.zorvane/python_path_6.5.txt  the module path, one folder a line: Debian's standard
#                                       library, lib-dynload and dist-packages folders, the
#                                       application's own packages (Studio/Python/packages)
#                                       and the folder of the zorvane_py module
# The folder of zorvane_py is $ZORVANE_PY_DIR when set, else the "lib" folder of the build
# ($ZORVANE_BUILD_DIR, default ./build) when it holds the module.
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
  local lib="${ZORVANE_BUILD_DIR:-$ROOT/build}/lib"
  if compgen -G "$lib/zorvane_py*.so" >/dev/null; then
    echo "$lib"
  fi
}

write_setup_files() {
  if [ -z "${HOME:-}" ] || [ "${HOME:0:1}" != "/" ]; then
    echo "HOME must be an absolute folder" >&2
    return 1
  fi
  local stdlib
  stdlib="$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_path("stdlib"))')"
  local module
  module="$(zorvane_py_folder)"
  local lines=("$stdlib" "$stdlib/lib-dynload" "/usr/lib/python3/dist-packages" "$ROOT/Studio/Python/packages")
  if [ -n "$module" ]; then
    module="$(cd "$module" && pwd)"
    lines+=("$module")
  else
    echo "warning: zorvane_py was not found (build it, or set ZORVANE_PY_DIR); the network analysis needs it" >&2
  fi
  local folder="$HOME/.zorvane"
  mkdir -p "$folder"
  printf '%s\n' "/usr" >"$folder/python_home_$API_VERSION.txt"
  printf '%s\n' "${lines[@]}" >"$folder/python_path_$API_VERSION.txt"
  echo "== wrote $folder/python_home_$API_VERSION.txt and $folder/python_path_$API_VERSION.txt"
}

case "${1:-}" in
  "") install_python_packages; write_setup_files ;;
  --packages) install_python_packages ;;
  --setup-files) write_setup_files ;;
  *) echo "usage: $0 [--packages|--setup-files]" >&2; exit 2 ;;
esac
