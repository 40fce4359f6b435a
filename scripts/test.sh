#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite in stages. Each
# stage says in one line what it does and roughly how long it takes before it
# starts; its output goes to build/logs/<stage>.log and is shown only when the
# stage fails (the set-up script's own "setup: …" lines, such as a wait for
# the package lock, come through). The run ends with one line counting the
# tests of all stages: every CTest test, and a stage without CTest (fuzzing,
# the package) as one test. Every stage runs even when an earlier one failed;
# the exit status is non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=build/logs
mkdir -p "$logs"
# The suites run side by side, one a core: every test is a process of its
# own with the offscreen platform and its own temporary files, and the
# slowest (the window suites under the sanitizers and under qemu) take most
# of a stage alone.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
passed=0
failed=0

# stage NAME "WHAT, ROUGHLY HOW LONG" COMMAND…
stage() {
  local name=$1 what=$2
  shift 2
  local log=$logs/$name.log start=$SECONDS rc
  echo "$name: $what"
  "$@" 2>&1 | tee "$log" | grep --line-buffered '^setup: ' | sed -u 's/^/  /'
  rc=${PIPESTATUS[0]}

  # CTest's summary: "100% tests passed, 0 tests failed out of 27".
  local p=0 f=0 ran=0 nfailed total
  while read -r nfailed total; do
    f=$((f + nfailed))
    p=$((p + total - nfailed))
    ran=1
  done < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log")
  if ((!ran)); then
    if ((rc == 0)); then p=1; else f=1; fi
  elif ((rc != 0 && f == 0)); then
    f=1 # the tests passed but a step after them failed
  fi
  passed=$((passed + p))
  failed=$((failed + f))

  if ((rc == 0)); then
    echo "  $name: $p passed in $((SECONDS - start)) s"
  else
    echo "  $name: FAILED (exit $rc) after $((SECONDS - start)) s; the end of $log:"
    tail -n 60 "$log" | sed 's/^/  | /'
  fi
}

# The packages, then the preset's workflow: configure, build, run the suite.
build_and_test() {
  scripts/setup.sh --packages && cmake --workflow --preset "$1"
}

stage default "build (Release with debug info) and run the test suite; ~1 min, ~6 min cold on 2 cores" \
  build_and_test default
stage package "build the Debian package and check it with lintian; ~10 s, ~30 s cold" \
  scripts/package.sh
# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, leak
# checking included; built at -O1, which the sanitizers still see through and
# which runs the analysis several times faster than a plain debug build.
stage asan "build with AddressSanitizer and UBSan and run the test suite; ~2 min, ~9 min cold on 2 cores" \
  build_and_test asan
# The analysis's worker threads under ThreadSanitizer: the chunks of the
# yield and the band on one, two and eight threads, and the main window with
# the response window over one design, whose curves, band, details and
# tooltips are jobs on a thread pool. Only their targets are built; Qt's own
# reports are left out by tests/tsan-qt.supp. The response window's own
# suite is left out here: Qt is not built with the sanitizer, so the order
# its event queue gives is hidden from it, and that suite, which posts the
# most, draws reports on Qt's side of the hand-over now and then.
stage tsan "build with ThreadSanitizer and run the main-window, one-design and chunks' suites; ~3 min, ~4 min cold on 2 cores" \
  build_and_test tsan
# The number reader and both formats against their exact oracles, and the
# design analysis against the report's invariants.
stage fuzz "fuzz the number reader, the formats and the design analysis, 60 s per target side by side; ~2 min with the build" \
  scripts/fuzz.sh 60
# The software extended type, which other architectures use, run here
# natively against the same suite.
stage soft "build with the software extended type and run the test suite; ~1 min, ~6 min cold on 2 cores" \
  build_and_test soft
stage arm64 "cross-build for arm64, run the suite under qemu-aarch64, compare its result texts; ~5 min, ~18 min cold on 2 cores" \
  scripts/test-arm64.sh

echo "$passed passed, $failed failed"
((failed == 0))
