#!/usr/bin/env bash
# Zorvane's one entry point for a fresh Debian 12 machine:
#   ./run.sh demo    install what is missing, build, run the demo pipeline
#   ./run.sh test    install what is missing, build, run the whole test suite (CTest)
#   ./run.sh bench [regex]   install, build and run the benchmark programs
#                    (only the cases matching regex, when given; some cases take minutes)
#   ./run.sh bench population [subjects] [particles]   install, build, then make that many
#                    ellipsoid segmentations (default 50), groom and optimize them to that
#                    many particles (default 1,024) through the program, timing each step
#   ./run.sh build   install and build only
#   (demo, test, bench and build also write the application's Python set-up files in
#   ~/.zorvane when there are none)
#   ./run.sh fuzz [seconds]   build the readers' fuzz target with clang and the sanitizers
#                    (in build-fuzz/, not part of CI) and fuzz every reader for `seconds`
#                    (default 600), at most ZORVANE_FUZZ_JOBS (3) at once; prints every
#                    crash, sanitizer report and hang with the input that caused it
#                    ZORVANE_FUZZ_READERS="mesh-ply image-jpg" limits the run to those readers.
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
FUZZ_SECONDS="${2:-600}"
FUZZ_DIR="${ZORVANE_FUZZ_DIR:-$ROOT/build-fuzz}"
FUZZ_JOBS="${ZORVANE_FUZZ_JOBS:-3}"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libinsighttoolkit5-dev libfftw3-dev libgdcm-tools
  libvtk9-dev libvtk9-qt-dev
  qtbase5-dev libqt5opengl5-dev libqt5charts5-dev
  libeigen3-dev libtbb-dev libopenvdb-dev libboost-iostreams-dev libboost-filesystem-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib openssl
  libfmt-dev libspdlog-dev nlohmann-json3-dev libtsl-ordered-map-dev robin-map-dev libtinyxml-dev
  libzip-dev libpugixml-dev zlib1g-dev libpng-dev libjpeg-dev libsleef-dev libopenblas-serial-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri x11-utils
)

# Only the fuzz mode needs these.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)

