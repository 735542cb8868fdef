#!/usr/bin/env bash
# Installs the system packages, builds everything and runs every test:
# CTest (GoogleTest suites, the hosted-bundle test, GUI tests under Xvfb),
# a bounded fuzzing run of the frame-bank reader, and then the engine's tests
# again in a sanitizer build (run-sanitizer-tests.sh; OMBRIN_SANITIZER_TESTS
# names other passes, none skips them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-packages.sh"
build="$root/build-tests"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"
# The fuzzing run first, so that CTest's summary closes the output.
"$root/tests/fuzz/run.sh"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" --timeout 900
# The engine's tests under ASan and UBSan; the whole suite's sanitizer passes
# (OMBRIN_SANITIZER_TESTS="asan tsan") take longer to build than this run
# may on two cores.
sanitizer_passes="${OMBRIN_SANITIZER_TESTS:-engine}"
if [ "$sanitizer_passes" != none ]; then
    OMBRIN_SANITIZER_TESTS="$sanitizer_passes" "$root/tools/run-sanitizer-tests.sh"
fi
