#!/usr/bin/env bash
# Zorvane's one entry point for a fresh Debian 12 machine:
#   ./run.sh demo    install what is missing, build, run the demo pipeline
#   ./run.sh test    install what is missing, build, run the whole test suite (CTest)
#   ./run.sh bench [regex]   install, build and run the benchmark programs
#                    (only the cases matching regex, when given; some cases take minutes)
#   ./run.sh build   install and build only
#   ./run.sh tsan    build with ThreadSanitizer (in build-tsan) and run the tests of the
#                    threaded code; run it before closing work that adds a parallel loop
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD_DIR="${ZORVANE_BUILD_DIR:-$ROOT/build}"
JOBS="${ZORVANE_JOBS:-$(nproc)}"
# Paths under the source folder are hashed relative to it, so clones share ccache hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
MODE="${1:-}"
BENCH_FILTER="${2:-}"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libinsighttoolkit5-dev libfftw3-dev libgdcm-tools
  libvtk9-dev libvtk9-qt-dev
  qtbase5-dev libqt5opengl5-dev libqt5charts5-dev
  libeigen3-dev libtbb-dev libopenvdb-dev libboost-iostreams-dev libboost-filesystem-dev
  pybind11-dev python3-dev python3-numpy python3-pytest
  libfmt-dev libspdlog-dev nlohmann-json3-dev libtsl-ordered-map-dev robin-map-dev libtinyxml-dev
  libzip-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri
)

# The tests of the threaded code that `./run.sh tsan` runs: "<test program>:<gtest filter>"
# (the program relative to the build folder). Add the tests of every new parallel loop.
TSAN_TESTS=(
  "Testing/Mesh/MeshTests:ConcurrentQueries.*:MeshQueries.*:MeshToDistanceTransform.*:ComputeThickness.*:ThicknessFromSignal.*:MeshUtilsReference.*:MeshWarperTest.*"
  "Testing/Geometry/GeometryTests:HeatGeodesicsTests.*:MeshCurvatureTests.*:BiharmonicCoordinatesTest.*"
  "Testing/Image/ImageTests:ImageFilters.ComputeDT*:ComputeDTBand.*:AntialiasCrop.*"
)

timer_start() { STEP_START=$(date +%s); }
timer_end() { echo "== $1 took $(( $(date +%s) - STEP_START )) s"; }

install_packages() {
  timer_start
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  timer_end install
}

configure() {
  timer_start
  local extra=()
  [ "${1:-}" = bench ] && extra+=(-DZORVANE_BUILD_BENCHMARKS=ON)
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPython3_EXECUTABLE=/usr/bin/python3 -DPYTHON_EXECUTABLE=/usr/bin/python3 "${extra[@]}" >/dev/null
  timer_end configure
}

build() {
  timer_start
  cmake --build "$BUILD_DIR" --parallel "$JOBS"
  timer_end build
}

run_tests() {
  timer_start
  local status=0
  # The desktop application's tests need a display: use a virtual one when none is set.
  # -noreset: the server would otherwise reset whenever its last window closes, and a
  # test process opening a window at that moment would find no server.
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    (cd "$BUILD_DIR" && LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
       ctest --output-on-failure --timeout 600 -j "$JOBS") || status=$?
  else
    (cd "$BUILD_DIR" && ctest --output-on-failure --timeout 600 -j "$JOBS") || status=$?
  fi
  timer_end test
  return $status
}

run_demo() {
  local zv="$BUILD_DIR/Applications/zorvane/zorvane"
  local work="$BUILD_DIR/demo"
  mkdir -p "$work"
  "$ROOT/scripts/demo.sh" "$zv" "$work"
}

run_benchmarks() {
  timer_start
  local found=0
  while IFS= read -r -d '' b; do
    found=1
    echo "== $(basename "$b")"
    # The live optimization window's benchmark draws on screen: a virtual one when none is set.
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
      LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$b" --benchmark_min_time=0.2 --benchmark_filter="${BENCH_FILTER:-.}"
    else
      "$b" --benchmark_min_time=0.2 --benchmark_filter="${BENCH_FILTER:-.}"
    fi
  done < <(find "$BUILD_DIR/Benchmarks" -type f -executable -name '*Benchmark*' -print0 2>/dev/null)
  [ $found -eq 1 ] || echo "no benchmark programs yet"
  timer_end bench
}

run_tsan() {
  local dir="${ZORVANE_TSAN_BUILD_DIR:-$ROOT/build-tsan}"
  timer_start
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_BUILD_BENCHMARKS=OFF \
        -DZORVANE_THREAD_SANITIZER=ON \
        -DPython3_EXECUTABLE=/usr/bin/python3 -DPYTHON_EXECUTABLE=/usr/bin/python3 >/dev/null
  local targets=()
  for entry in "${TSAN_TESTS[@]}"; do targets+=("$(basename "${entry%%:*}")"); done
  cmake --build "$dir" --parallel "$JOBS" --target "${targets[@]}"
  timer_end "tsan build"

  timer_start
  local status=0
  # oneTBB from Debian is not instrumented: the suppressions drop the reports that its
  # hidden synchronisation causes (see the file). Any other report fails the run.
  export TSAN_OPTIONS="suppressions=$ROOT/Testing/tsan.supp ignore_noninstrumented_modules=1 history_size=7 second_deadlock_stack=1 exitcode=66 ${TSAN_OPTIONS:-}"
  for entry in "${TSAN_TESTS[@]}"; do
    echo "== ${entry%%:*} --gtest_filter=${entry#*:}"
    "$dir/${entry%%:*}" --gtest_filter="${entry#*:}" || status=$?
  done
  timer_end "tsan tests"
  [ $status -eq 0 ] && echo "== ThreadSanitizer: no reports" || echo "== ThreadSanitizer or a test failed (status $status)"
  return $status
}

case "$MODE" in
  demo) install_packages; configure; build; run_demo ;;
  test) install_packages; configure; build; run_tests ;;
  bench) install_packages; configure bench; build; run_benchmarks ;;
  build) install_packages; configure; build ;;
  tsan) install_packages; run_tsan ;;
  *) echo "usage: ./run.sh demo|test|bench|build|tsan"; exit 2 ;;
esac