# The tests of the threaded code that `./run.sh tsan` runs: "<test program>:<gtest filter>"
# (the program relative to the build folder; a filter starting with "-" runs all but the
# named tests). Every test program whose code runs a parallel loop (zorvane::parallelFor or
# parallelInvoke: `grep -rlE 'parallel(For|Invoke)' Libs Python Testing`) or starts threads
# is listed; add the tests of every new parallel loop. Filters keep the threaded tests of a
# program and leave out the slow ones that run no loop. Programs that start the `zorvane`
# program start the one of the ThreadSanitizer tree, so its loops are checked too.
#   Common                  logging callbacks installed and called from several threads
#   Durable                 staged files written in place from many threads, flushed in
#                           parallel at their commit (the test that forks a writer is left
#                           to the plain suite)
#   Mesh, Geometry, Image   mesh queries, conversions, warps, closest-point registration;
#                           curvature, geodesics; level sets; image files read and written
#                           (and refused) on many threads
#   Alignment               kernel transforms solved and applied from many threads
#   Utils                   blocked products and eigendecompositions of shape populations
#   Optimize                the optimizer's loops (gradient step, correspondence terms,
#                           mixed effects, free-form and contour geodesics, output files)
#                           (the live window's tests need a display and run no loop)
#   Groom                   grooming subjects and domains in parallel, compressed inputs
#                           (the 12 fresh-process runs are left to the plain test suite)
#   Particles               shape statistics and evaluation (the command-line refusals
#                           start the program forty times and run no loop)
#   Analyze                 particle areas, reconstruction, the mesh manager's workers (also
#                           while new references replace the warpers they warp with)
#   Reconstruction          the Python module's surface reconstruction
#   zorvane                 groom, optimize and analyze commands on a small project
#   Studio                  the desktop application's jobs and worker threads, the groom panel's runs,
#                           the live optimizer's snapshots read while its run iterates
TSAN_TESTS=(
  "Testing/Common/CommonTests:LoggingCallbacks.*:ParallelForEachIndex.*"
  "Testing/Durable/DurableTests:StagedFiles.*:StagedFilesWrittenInPlace.*-StagedFilesWrittenInPlace.AProcessEndedAnywhereLeavesTheWholeEarlierOrTheWholeNewSet:StagedFilesWrittenInPlace.AUmaskThatLeavesTheOwnerNoWriteRightMakesFilesAsCpDoes"
  "Testing/Mesh/MeshTests:ConcurrentQueries.*:MeshQueries.*:MeshToDistanceTransform.*:ComputeThickness.*:ThicknessFromSignal.*:MeshUtilsReference.*:MeshWarperTest.*:WarpReferenceRefinement.*:IterativeClosestPoint.*"
  "Testing/Geometry/GeometryTests:HeatGeodesicsTests.*:MeshCurvatureTests.*:BiharmonicCoordinatesTest.*"
  "Testing/Image/ImageTests:ImageFilters.ComputeDT*:ComputeDTBand.*:AntialiasCrop.*:ConcurrentImageFiles.*:ImageWriteFailure.FullDiskWritesFromManyThreadsEachFail"
  "Testing/Alignment/AlignmentTests:SparseKernelTransform.TransformsOfManyThreads*:Procrustes3D*"
  "Testing/Utils/UtilsTests:BlockedProducts.*:SymmetricEigen.*:PrincipalModes.*"
  "Testing/Optimize/OptimizeTests:-OptimizationVisualizer.*"
  "Testing/Groom/GroomTests:-GroomStress.GzipNrrdPopulationGroomsInFreshProcesses"
  "Testing/Particles/ParticlesTests:-ParticleSystemCommands.RefusalsStopTheCommandLine"
  "Testing/Analyze/AnalyzeTests:*"
  "Testing/Reconstruction/ReconstructionTests:*"
  "Testing/zorvane/ZorvaneTests:GroomCommand.GroomsTheProjectInItsFolderAndSavesIt:OptimizeCommand.OptimizesTheProjectInItsFolderAndSavesIt:AnalyzeCommand.WritesTheAnalysisBesideItsOutputFile"
  # The groom run that starts a real `zorvane` while its worker threads run is left to the
  # plain suite: the sanitizer's runtime cannot follow a fork of a process with threads.
  "Testing/Studio/StudioTests:Job.*:Worker.*:WorkerThreads.*:ZorvaneWorkerRuns.*:GroomToolRun.*:QOptimize*:AnalysisJobs.*:AnalysisGroups.*:RunOwnership.*:RunButtonClicks.*-GroomToolRun.ARunCommitsItsFilesWithTheProjectFileUnderTheProjectsLock"
  # The analysis panel's evaluation and particle-normal jobs on their worker threads.
  "Testing/Studio/StudioTests:ShapeEvaluations.*:ShapeEvaluationJob.*:ParticleNormals.*:GoodBadGlyphs.*"
  # The analysis panel's Python jobs queued on the main window's Python worker thread, the
  # mode slider's surfaces warped on the mesh workers, and the samples' surfaces warped while
  # new particles give the warpers new references.
  "Testing/Studio/StudioTests:AnalysisInTheWindow.*:ModeSliderInTheWindow.*:WarpedSurfacesInTheWindow.*"
  # The window's save, whose files are read, written and committed on a thread of its own.
  "Testing/Studio/StudioTests:ProjectSaving.*:ProjectSavingWindow.*"
  # The main window's message routing from a worker thread and its wait for background work at exit.
  "Testing/Studio/StudioTests:MessageRouting.DeliversWorkerThreadMessagesInOrder:MessageRouting.MessageCallbackQueuesToTheWindow:ZorvaneStudioAppClose.WaitsForBackgroundWorkOnlyWhenDestroyed"
  # The embedded interpreter starts once per process: one process per case.
  "Testing/Studio/StudioTests:PythonWorker.FirstJobStartsTheInterpreter"
  "Testing/Studio/StudioTests:PythonWorker.JobsReportProgressAndLogVerbatimInOrder"
  "Testing/Studio/StudioTests:PythonWorker.AbortIsSeenByTheRunningJobOnly"
  "Testing/Studio/StudioTests:PythonWorker.APythonErrorIsLoggedAndTheJobStillFinishes"
  "Testing/Studio/StudioTests:PythonWorker.DestroyingTheWorkerFinalizesAndJoinsItsThread"
  "Testing/Studio/StudioTests:PythonWorker.UnexpectedApiVersionStopsTheStart"
  "Testing/Studio/StudioTests:PythonWorker.BrokenSetupFilesFailEveryJobButFinishIt"
  # The analysis panel's Python jobs on the interpreter's thread (one process per case).
  "Testing/Studio/StudioTests:PythonJobs.GroupPvaluesKeepTheFirstColumnOfWhatThePackageReturns"
  "Testing/Studio/StudioTests:PythonJobs.NetworkAnalysisDrivesThePackageOnTheSharedProject"
  "Testing/Studio/StudioTests:PythonJobs.AProjectPythonCannotTakeEndsLikeAPythonError"
  "Testing/Studio/StudioTests:PythonJobs.GroupLdaSplitsTheShapesByGroupAndDrawsBothGroups"
  "Testing/Studio/StudioTests:RealPackage.GroupPvaluesMarkTheShiftedParticle"
  "Testing/Studio/StudioTests:RealPackage.ThePanelShowsThePvaluesOnTheMeanShape"
  # The particle-area job on its worker thread and its section of the analysis panel.
  "Testing/Studio/StudioTests:ParticleAreas.*:ParticleAreaSection.*:AnalysisParticleArea.*"
  # The network panel's job: its split, and its package calls on the Python worker (one process each).
  "Testing/Studio/StudioTests:QuillnetJob.*"
  "Testing/Studio/StudioTests:QuillnetPython.EveryCallCarriesItsArgumentsInTheirTypes"
  "Testing/Studio/StudioTests:QuillnetPython.ARealCountIsTruncatedAndAnythingElseEndsTheStep"
  "Testing/Studio/StudioTests:QuillnetPython.AMovedWorkingFolderEndsTheStepBeforeAnyCall"
)

timer_start() { STEP_START=$(date +%s); }
timer_end() { echo "== $1 took $(( $(date +%s) - STEP_START )) s"; }

install_packages() {
  timer_start
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # The Python packages of the embedded interpreter; its set-up files follow the build.
  "$ROOT/install_zorvane.sh" --packages
  timer_end install
}

# The embedded interpreter's two set-up files in ~/.zorvane, written when neither exists
# (a user's own are kept), so that the application's Python analyses work after the
# build without a third command. A home folder that cannot take them does not stop the
# build: the application then says which command writes them.
write_setup_files() {
  ZORVANE_BUILD_DIR="$BUILD_DIR" "$ROOT/install_zorvane.sh" --setup-files --if-absent ||
    echo "warning: the Python set-up files were not written; ./install_zorvane.sh --setup-files writes them" >&2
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
  "$ROOT/scripts/demo.sh" "$zv" "$work" "$BUILD_DIR/Studio/ZorvaneStudio"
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

fuzz_build() {
  timer_start
  local clang_dir san itk_overlay
  clang_dir="$(dirname "$(clang++-14 -print-file-name=libclang_rt.asan-x86_64.so)")"
  # Pointer arithmetic on the null buffer of empty images is routine in ITK's templates.
  san="-fsanitize=address,undefined -fno-sanitize=pointer-overflow -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  # Debian's ITK headers accept only the compiler ITK was built with: an overlay of
  # links lets clang through its compiler check, reporting itself as that GCC.
  itk_overlay="$FUZZ_DIR/itk-include"
  if [ ! -f "$itk_overlay/.ready" ]; then
    rm -rf "$itk_overlay"
    mkdir -p "$FUZZ_DIR"
    cp -rs /usr/include/ITK-5.2 "$itk_overlay"
    rm "$itk_overlay/itk_compiler_detection.h"
    sed 's/^#  if ITK_COMPILER_IS_GNU$/#  if ITK_COMPILER_IS_GNU || ITK_COMPILER_IS_Clang/' \
        /usr/include/ITK-5.2/itk_compiler_detection.h >"$itk_overlay/itk_compiler_detection.h"
    touch "$itk_overlay/.ready"
  fi
  san="$san -I$itk_overlay -fgnuc-version=9.4.0 -w"
  # The libraries link with -Wl,--no-undefined: the shared sanitizer runtime resolves
  # their sanitizer symbols.
  cmake -S "$ROOT" -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san -fsanitize=fuzzer-no-link" \
        -DCMAKE_SHARED_LINKER_FLAGS="$san -shared-libasan" -DCMAKE_EXE_LINKER_FLAGS="$san -shared-libasan" \
        -DCMAKE_BUILD_RPATH="$clang_dir" \
        -DZORVANE_BUILD_TESTS=OFF -DZORVANE_BUILD_BENCHMARKS=OFF -DZORVANE_BUILD_FUZZERS=ON \
        -DPython3_EXECUTABLE=/usr/bin/python3 -DPYTHON_EXECUTABLE=/usr/bin/python3 >/dev/null
  cmake --build "$FUZZ_DIR" --parallel "$JOBS" --target zorvane zorvane_fuzz zorvane_fuzz_seeds
  timer_end fuzz-build
}

# Fuzzes one reader for FUZZ_SECONDS, restarting after each crash or hang so that the
# whole budget is used; one process at a time.
fuzz_reader() {
  local reader="$1" out="$2"
  local corpus="$out/corpus/$reader" artifacts="$out/artifacts/$reader/" log="$out/logs/$reader.log"
  mkdir -p "$corpus" "$artifacts"
  : >"$log"
  local end=$(( $(date +%s) + FUZZ_SECONDS ))
  while [ "$(date +%s)" -lt "$end" ]; do
    local left=$(( end - $(date +%s) ))
    ZORVANE_FUZZ_READER="$reader" ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:verify_asan_link_order=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "$FUZZ_DIR/Fuzz/zorvane_fuzz" -max_total_time="$left" -timeout=20 -rss_limit_mb=2560 \
      -malloc_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$corpus" "$out/seeds/$reader" >>"$log" 2>&1 || true
  done
}

run_fuzz() {
  local out="$FUZZ_DIR/run"
  rm -rf "$out/seeds" "$out/artifacts" "$out/logs"
  mkdir -p "$out/logs"
  local readers
  # Only the seed folders: the writers may print progress lines too.
  readers=$("$FUZZ_DIR/Fuzz/zorvane_fuzz_seeds" "$out/seeds" | grep "^$out/seeds/" | xargs -n1 basename)
  # ZORVANE_FUZZ_READERS="mesh-ply image-jpg" fuzzes only those readers.
  if [ -n "${ZORVANE_FUZZ_READERS:-}" ]; then
    readers=$(for r in $readers; do case " $ZORVANE_FUZZ_READERS " in *" $r "*) echo "$r" ;; esac; done)
  fi
  echo "== fuzzing $(echo $readers | wc -w) readers for $FUZZ_SECONDS s each, $FUZZ_JOBS at once"
  for reader in $readers; do
    while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do wait -n || true; done
    fuzz_reader "$reader" "$out" &
  done
  wait
  local total=0
  for reader in $readers; do
    local runs found
    runs=$(grep -ho 'stat::number_of_executed_units: [0-9]*' "$out/logs/$reader.log" | awk '{s += $2} END {print s + 0}')
    found=$(find "$out/artifacts/$reader" -type f | wc -l)
    total=$(( total + found ))
    printf '%-14s %10s inputs  %3s crashes/hangs\n' "$reader" "$runs" "$found"
    find "$out/artifacts/$reader" -type f | sort | while read -r input; do
      local what
      what=$(ZORVANE_FUZZ_READER="$reader" ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0" timeout 60 \
             "$FUZZ_DIR/Fuzz/zorvane_fuzz" "$input" 2>&1 | grep -m1 -E 'SUMMARY|ERROR|runtime error' || true)
      echo "    $input: ${what:-hang or out of memory}"
    done
  done
  echo "== $total crashes or hangs (logs in $out/logs)"
  [ "$total" -eq 0 ]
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
  # The test data folder, as ctest gives it to the tests.
  export ZORVANE_TEST_DATA="$ROOT/Testing/data"
  export TSAN_OPTIONS="suppressions=$ROOT/Testing/tsan.supp ignore_noninstrumented_modules=1 history_size=7 second_deadlock_stack=1 exitcode=66 ${TSAN_OPTIONS:-}"
  # The application's tests need a display, as in run_tests.
  local display=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    display=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
  fi
  for entry in "${TSAN_TESTS[@]}"; do
    echo "== ${entry%%:*} --gtest_filter=${entry#*:}"
    "${display[@]}" "$dir/${entry%%:*}" --gtest_filter="${entry#*:}" || status=$?
  done
  timer_end "tsan tests"
  [ $status -eq 0 ] && echo "== ThreadSanitizer: no reports" || echo "== ThreadSanitizer or a test failed (status $status)"
  return $status
}

case "$MODE" in
  demo) install_packages; configure; build; write_setup_files; run_demo ;;
  test) install_packages; configure; build; write_setup_files; run_tests ;;
  bench)
    install_packages; configure bench; build; write_setup_files
    if [ "$BENCH_FILTER" = population ]; then
      "$BUILD_DIR/Benchmarks/Optimize/PopulationRun" "${3:-50}" "${4:-1024}"
    else
      run_benchmarks
    fi ;;
  build) install_packages; configure; build; write_setup_files ;;
  fuzz) install_packages "${FUZZ_PACKAGES[@]}"; fuzz_build; run_fuzz ;;
  tsan) install_packages; run_tsan ;;
  *) echo "usage: ./run.sh demo|test|bench|build|tsan|fuzz"; exit 2 ;;
esac
